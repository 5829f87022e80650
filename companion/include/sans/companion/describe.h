// What a file of the suite is and what it holds, told from its content alone.
//
// The kind is decided by checks in a fixed order:
//   1. an empty file is refused;
//   1a. the files `sans` itself writes and reads, by their signatures: an HDF5 file (NXcanSAS
//      export), a PNG or PDF picture; a text that begins as canSAS XML ("<SASroot"), SVG
//      ("<svg"), a CSV export ("# sans export of") or an instrument file (TOML whose keys are
//      the instrument's);
//   2. first byte 0x4B and a record-file framing that reads to its end: a record file, told
//      apart by its record lengths: records of 512 bytes (2 or 8 of them) are a mask; a first
//      record of 80 bytes is a regrouping file, SREGV.P when its tables are 360/720/720/364
//      bytes, SREGA.P when they are 520/1040/1040/524 (a file cut before its tables is told by
//      its name);
//   3. a length that is a whole number of 256-byte records, a header record without a line end
//      and a run number (characters 1-6) of digits: a raw run (8 448 bytes for 64 x 64 cells,
//      33 024 for 128 x 128);
//   4. a text (no control characters but line ends, tabs and the end-of-file mark):
//      a. a quoted comma-separated line of 5 items (corrix.asc) or 9 items (grafelea.asc):
//         a settings file;
//      b. a first line of 13 comma-separated items: a spectrum, result or stored file;
//      c. ten header items and four lines of eight counts: a ring-detector run;
//      d. lines of three numbers each: a column file;
//   5. anything else is refused as unknown.
// A file that passes the test of its kind but cannot be read as that kind is refused with what
// is wrong (a record file whose framing breaks is refused as such when no later check fits).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace sans::companion {

enum class FileKind {
  raw,
  mask,
  sregv,
  srega,
  spectrum,
  column,
  settings,
  ring_run,
  // What sans writes (exports and pictures) and the instrument file it reads.
  nxcansas,
  cansas_xml,
  csv,
  png,
  svg,
  pdf,
  instrument,
};

// "raw", "mask", "sregv", "srega", "spectrum", "column", "settings", "ring-run", "nxcansas",
// "cansas-xml", "csv", "png", "svg", "pdf", "instrument".
std::string_view kind_name(FileKind kind);

// One line of the text form: a label and its value (units included).
struct InfoLine {
  std::string label;
  std::string value;
};

struct Description {
  std::string file;
  FileKind kind = FileKind::raw;
  std::string kind_text;        // "spectrum file (result of corrix)"
  nlohmann::ordered_json json;  // "file", "kind", then the fields under snake_case keys
  std::vector<InfoLine> lines;  // the same fields for people
};

// The content of an input that may be a file of the suite: refused (Refused) when it is not a
// regular file (a device or a pipe could be read without end) or is larger than any file of
// the suite could be (16 MB), and as read_input() refuses otherwise.
std::string read_suite_file(std::string_view name);

// The kind of the file `name` holding `bytes` (steps 1 to 5 above). Throws Refused.
FileKind recognise(std::string_view name, const std::string& bytes);

// Reads and describes the file named `name` (a Linux path or a DOS name). Throws Refused
// naming the file and what is wrong with it.
Description describe(std::string_view name);

// The text form: "NAME: KIND" and one indented line per field.
std::string description_text(const Description& d);

}  // namespace sans::companion
