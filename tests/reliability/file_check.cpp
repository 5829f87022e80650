// Tells whether files of the suite are complete, as the reliability tests need to know of a
// file that a cut session left behind: prints one line per file and exits with 1 when one of
// them is incomplete or of no known kind.
//
//   record files (first byte 0x4B; SREGV.P, SREGA.P, mask files without extension): every
//     block well framed, the records ended by the end marker as the very last byte (or the
//     marker byte alone: a file created and closed after a read);
//   spectrum files (extension of two digits): 13 header items, the point count, three numbers
//     per point, nothing after them, the last line ended by CR LF;
//   column files (extension E and two digits): lines of three numbers, each ended by CR LF;
//   settings files (.ASC): one line ended by CR LF;
//   pictures (.PNG): the PNG signature, chunks whose lengths add up, the IEND chunk last.
//
// The framing walk is written here again, independently of the reader of the suite, so that
// a fault shared by the writer and the reader cannot hide a truncated file.
#include <cctype>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "sans/platform/errors.h"
#include "sans/runtime/basic/item_reader.h"

namespace {

std::string upper_name(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// "" when complete, else the reason.
std::string check_record_file(const std::string& bytes) {
  if (bytes.empty() || static_cast<std::uint8_t>(bytes[0]) != 0x4B) return "no marker byte";
  // Created and closed after a read, without a record: the marker byte alone.
  if (bytes.size() == 1) return "";
  std::size_t p = 1;
  while (true) {
    if (p >= bytes.size()) return "no end marker (truncated at a record boundary)";
    const auto length = static_cast<std::uint8_t>(bytes[p]);
    if (length == 0x82) {
      return p + 1 == bytes.size() ? "" : "bytes after the end marker";
    }
    if (length > 0x82) return "bad length byte at " + std::to_string(p);
    const std::size_t count = length == 0x81 ? 128 : length;
    if (bytes.size() - p < count + 2) return "truncated inside a block at " + std::to_string(p);
    if (static_cast<std::uint8_t>(bytes[p + 1 + count]) != length) {
      return "trailing length byte differs at " + std::to_string(p + 1 + count);
    }
    p += count + 2;
  }
}

std::string check_spectrum_file(const std::string& bytes) {
  if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) {
    return "last line not ended by CR LF";
  }
  try {
    sans::runtime::basic::ItemReader in(bytes);
    for (int item = 1; item <= 12; ++item) in.read_text();
    const double points = in.read_number();
    if (!(points >= 0 && points <= 100000)) return "impossible point count";
    for (long i = 0; i < 3 * static_cast<long>(points); ++i) in.read_number();
    try {
      in.read_text();
      return "more than the points announced";
    } catch (const sans::platform::IoError&) {
      return "";  // nothing but blanks and line ends after the points
    }
  } catch (const std::exception& e) {
    return std::string("points missing or unreadable: ") + e.what();
  }
}

std::string check_column_file(const std::string& bytes) {
  if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) {
    return "last line not ended by CR LF";
  }
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) return "a line not ended by CR LF";
    try {
      sans::runtime::basic::ItemReader in(bytes.substr(start, end - start));
      for (int k = 0; k < 3; ++k) in.read_number();
    } catch (const std::exception& e) {
      return std::string("a line without three numbers: ") + e.what();
    }
    start = end + 2;
  }
  return "";
}

std::string check_png(const std::string& bytes) {
  static const std::string signature = "\x89PNG\r\n\x1a\n";
  if (bytes.compare(0, signature.size(), signature) != 0) return "no PNG signature";
  std::size_t p = signature.size();
  while (true) {
    if (bytes.size() - p < 12) return "truncated inside a chunk";
    std::uint64_t length = 0;
    for (int i = 0; i < 4; ++i) length = length << 8 | static_cast<std::uint8_t>(bytes[p + i]);
    if (bytes.size() - p - 12 < length) return "truncated inside a chunk";
    const std::string type = bytes.substr(p + 4, 4);
    p += 12 + length;
    if (type == "IEND") return p == bytes.size() ? "" : "bytes after IEND";
  }
}

std::string check(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot be read";
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const std::string name = upper_name(path);
  const std::size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (!bytes.empty() && static_cast<std::uint8_t>(bytes[0]) == 0x4B &&
      (ext.empty() || ext == "P")) {
    return check_record_file(bytes);
  }
  if (ext.size() == 2 && std::isdigit(static_cast<unsigned char>(ext[0])) &&
      std::isdigit(static_cast<unsigned char>(ext[1]))) {
    return check_spectrum_file(bytes);
  }
  if (ext.size() == 3 && ext[0] == 'E' && std::isdigit(static_cast<unsigned char>(ext[1])) &&
      std::isdigit(static_cast<unsigned char>(ext[2]))) {
    return check_column_file(bytes);
  }
  if (ext == "PNG") return check_png(bytes);
  if (ext == "ASC") {
    const std::size_t end = bytes.find("\r\n");
    return end != std::string::npos && end + 2 == bytes.size() ? "" : "not one line ended by CR LF";
  }
  return "no known kind";
}

}  // namespace

int main(int argc, char** argv) {
  int incomplete = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string reason = check(argv[i]);
    if (reason.empty()) {
      std::cout << argv[i] << ": complete\n";
    } else {
      std::cout << argv[i] << ": INCOMPLETE (" << reason << ")\n";
      ++incomplete;
    }
  }
  return incomplete == 0 ? 0 : 1;
}
