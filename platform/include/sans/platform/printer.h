// The printer: everything printed is appended, byte for byte, to the printer file.
// `SANS_PRINTER` names it; the default is `$SANS_DRIVES/PRN.TXT`.
#pragma once

#include <filesystem>
#include <string_view>

#include "sans/platform/file.h"

namespace sans::platform {

std::filesystem::path printer_path();

// The printer opened for one listing. A failed write throws IoError(err::disk_media_error).
class Printer {
 public:
  Printer();
  // Writes the bytes as they are.
  void write(std::string_view bytes);
  // Writes a line followed by CR LF.
  void write_line(std::string_view line);
  void close();

 private:
  File file_;
};

}  // namespace sans::platform
