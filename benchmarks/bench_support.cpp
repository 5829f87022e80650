#include "bench_support.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "sans/formats/raw_file.h"
#include "sans/platform/console.h"
#include "sans/runtime/fortran/record_templates.h"

namespace fs = std::filesystem;

namespace sans::bench {

namespace {

struct DrivesDirectory {
  fs::path root;
  DrivesDirectory() {
    std::string pattern = (fs::temp_directory_path() / "sans-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    fs::create_directories(root / "C" / "DATA");
    ::setenv("SANS_DRIVES", root.c_str(), 1);
    ::setenv("SANS_PRINTER", (root / "PRN.TXT").c_str(), 1);
  }
  ~DrivesDirectory() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

}  // namespace

const fs::path& drives() {
  static DrivesDirectory directory;
  return directory.root;
}

fs::path data_path(std::string_view leaf) {
  return drives() / "C" / "DATA" / std::string(leaf);
}

sans::platform::Console& quiet_console() {
  static std::istringstream no_input;
  static std::ostream nowhere(nullptr);
  static sans::platform::Console quiet(no_input, nowhere, false);
  return quiet;
}

std::vector<std::uint8_t> raw_run_bytes(int n, int run) {
  std::vector<std::uint8_t> bytes(256, ' ');
  char header[128];
  std::snprintf(header, sizeof header, "%6d%-6s%-12s%6d%8d%-10s", run, "TOZI", "BENCH", 600,
                100000 + run, "12-22-2026");
  for (std::size_t i = 0; header[i] != '\0' && i < 127; ++i)
    bytes[i] = static_cast<std::uint8_t>(header[i]);
  const double centre = (n - 1) / 2.0;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const double r = std::hypot(x - centre, y - centre) / n;
      const auto count = static_cast<std::uint16_t>(20 + 3000.0 / (1.0 + 400.0 * r * r) +
                                                    ((x * 7 + y * 13 + run) % 5));
      bytes.push_back(static_cast<std::uint8_t>(count >> 8));
      bytes.push_back(static_cast<std::uint8_t>(count & 0xFF));
    }
  }
  return bytes;
}

std::string write_raw_run(int n, int run) {
  const std::string name = sans::formats::FINAM(run, 'C', "ZI");
  const std::vector<std::uint8_t> bytes = raw_run_bytes(n, run);
  std::ofstream out(data_path(name.substr(8, 10)), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write raw run " + name);
  return name;
}

std::string spectrum_text(int points) {
  std::vector<sans::runtime::fortran::FormatValue> values;
  for (int i = 1; i <= points; ++i) {
    values.emplace_back(0.001f * static_cast<float>(i));
    values.emplace_back(12.5f / static_cast<float>(i));
    values.emplace_back(0.0025f / std::sqrt(static_cast<float>(i)));
  }
  std::string text =
      "  0500. 0,TOZI BENCH ,  100500,     600,  1.0000,12-22-2026        ,  5.00,  6.00, "
      "32.00, 32.00,   .50,   .5000," +
      std::to_string(1000 + points).substr(1) + "\r\n";
  for (const std::string& record :
       sans::runtime::fortran::format_records("(E10.4,1X,E10.4,1X,E10.4)", values)) {
    text += record + "\r\n";
  }
  return text;
}

}  // namespace sans::bench
