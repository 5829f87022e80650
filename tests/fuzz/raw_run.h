// A fixed raw detector file for the targets that regroup: run 500 of a 128 x 128 detector,
// header with a monitor of 1000, counts of a simple pattern.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace sans::fuzz {

inline void put_raw_run_500() {
  std::vector<std::uint8_t> bytes(256 * 129, 0);
  const std::string header = "  0500TITRE ECHANTILLON   60.0    100012-22-2026 12:00:00";
  for (std::size_t i = 0; i < header.size(); ++i) bytes[i] = static_cast<std::uint8_t>(header[i]);
  for (std::size_t i = header.size(); i < 127; ++i) bytes[i] = ' ';
  for (std::size_t cell = 0; cell < 128 * 128; ++cell) {
    const std::uint16_t count = static_cast<std::uint16_t>((cell * 7919) % 1000);
    bytes[256 + 2 * cell] = static_cast<std::uint8_t>(count >> 8);
    bytes[256 + 2 * cell + 1] = static_cast<std::uint8_t>(count & 0xFF);
  }
  put_file("C/DATA/ZI0500.DAT", bytes.data(), bytes.size());
}

}  // namespace sans::fuzz
