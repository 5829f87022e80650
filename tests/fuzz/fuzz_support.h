// Helpers shared by the fuzz targets: a private drives directory for the process, writing
// the fuzz input there as a file, and a console that reads nothing and shows nothing.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>

#include "sans/platform/console.h"

namespace sans::fuzz {

// A drives directory of its own (with C/DATA), named by SANS_DRIVES; removed at exit.
inline const std::filesystem::path& drives() {
  static const std::filesystem::path root = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "sans-fuzz.XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::filesystem::path dir(tmpl);
    std::filesystem::create_directories(dir / "C" / "DATA");
    setenv("SANS_DRIVES", dir.c_str(), 1);
    static const std::filesystem::path owner = dir;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(owner, ignored);
    });
    return dir;
  }();
  return root;
}

// Writes the bytes as the file `relative` of the drives directory (e.g. "C/DATA/SREGV.P").
inline void put_file(std::string_view relative, const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path path = drives() / relative;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
}
inline void put_file(std::string_view relative, std::string_view text) {
  put_file(relative, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// A console with no input (a read throws EndOfInput) and no visible output.
inline sans::platform::Console& quiet_console() {
  struct NullBuffer : std::streambuf {
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  };
  static NullBuffer null_buffer;
  static std::ostream out(&null_buffer);
  static std::istringstream in;
  static sans::platform::Console console(in, out, false);
  return console;
}

// Sequential reader of the fuzz input, for targets that take several parameters from it.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  // Up to `max` bytes, ending before the first `stop` byte (which is consumed).
  std::string_view until(char stop, std::size_t max) {
    const std::size_t start = pos_;
    while (pos_ < size_ && pos_ - start < max && data_[pos_] != static_cast<std::uint8_t>(stop)) {
      ++pos_;
    }
    std::string_view out(reinterpret_cast<const char*>(data_) + start, pos_ - start);
    if (pos_ < size_ && data_[pos_] == static_cast<std::uint8_t>(stop)) ++pos_;
    return out;
  }
  std::string_view rest() {
    std::string_view out(reinterpret_cast<const char*>(data_) + pos_, size_ - pos_);
    pos_ = size_;
    return out;
  }
  bool empty() const { return pos_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace sans::fuzz
