#include "sans/platform/printer.h"

#include <cstdlib>

#include "sans/platform/drives.h"
#include "sans/platform/errors.h"

namespace sans::platform {

std::filesystem::path printer_path() {
  const char* env = std::getenv("SANS_PRINTER");
  if (env != nullptr && *env != '\0') return std::filesystem::path(env);
  return drives_root() / "PRN.TXT";
}

namespace {
File open_printer() {
  try {
    return File::append_path(printer_path());
  } catch (const IoError&) {
    throw IoError(err::disk_media_error, "PRN");
  }
}
}  // namespace

Printer::Printer() : file_(open_printer()) {}

void Printer::write(std::string_view bytes) {
  try {
    file_.write(bytes);
  } catch (const IoError&) {
    throw IoError(err::disk_media_error, "PRN");
  }
}

void Printer::write_line(std::string_view line) {
  std::string text(line);
  text += "\r\n";
  write(text);
}

void Printer::close() {
  try {
    file_.commit();
  } catch (const IoError&) {
    throw IoError(err::disk_media_error, "PRN");
  }
}

}  // namespace sans::platform
