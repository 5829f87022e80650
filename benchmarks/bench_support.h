// Shared set-up of the micro-benchmarks: a private drives directory with C/DATA, a console
// that swallows the programs' screen lines, and writers of raw detector files and regrouping
// parameters for the two standard geometries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "sans/platform/console.h"

namespace sans::bench {

// A fresh drives directory (SANS_DRIVES points at it) holding an empty C/DATA; removed when the
// benchmark program ends. Idempotent: every benchmark shares the same directory.
const std::filesystem::path& drives();
// The Linux path of C:\DATA\<leaf>.
std::filesystem::path data_path(std::string_view leaf);

// A console on a stream that drops everything, so that viopnd's and PCRSV's screen lines cost
// their formatting but do not flood the benchmark report.
sans::platform::Console& quiet_console();

// The 256-byte header record and the N*N/128 count records of one run, written byte by byte
// (counts high byte first). Counts follow a smooth, deterministic pattern.
std::vector<std::uint8_t> raw_run_bytes(int n, int run);
// Writes run `run` as C:\DATA\ZI<run>.DAT; returns its DOS name (the 30 characters of FINAM).
std::string write_raw_run(int n, int run);

// A spectrum file of `points` lines in the layout of the regrouped spectrum files, as text.
std::string spectrum_text(int points);

}  // namespace sans::bench
