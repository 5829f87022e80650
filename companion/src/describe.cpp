/*
 * Works out which kind of file a name stands for and describes it twice at once, as JSON for
 * programs and as labelled lines for people. describe reads the bytes, recognise picks the kind
 * from the contents, and one function per kind, or one shared by the export formats, fills the
 * Description; description_text then lays out the lines. The describing functions rely on
 * recognise having accepted the same file: some parse again without repeating its checks, and
 * those for raw runs, masks and regrouping files open the file anew by name. What cannot be
 * recognised or used ends in a Refused exception carrying the shown name and a reason.
 */
#include "sans/companion/describe.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>

#include "sans/companion/cli.h"
#include "sans/companion/files.h"
#include "sans/companion/resolution.h"
#include "sans/companion/spectra.h"
#include "sans/formats/mask_file.h"
#include "sans/formats/raw_file.h"
#include "sans/formats/record_file.h"
#include "sans/formats/regrouping_file.h"
#include "sans/formats/ring_regrouping_file.h"
#include "sans/formats/sector_regrouping_file.h"
#include "sans/formats/ring_run.h"
#include "sans/formats/settings.h"
#include "sans/isotropic/regrouping.h"
#include "sans/isotropic/rings.h"
#include "sans/normalisation/computation.h"
#include "sans/normalisation/corrix_settings.h"
#include "sans/platform/errors.h"
#include "sans/plotting/grafel_settings.h"
#include "sans/ring_conversion/ring_run.h"
#include "sans/runtime/basic/basic_format.h"
#include "sans/runtime/basic/item_reader.h"

namespace pf = sans::platform;
namespace basic = sans::runtime::basic;
namespace fm = sans::formats;
using nlohmann::ordered_json;

namespace sans::companion {

namespace {

// One header record and then 128 counts to a record: 64 * 64 / 128 = 32 records plus 1 makes 33,
// and 128 * 128 / 128 = 128 plus 1 makes 129.
constexpr std::size_t kRaw64Bytes = 33 * fm::kRawRecordBytes;    // 8 448
constexpr std::size_t kRaw128Bytes = 129 * fm::kRawRecordBytes;  // 33 024

// Declared noreturn, so callers may go on after it as if the condition they tested were settled,
// for instance by dereferencing an optional.
[[noreturn]] void refuse(std::string_view name, const std::string& reason) {
  throw Refused(shown_name(name) + ": " + reason);
}

// Removes blanks only, not tabs or zero bytes; a field of nothing but blanks becomes empty.
std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// A float as JSON: the double whose shortest text is the float's.
ordered_json json_float(float value) {
  // Widening the float directly would expose its rounding: 0.1f would appear as
  // 0.10000000149011612. Going through the short text gives the double 0.1.
  return std::stod(float_text(value));
}
// A value that could not be read as a number becomes JSON null, the counterpart of the "(not a
// number)" that with_unit writes in the text.
ordered_json json_float(const std::optional<float>& value) {
  return value ? json_float(*value) : ordered_json(nullptr);
}

std::string with_unit(const std::optional<float>& value, std::string_view unit) {
  if (!value) return "(not a number)";
  std::string out = float_text(*value);
  if (!unit.empty()) out += " " + std::string(unit);
  return out;
}

// The fields of a description, added to its JSON object and to its text lines at once.
class Fields {
 public:
  // Keeps a reference, so the Description must outlive this object.
  explicit Fields(Description& d) : d_(d) {}
  // A key used twice overwrites its JSON value but still adds a second text line, so keys must be
  // distinct within one description.
  void add(const std::string& key, std::string label, ordered_json value, std::string text) {
    d_.json[key] = std::move(value);
    d_.lines.push_back({std::move(label), std::move(text)});
  }
  // Text taken from a file goes through printable for both forms, so JSON and text show the same
  // characters.
  void add_text(const std::string& key, std::string label, std::string_view value) {
    const std::string shown = printable(value);
    add(key, std::move(label), shown, shown);
  }
  // Adds to the text form alone; the caller puts the matching data into the JSON itself, as
  // describe_spectrum does for the header items.
  void line(std::string label, std::string text) {
    d_.lines.push_back({std::move(label), std::move(text)});
  }

 private:
  Description& d_;
};

// Bytes from 0x80 up count as text, which admits accented letters of 8-bit character sets; the
// cast is needed because they may be negative as char. 0x1A is the DOS end-of-file mark. An empty
// string passes.
bool is_text(const std::string& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 || c == '\r' || c == '\n' || c == '\t' || u == 0x1A;
  });
}

// ---------------------------------------------------------------------------------------
// Record files

struct RecordScan {
  std::vector<std::size_t> sizes;  // the length of every record read
  std::string damage;              // empty, or where the framing breaks
};

// Each call opens the file afresh at its beginning, so a scan does not use up the records that a
// describing function reads later.
std::optional<fm::RecordFile> open_records(std::string_view name) {
  return fm::RecordFile::open_existing(open_input(name));
}

// Walks the file to its end noting record lengths only. The lengths read before a break are kept,
// because record_kind uses them to say what the damaged file was.
RecordScan scan_records(std::string_view name) {
  RecordScan scan;
  auto file = open_records(name);
  if (!file) {
    scan.damage = "its first byte is not the record-file marker 0x4B";
    return scan;
  }
  std::vector<std::uint8_t> bytes;
  while (true) {
    const fm::RecordStatus status = file->read_record(bytes, fm::RecordFile::whole_record);
    if (status == fm::RecordStatus::end) break;
    if (status == fm::RecordStatus::error) {
      // Records are counted from 1 for the reader: a break after two good records is reported in
      // record 3.
      scan.damage = "its record-file framing breaks in record " +
                    std::to_string(scan.sizes.size() + 1) +
                    " (a length byte that does not match, or the end of the file inside a record)";
      break;
    }
    scan.sizes.push_back(bytes.size());
  }
  return scan;
}

// Lets the comparison with SREGV.P and SREGA.P ignore case. The cast matters because toupper is
// undefined for negative values.
std::string upper_file_name(std::string_view name) {
  std::string base = input_path(name).filename().string();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return base;
}

// The kind of a record file from its record lengths, or nullopt with `why` set.
std::optional<FileKind> record_kind(std::string_view name, const RecordScan& scan,
                                    std::string& why) {
  // The tests run from damage to emptiness to contents. A damaged file gets no kind even when its
  // first records are telling; they only make the reason more precise.
  const auto& sizes = scan.sizes;
  if (!scan.damage.empty()) {
    // What the records read before the break were, when they tell.
    if (!sizes.empty() && sizes[0] == fm::kParameterRecordBytes) {
      why = "a regrouping file (SREGV.P or SREGA.P): " + scan.damage;
    } else if (!sizes.empty() &&
               std::all_of(sizes.begin(), sizes.end(), [](std::size_t s) { return s == 512; })) {
      why = "a mask: " + scan.damage;
    } else {
      why = "a record file: " + scan.damage;
    }
    return std::nullopt;
  }
  // Must precede the mask test, since all_of is true for an empty list and would make a mask of a
  // file without records.
  if (sizes.empty()) {
    why = "an empty record file (its marker and nothing else): nothing has been stored in it yet";
    return std::nullopt;
  }
  if (std::all_of(sizes.begin(), sizes.end(), [](std::size_t s) { return s == 512; })) {
    return FileKind::mask;
  }
  if (sizes[0] == fm::kParameterRecordBytes) {
    // k ends at the first record that is not a map record, and that record's length tells the two
    // regrouping files apart. With one parameter record and two map records, k is 2 + 1 = 3, which
    // the message calls record 4.
    std::size_t k = 1;
    while (k < sizes.size() && sizes[k] == fm::kMapRecordBytes) ++k;
    if (k < sizes.size()) {
      if (sizes[k] == fm::kRingTableRecordBytes[0]) return FileKind::sregv;
      if (sizes[k] == fm::kShortTableBytes) return FileKind::srega;
      why = "a regrouping file whose record " + std::to_string(k + 1) + " (" +
            std::to_string(sizes[k]) + " bytes) is neither a table of SREGV.P nor one of SREGA.P";
      return std::nullopt;
    }
    // Parameter and map records have the same lengths in both kinds, so without a table record
    // only the file's name can decide.
    const std::string base = upper_file_name(name);
    if (base == "SREGV.P") return FileKind::sregv;
    if (base == "SREGA.P") return FileKind::srega;
    why = "a regrouping file cut before its tables, whose name does not tell SREGV.P from SREGA.P";
    return std::nullopt;
  }
  why = "a record file whose first record is " + std::to_string(sizes[0]) +
        " bytes: neither a mask (512) nor a regrouping file (80)";
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Raw runs

bool raw_run_field(const std::string& bytes) {
  // The caller must have checked that there are at least 6 bytes. Leading blanks are allowed and
  // the rest must be digits: "  1234" passes, while "1234  " and six blanks do not.
  const std::string_view run(bytes.data(), 6);
  const std::size_t digit = run.find_first_not_of(' ');
  if (digit == std::string_view::npos) return false;
  return std::all_of(run.begin() + static_cast<std::ptrdiff_t>(digit), run.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// Wants a header record without line breaks that begins with a run number. The length is not
// tested against the two detector sizes here, so that describe_raw can refuse a cut run with a
// message that names its size.
bool looks_like_raw_run(const std::string& bytes) {
  if (bytes.size() < fm::kRawRecordBytes) return false;
  const std::string_view header(bytes.data(), fm::kRawHeaderChars);
  if (header.find_first_of("\r\n") != std::string_view::npos) return false;
  if (!raw_run_field(bytes)) return false;
  // A text without early line breaks could also begin with digits, so printable contents are
  // accepted only when the length is a whole number of records.
  return !is_text(bytes) || bytes.size() % fm::kRawRecordBytes == 0;
}

void describe_raw(std::string_view name, const std::string& bytes, Description& d) {
  // Stays 0 when the length fits neither detector, which leads to the refusal.
  int n = 0;
  if (bytes.size() == kRaw64Bytes) n = 64;
  if (bytes.size() == kRaw128Bytes) n = 128;
  if (n == 0) {
    refuse(name, "a raw run of " + std::to_string(bytes.size()) +
                     " bytes; a raw run is 8448 bytes (64 x 64 cells) or 33024 bytes "
                     "(128 x 128 cells), a header record and 128 counts to each further record");
  }
  fm::RawFile raw;
  fm::RawHeader header;
  fm::CountArea counts;
  try {
    raw.attach(open_input(name), header);
  } catch (const pf::IoError&) {
    refuse(name, "its header record cannot be read");
  }
  const std::optional<std::int32_t> monitor = fm::monitor_count(header);
  if (!monitor) {
    refuse(name, "the monitor field (characters 31-38) \"" + printable(header.field(31, 38)) +
                     "\" is not an integer");
  }
  // Needs 64 bits: up to 16384 counts of 32 bits each can exceed what 32 bits hold.
  std::int64_t total = 0;
  std::int32_t highest = std::numeric_limits<std::int32_t>::min();
  std::int32_t lowest = std::numeric_limits<std::int32_t>::max();
  int zeros = 0;
  // Count records are numbered from 1, the header not included: 64 * 64 cells at 128 counts each
  // give records 1 to 32.
  for (int irec = 1; irec <= n * n / fm::kCountsPerRecord; ++irec) {
    raw.ziread(irec, header, counts);
    for (std::size_t i = 0; i < counts.words.size(); ++i) {
      const std::int32_t c = counts.count(i);
      total += c;
      highest = std::max(highest, c);
      lowest = std::min(lowest, c);
      if (c == 0) ++zeros;
    }
  }
  raw.close();
  d.kind_text = "raw run";
  Fields f(d);
  // Field positions are counted from 1 with both ends included, and the labels repeat them. The
  // fields stay text as they stand in the header, except the monitor, which was parsed above and
  // is stored as a number.
  f.add_text("run", "run number (1-6)", trimmed(header.field(1, 6)));
  f.add_text("title", "title (7-12)", trimmed(header.field(7, 12)));
  f.add_text("sample", "sample (13-24)", trimmed(header.field(13, 24)));
  f.add_text("time", "counting time (25-30)", trimmed(header.field(25, 30)));
  f.add("monitor", "monitor (31-38)", *monitor, std::to_string(*monitor));
  f.add_text("date", "date (39-48)", trimmed(header.field(39, 48)));
  f.add("size", "detector", n,
        std::to_string(n) + " x " + std::to_string(n) + " cells (" + std::to_string(bytes.size()) +
            " bytes)");
  f.add("total_counts", "total counts", total, std::to_string(total));
  f.add("highest_count", "highest count", highest, std::to_string(highest));
  f.add("lowest_count", "lowest count", lowest, std::to_string(lowest));
  f.add("zero_cells", "cells counting 0", zeros, std::to_string(zeros));
}

// ---------------------------------------------------------------------------------------
// Masks and regrouping files

void describe_mask(std::string_view name, const RecordScan& scan, Description& d) {
  // recognise has established only that the records are 512 bytes long; their number gives the
  // detector's size here.
  const std::size_t records = scan.sizes.size();
  int n = 0;
  if (records == static_cast<std::size_t>(formats::record_count(64))) n = 64;
  if (records == static_cast<std::size_t>(formats::record_count(128))) n = 128;
  if (n == 0) {
    refuse(name, "a mask file of " + std::to_string(records) +
                     " records; a mask holds 2 records (64 x 64 cells) or 8 (128 x 128)");
  }
  formats::Mask m(n);
  // Opened again, since the scan kept lengths and not contents. Both the opening and the reading
  // are tested because the file could have changed in between.
  auto file = open_records(name);
  if (!file || formats::read_mask_records(*file, m) != formats::MaskFileStatus::ok) {
    refuse(name, "its mask records cannot be read");
  }
  int bad = 0;
  // The box starts inside out so that the first good cell sets all four limits. Good cells at (3,
  // 5) and (10, 7) give x 3 to 10 and y 5 to 7. If x_max is still -1 after the loop, no cell was
  // good.
  int x_min = n, x_max = -1, y_min = n, y_max = -1;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      if (m.is_bad(x, y)) {
        ++bad;
        continue;
      }
      x_min = std::min(x_min, x);
      x_max = std::max(x_max, x);
      y_min = std::min(y_min, y);
      y_max = std::max(y_max, y);
    }
  }
  d.kind_text = "mask";
  Fields f(d);
  f.add("size", "detector", n, std::to_string(n) + " x " + std::to_string(n) + " cells");
  f.add("bad_cells", "bad cells", bad, std::to_string(bad));
  f.add("good_cells", "good cells", n * n - bad, std::to_string(n * n - bad));
  if (x_max < 0) {
    f.add("good_box", "good cells lie in", nullptr, "(no good cell)");
  } else {
    f.add("good_box", "good cells lie in",
          ordered_json{{"x_min", x_min}, {"x_max", x_max}, {"y_min", y_min}, {"y_max", y_max}},
          "columns x " + std::to_string(x_min) + " ... " + std::to_string(x_max) + ", rows y " +
              std::to_string(y_min) + " ... " + std::to_string(y_max) + " (counted from 0)");
  }
}

// One named value of a parameter record; its place in the tables below is its place in the record.
struct ParameterName {
  const char* label;  // as the program shows it
  const char* key;
  const char* meaning;
  const char* unit;  // empty: no unit
};

// The order must follow the record, because add_parameters pairs entry i with value i.
constexpr std::array<ParameterName, 9> kSregvParameters = {{
    {"ANG0 DEG", "tilt_angle", "angle of the detector to the beam", "degree"},
    {"X0  CMS.", "x0", "beam centre x (X0)", "cm"},
    {"Y0  CMS.", "y0", "beam centre y (Y0)", "cm"},
    {"DR  CMS.", "ring_width", "ring width (DR)", "cm"},
    {"E-D   M.", "distance", "sample-to-detector distance", "m"},
    {"LAMBDA A", "wavelength", "wavelength", "angstrom"},
    {"PREFACTR", "prefactor", "monitor prefactor", ""},
    {"CONCENTR", "concentration", "concentration", ""},
    {"4 OU 16K", "detector_mode", "detector mode (16: 128 x 128, else 64 x 64)", ""},
}};

// The mode is the eighth entry here, the same value that describe_srega takes as p[7]; moving an
// entry would attach its name to another value.
constexpr std::array<ParameterName, 12> kSregaParameters = {{
    {"PHI1 DEG", "phi1", "lower limit of the angle range", "degree"},
    {"PHI2 DEG", "phi2", "upper limit of the angle range", "degree"},
    {"DPHI DEG", "dphi", "sector width", "degree"},
    {"Rmoy CMS", "mean_radius", "mean radius of the annulus", "cm"},
    {"DR   CMS", "annulus_width", "width of the annulus", "cm"},
    {"X0   CMS", "x0", "beam centre x (X0)", "cm"},
    {"Y0   CMS", "y0", "beam centre y (Y0)", "cm"},
    {"4K 16K  ", "detector_mode", "detector mode (16: 128 x 128, else 64 x 64)", ""},
    {"E-D   M.", "distance", "sample-to-detector distance", "m"},
    {"LAMBDA A", "wavelength", "wavelength", "angstrom"},
    {"PREFACTR", "prefactor", "monitor prefactor", ""},
    {"CONCENTR", "concentration", "concentration", ""},
}};

// Lists the first N of the record's 20 values, the ones that have names. It writes to the
// Description directly instead of through Fields because the JSON form is one array of objects
// while the text form is one line per value.
template <std::size_t N>
void add_parameters(Description& d, const std::array<ParameterName, N>& names,
                    const std::array<float, 20>& p) {
  ordered_json list = ordered_json::array();
  for (std::size_t i = 0; i < N; ++i) {
    const ParameterName& name = names[i];
    // Numbers count from 1 in both forms. An empty unit becomes null in JSON and is left off in
    // the text.
    list.push_back({{"number", i + 1},
                    {"label", name.label},
                    {"name", name.key},
                    {"value", json_float(p[i])},
                    {"unit", *name.unit ? ordered_json(name.unit) : ordered_json(nullptr)}});
    d.lines.push_back({std::to_string(i + 1) + " " + name.label + " " + name.meaning,
                       with_unit(p[i], name.unit)});
  }
  d.json["parameters"] = std::move(list);
}

// Three spellings mean that no mask was used: the kNoMask name, a field of zero bytes and a field
// of blanks. Each gives an empty string, which add_mask_and_size turns into null and "(none)".
std::string mask_text(std::string_view eight) {
  if (eight == fm::kNoMask) return {};
  if (std::all_of(eight.begin(), eight.end(), [](char c) { return c == '\0'; })) return {};
  return printable(trimmed(eight));
}

// The fields both regrouping files begin with: the mask named in the parameters and the
// detector's size.
void add_mask_and_size(Fields& f, const fm::RegroupingParameters& p, int n) {
  const std::string m = mask_text(fm::mask_name(p));
  f.add("mask", "mask", m.empty() ? ordered_json(nullptr) : ordered_json(m),
        m.empty() ? "(none)" : m);
  f.add("size", "detector", n, std::to_string(n) + " x " + std::to_string(n) + " cells");
}

// Reads the records in file order: parameters, ring map, tables, end. Only an unreadable opening
// or parameter record is refused; a file cut or damaged further on is still described, with
// complete set to false.
void describe_sregv(std::string_view name, Description& d) {
  auto file = open_records(name);
  if (!file) refuse(name, "its first byte is not the record-file marker 0x4B");
  std::vector<std::uint8_t> bytes;
  if (file->read_record(bytes, fm::kParameterRecordBytes) != fm::RecordStatus::ok) {
    refuse(name, "its parameter record cannot be read");
  }
  const isotropic::ParameterRecord p = fm::unpack_parameters(bytes);
  // The mode among the parameters fixes the detector's size and with it the number of map records
  // to expect, so the parameters must be read first.
  const isotropic::Detector detector = isotropic::detector_for_mode(p[isotropic::kMode - 1]);
  int map_records = 0;
  std::array<std::int16_t, isotropic::kMapSlice> slice{};
  // The count is tested before reading, so that once the map is whole the loop stops without
  // consuming the first table record.
  while (map_records < detector.map_records() &&
         file->read_record(bytes, fm::RecordFile::whole_record) == fm::RecordStatus::ok &&
         fm::unpack_map_slice(bytes, slice)) {
    ++map_records;
  }
  std::optional<isotropic::RingTables> tables;
  // The tables follow the map directly. After a short map the file is not positioned at them, so
  // no attempt is made and the number of rings is null.
  if (map_records == detector.map_records()) tables = isotropic::read_tables(*file);
  // Complete means that nothing follows the tables: one more read has to report the end of the
  // file.
  const bool complete = tables.has_value() && file->read_record(bytes, 0) == fm::RecordStatus::end;
  file->close();

  d.kind_text = "regrouping file of rondelb (SREGV.P)";
  add_parameters(d, kSregvParameters, p);
  Fields f(d);
  add_mask_and_size(f, p, detector.n);
  f.add("map_records", "ring-map records", map_records,
        std::to_string(map_records) + " of " + std::to_string(detector.map_records()));
  f.add("rings", "rings in use", tables ? ordered_json(tables->highest) : ordered_json(nullptr),
        tables ? std::to_string(tables->highest) : "(no ring tables)");
  f.add("complete", "complete", complete,
        complete ? "yes" : "no: the ring map or its tables are missing or damaged");
}

// Takes the same course as describe_sregv for the sector file: a missing map or table record shows
// up in the counts and in complete, not as a refusal.
void describe_srega(std::string_view name, Description& d) {
  auto file = open_records(name);
  if (!file) refuse(name, "its first byte is not the record-file marker 0x4B");
  fm::RegroupingParameters p{};
  if (fm::read_parameters(*file, p) != fm::RecordStatus::ok) {
    refuse(name, "its parameter record cannot be read");
  }
  const regrouping::Detector detector = regrouping::detector_for_mode(p[7]);  // value 8, the mode
  const int expected = detector.map_records();
  std::vector<std::int16_t> entries(fm::kMapRecordEntries);
  int map_records = 0;
  while (map_records < expected && fm::read_map_record(*file, entries)) ++map_records;
  fm::SectorTables tables;
  // The tables are tried only after the full map. When this is false, tables.k holds nothing from
  // the file and is not shown.
  const bool have_tables = map_records == expected && fm::read_summary(*file, tables);
  std::vector<std::uint8_t> bytes;
  const bool complete = have_tables && file->read_record(bytes, 0) == fm::RecordStatus::end;
  file->close();

  d.kind_text = "regrouping file of arcuat (SREGA.P)";
  add_parameters(d, kSregaParameters, p);
  Fields f(d);
  add_mask_and_size(f, p, detector.n);
  f.add("map_records", "sector-map records", map_records,
        std::to_string(map_records) + " of " + std::to_string(expected));
  f.add("sectors", "sectors in use", have_tables ? ordered_json(tables.k) : ordered_json(nullptr),
        have_tables ? std::to_string(tables.k) : "(no sector tables)");
  f.add("complete", "complete", complete,
        complete ? "yes" : "no: the sector map or its tables are missing or damaged");
}

// ---------------------------------------------------------------------------------------
// Text files

std::vector<std::string> text_lines(const std::string& bytes) {
  // Lines of blanks and tabs are dropped, so the callers count and index only lines with content,
  // and trailing empty lines do not disturb them.
  std::vector<std::string> lines;
  basic::ItemReader in(bytes);
  while (!in.at_end()) {
    std::string line = in.read_line();
    if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(std::move(line));
  }
  return lines;
}

// A settings file is one line with at least one quoted item. The number of items is left to
// describe_settings, which can then name a wrong number in its refusal.
bool looks_like_settings(const std::vector<std::string>& lines) {
  return lines.size() == 1 && lines[0].find('"') != std::string::npos;
}

// The number of items is what tells the two programs' files apart: 5 for corrix, 9 for grafel. The
// file's name plays no part.
void describe_settings(std::string_view name, const std::string& line, Description& d) {
  const std::vector<std::string> items = fm::split_settings_line(line);
  Fields f(d);
  if (items.size() == 5) {
    const normalisation::CorrixSettings s = normalisation::settings_from_items(items);
    d.kind_text = "settings file of corrix (corrix.asc)";
    f.add_text("program", "program", "corrix");
    f.add_text("experiment", "experiment", s.experiment);
    f.add_text("prefix", "file prefix", s.prefix);
    f.add_text("volume", "volume", s.volume);
    f.add_text("column_file", "column file written (O/N)", s.e_format);
    f.add_text("spare", "spare field", s.spare);
    return;
  }
  if (items.size() == 9) {
    const plotting::SettingsRead read = plotting::settings_from_items(items);
    const plotting::GrafelSettings& s = read.settings;
    d.kind_text = "settings file of grafel (grafelea.asc)";
    f.add_text("program", "program", "grafel");
    f.add("screen_mode", "screen mode (12 VGA, 3 Hercules)", s.screen_mode,
          std::to_string(s.screen_mode));
    f.add("colour", "colour", s.colour, std::to_string(s.colour));
    f.add_text("card", "graphics card", s.card_name);
    f.add_text("experiment", "experiment", s.experiment);
    f.add_text("prefix", "file prefix", s.prefix);
    f.add_text("volume", "volume", s.volume);
    f.add("spectra", "number of spectra", s.spectra, std::to_string(s.spectra));
    f.add("points_to_suppress", "points skipped at the start", s.points_to_suppress,
          std::to_string(s.points_to_suppress));
    f.add_text("trace", "trace (S symbols, C line)", s.trace);
    return;
  }
  refuse(name, "a settings line of " + std::to_string(items.size()) +
                   " items; corrix.asc holds 5 and grafelea.asc 9");
}

void describe_spectrum(std::string_view name, const std::string& bytes, Description& d) {
  const Spectrum s = read_spectrum_text(name, bytes);
  const bool q = s.abscissa() == Abscissa::q;
  const bool stored = s.origin == SpectrumOrigin::stored;
  // A regrouped spectrum has three possible sources: an angle as abscissa means arcuat, and among
  // those over Q the ring-detector flag separates kopia from rondelb.
  switch (s.origin) {
    case SpectrumOrigin::regrouped:
      d.kind_text = !q                ? "spectrum file (regrouped I(phi): arcuat)"
                    : s.ring_detector ? "spectrum file (ring detector: kopia)"
                                      : "spectrum file (regrouped I(Q): rondelb)";
      break;
    case SpectrumOrigin::result:
      d.kind_text = "spectrum file (result of corrix)";
      break;
    case SpectrumOrigin::stored:
      d.kind_text = "spectrum file (stored by grafel)";
      break;
  }
  Fields f(d);
  f.add_text("spectrum_kind", "written as", origin_name(s.origin));
  // The JSON keeps every header item as text, constants and placeholders included, beside the
  // interpreted values below.
  ordered_json header = ordered_json::array();
  for (const std::string& item : s.items) header.push_back(printable(item));
  d.json["header"] = header;
  // Chooses the header names and the key of item 5, which is a mean radius in an I(phi) file and a
  // prefactor otherwise.
  const bool phi = s.origin == SpectrumOrigin::regrouped && !q;
  const auto names = header_item_names(phi);
  // Items (from 0) that hold no value of the measurement: grafel writes the same constants in
  // every stored file; kopia writes 64, 64 for the centre and 1 for the concentration.
  std::vector<std::size_t> constant, placeholder;
  // Index 5, the sixth item, is left out on purpose. csv_text marks the same set with a condition
  // on the index, so a change here has to be made there too.
  if (stored) constant = {2, 3, 4, 6, 7, 8, 9, 10, 11};
  if (s.ring_detector) {
    placeholder = {8, 9};
    // A result of corrix does not have its concentration marked, so item 12 is shown with its
    // value and unit there.
    if (s.origin != SpectrumOrigin::result) placeholder.push_back(11);
  }
  auto among = [](const std::vector<std::size_t>& set, std::size_t i) {
    return std::find(set.begin(), set.end(), i) != set.end();
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string text = printable(s.items[i]);
    // A marked item gets its remark in place of the unit, since a unit would make it look like a
    // measured quantity.
    if (among(constant, i)) {
      text += " (constant of grafel)";
    } else if (among(placeholder, i)) {
      text += " (placeholder of kopia)";
    } else if (*names[i].unit) {
      text += std::string(" ") + names[i].unit;
    }
    f.line("item " + std::to_string(i + 1) + ", " + names[i].label, text);
  }
  // Marked items become null, so a program reading the JSON cannot take a constant for a
  // measurement. The spelling in the file remains available under "header".
  auto value = [&](std::size_t item, const std::optional<float>& v) {
    return among(constant, item) || among(placeholder, item) ? ordered_json(nullptr)
                                                             : json_float(v);
  };
  d.json["monitor"] = value(2, s.monitor);
  d.json["time"] = value(3, s.time);
  d.json[phi ? "mean_radius" : "prefactor"] = value(4, s.item5);
  d.json["distance"] = value(6, s.distance);
  d.json["wavelength"] = value(7, s.wavelength);
  d.json["x0"] = value(8, s.x0);
  d.json["y0"] = value(9, s.y0);
  d.json["ring_width"] = value(10, s.ring_width);
  d.json["concentration"] = value(11, s.concentration);
  // The items (counted from 1) whose values are not the measurement's.
  ordered_json not_measured = ordered_json::array();
  // Indices become item numbers by adding 1: a stored file yields 3, 4, 5, 7, 8, 9, 10, 11 and 12.
  for (std::size_t i : constant) not_measured.push_back(i + 1);
  for (std::size_t i : placeholder) not_measured.push_back(i + 1);
  d.json["not_measured_items"] = not_measured;
  const std::string x_name = s.origin == SpectrumOrigin::stored ? "X" : q ? "Q" : "phi";
  const std::string x_unit = s.origin == SpectrumOrigin::stored ? "" : q ? " 1/A" : " degree";
  f.add("points", "points", s.points, std::to_string(s.points));
  f.add_text("x", "x is", x_name);
  if (s.points > 0) {
    // The extremes are searched for, so x need not be sorted. The test above protects the
    // dereference, which is undefined for an empty range.
    const auto [lo, hi] = std::minmax_element(s.x.begin(), s.x.end());
    f.add("x_min", "x from", json_float(*lo), float_text(*lo) + x_unit);
    f.add("x_max", "x to", json_float(*hi), float_text(*hi) + x_unit);
  } else {
    f.add("x_min", "x from", nullptr, "(no point)");
    f.add("x_max", "x to", nullptr, "(no point)");
  }
}

// Tries the whole reading and reports through why what stopped it. recognise keeps that reason and
// uses it only if no other text kind fits and the first line looks like a ring run's header.
bool looks_like_ring_run(const std::string& bytes, std::string& why) {
  try {
    basic::ItemReader in(bytes);
    const fm::RingRunReading reading = fm::read_ring_run(in);
    const fm::RingRunFault& fault = reading.fault;
    const std::string where =
        "count line " + std::to_string(fault.line) + ", column " + std::to_string(fault.column);
    switch (fault.kind) {
      case fm::RingRunFault::Kind::none:
        return true;
      case fm::RingRunFault::Kind::count_line_short:
        why = "kopia cannot read its counts (" + where + ": the line is too short)";
        break;
      case fm::RingRunFault::Kind::count_not_numeric:
        why = "kopia cannot read its counts (" + where + ": \"" + fault.window +
              "\" is not a number)";
        break;
    }
  } catch (const pf::IoError&) {
    why = "the file ends before its ten header items and four lines of counts";
  }
  return false;
}

void describe_ring_run(std::string_view name, const std::string& bytes, Description& d) {
  basic::ItemReader in(bytes);
  // The reading's fault is not looked at again; this function must be called only for bytes that
  // looks_like_ring_run has accepted.
  const fm::RingRun raw = fm::read_ring_run(in).run;  // recognised whole before
  ring_conversion::RunValues values;
  // Readable counts do not yet mean usable header values. A rejection by the conversion's own
  // header check becomes a refusal with its English text.
  try {
    values = ring_conversion::interpret_header(raw);
  } catch (const ring_conversion::RunRejected& e) {
    refuse(name, "a ring-detector run that kopia refuses: " + e.english());
  }
  d.kind_text = "ring-detector run (kopia)";
  Fields f(d);
  // Header items are numbered H1 to H10 from index 0. Distance and wavelength are shown as the
  // numbers the conversion interprets; the other items appear as they are spelt.
  f.add_text("run", "run number (H1)", raw.header[0]);
  f.add_text("title", "title (H2)", raw.header[1]);
  f.add_text("monitor", "monitor count (H3)", raw.header[2]);
  f.add_text("time", "counting time (H4)", raw.header[3]);
  f.add_text("h5", "item 5 of the spectrum header (H5)", raw.header[4]);
  f.add_text("h6", "H6 (not used)", raw.header[5]);
  f.add_text("date", "date and time (H7)", raw.header[6]);
  f.add("distance", "sample-to-detector distance (H8)", json_float(values.distance),
        with_unit(values.distance, "m"));
  f.add("wavelength", "wavelength (H9)", json_float(values.wavelength),
        with_unit(values.wavelength, "A"));
  f.add_text("h10", "H10 (not used)", raw.header[9]);
  ordered_json counts = ordered_json::array();
  // Summed in double so that adding the 32 floats loses less to rounding; the text rounds once, at
  // the end.
  double total = 0;
  for (float c : raw.counts) {
    counts.push_back(json_float(c));
    total += c;
  }
  f.add("counts", "counts C(1) ... C(32)", counts,
        "32 counts, " + float_text(static_cast<float>(total)) + " in all");
  f.add("rings", "rings converted", ring_conversion::kRings,
        std::to_string(ring_conversion::kRings) + " (C(2) ... C(31))");
}

// Each line must hold exactly three numbers: two end in an IoError and a fourth leaves the reader
// short of its end. A file without lines is turned down, which gives describe_columns at least one
// row.
bool looks_like_columns(const std::vector<std::string>& lines) {
  if (lines.empty()) return false;
  for (const std::string& line : lines) {
    try {
      basic::ItemReader in(line);
      for (int k = 0; k < 3; ++k) {
        // describe_columns casts to float, so a number beyond the range of single precision
        // disqualifies the file.
        if (!normalisation::fits_single(in.read_number())) return false;
      }
      if (!in.at_end()) return false;
    } catch (const pf::IoError&) {
      return false;
    }
  }
  return true;
}

// Expects lines that looks_like_columns has accepted: the numbers are read without a handler, and
// minmax_element needs at least one row. Only the first number of each line, Q, is kept.
void describe_columns(const std::vector<std::string>& lines, Description& d) {
  std::vector<float> q;
  for (const std::string& line : lines) {
    basic::ItemReader in(line);
    q.push_back(static_cast<float>(in.read_number()));
  }
  d.kind_text = "column file of corrix (Q, I, error; no header)";
  Fields f(d);
  f.add("rows", "rows", q.size(), std::to_string(q.size()));
  const auto [lo, hi] = std::minmax_element(q.begin(), q.end());
  f.add("q_min", "Q from", json_float(*lo), float_text(*lo) + " 1/A");
  f.add("q_max", "Q to", json_float(*hi), float_text(*hi) + " 1/A");
}

// ---------------------------------------------------------------------------------------
// The files of sans itself

constexpr std::string_view kHdf5Signature("\x89HDF\r\n\x1a\n", 8);
// The hex escape ends at the P, which is not a hex digit. The length 8 is the number of bytes that
// companion_kind compares.
constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

// The text after leading blanks and an XML declaration or comments, for telling XML kinds.
std::string_view xml_body(std::string_view text) {
  // Returns a view into the given text, which must outlive it. For an <?xml?> declaration, a line
  // break and <svg>, the first '>' is at 6, the search resumes at 7 and the view begins at 8 with
  // <svg>. A text with nothing after its declarations gives an empty view.
  std::size_t at = 0;
  while (true) {
    at = text.find_first_not_of(" \t\r\n", at);
    if (at == std::string_view::npos) return {};
    if (text.substr(at, 2) == "<?" || text.substr(at, 4) == "<!--") {
      const std::size_t end = text.find('>', at);
      if (end == std::string_view::npos) return {};
      at = end + 1;
      continue;
    }
    return text.substr(at);
  }
}

// Counts occurrences that do not overlap, as each search resumes behind the last match. The
// pattern must not be empty, or the search would not advance.
std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size())) {
    ++n;
  }
  return n;
}

// The value of the attribute `name` in the first element `tag` of an XML text ("" if none).
std::string xml_attribute(std::string_view text, std::string_view tag, std::string_view name) {
  const std::size_t start = text.find("<" + std::string(tag));
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find('>', start);
  const std::string_view element = text.substr(start, end - start);
  // The leading blank keeps a name from matching the end of a longer one: "width" does not match
  // stroke-width. Values must be in double quotes.
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = element.find(key);
  if (at == std::string_view::npos) return {};
  const std::size_t value = at + key.size();
  return std::string(element.substr(value, element.find('"', value) - value));
}

// Accepts a table with any of the five known keys and no other. A missing key is not a reason to
// turn it down here, so that instrument_from_table can later name what is wrong with the file.
std::optional<toml::table> instrument_table(const std::string& bytes) {
  try {
    toml::table table = toml::parse(bytes);
    // A text of nothing but comments and blank lines is valid TOML with no keys, and must not pass
    // for an instrument file.
    if (table.empty()) return std::nullopt;
    for (auto&& [key, node] : table) {
      const std::string_view k = key.str();
      if (k != "wavelength_spread" && k != "source_aperture" && k != "sample_aperture" &&
          k != "collimation_length" && k != "detector_resolution") {
        return std::nullopt;
      }
    }
    return table;
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

// Looks at the bytes alone, fixed beginnings first. Parsing as TOML comes last because it has no
// signature to go by. Short files need no length check, since substr shortens its count to what is
// there.
std::optional<FileKind> companion_kind(const std::string& bytes) {
  const std::string_view b(bytes);
  if (b.substr(0, 8) == kHdf5Signature) return FileKind::nxcansas;
  if (b.substr(0, 8) == kPngSignature) return FileKind::png;
  if (b.substr(0, 5) == "%PDF-") return FileKind::pdf;
  // These 16 characters are the beginning of the first line that csv_text writes; the two must
  // stay in step or exports will no longer be recognised.
  if (b.substr(0, 16) == "# sans export of") return FileKind::csv;
  const std::string_view body = xml_body(b);
  if (body.substr(0, 8) == "<SASroot") return FileKind::cansas_xml;
  if (body.substr(0, 4) == "<svg") return FileKind::svg;
  if (is_text(bytes) && instrument_table(bytes)) return FileKind::instrument;
  return std::nullopt;
}

void describe_companion(std::string_view name, FileKind kind, const std::string& bytes,
                        Description& d) {
  Fields f(d);
  const std::string_view b(bytes);
  f.add("bytes", "size", bytes.size(), std::to_string(bytes.size()) + " bytes");
  switch (kind) {
    case FileKind::nxcansas: {
      // Told from the bytes alone: the HDF5 library is not given a file it did not write to
      // parse (a damaged image could take it anywhere). The strings of the file's definition
      // and of its resolution are stored as they are spelt.
      const bool nxcansas = b.find("NXcanSAS") != std::string_view::npos;
      d.kind_text = nxcansas ? "NXcanSAS file (HDF5; sans export)"
                             : "HDF5 file (a NeXus I(phi) of sans export --phi, or another)";
      f.add("nxcansas", "NXcanSAS", nxcansas, nxcansas ? "yes" : "no");
      const bool qdev = b.find("Qdev") != std::string_view::npos;
      f.add("resolution", "Q resolution (Qdev)", qdev, qdev ? "yes" : "no");
      break;
    }
    case FileKind::cansas_xml: {
      d.kind_text = "canSAS 1D XML file (sans export)";
      f.add_text("version", "version", xml_attribute(b, "SASroot", "version"));
      // The character after the name is part of both patterns, so elements with longer names that
      // start the same way are not counted. An element matches one pattern or the other, not both.
      const std::size_t points = count_of(b, "<Idata>") + count_of(b, "<Idata ");
      f.add("points", "points", points, std::to_string(points));
      const bool qdev = b.find("<Qdev") != std::string_view::npos;
      f.add("resolution", "Q resolution (Qdev)", qdev, qdev ? "yes" : "no");
      break;
    }
    case FileKind::csv: {
      d.kind_text = "CSV export (sans export)";
      std::size_t rows = 0;
      std::string columns;
      for (const std::string& line : text_lines(bytes)) {
        // Of the lines that are not comments, the first holds the column names and each later one
        // is a row, the order in which csv_text writes them.
        if (line.rfind('#', 0) == 0) continue;
        if (columns.empty()) {
          columns = line;
        } else {
          ++rows;
        }
      }
      f.add_text("columns", "columns", columns);
      f.add("rows", "rows", rows, std::to_string(rows));
      break;
    }
    case FileKind::png: {
      d.kind_text = "PNG picture";
      // Width and height are stored at bytes 16 to 19 and 20 to 23, so 24 bytes are needed; a
      // shorter file is described without them.
      if (bytes.size() >= 24) {
        auto be32 = [&](std::size_t at) {
          // The highest byte comes first: 00 00 03 5C is 3 * 256 + 92 = 860. Each char goes
          // through unsigned char, as a negative one would otherwise fill the upper bits with
          // ones.
          return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
                 (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
                 (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
                 static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
        };
        f.add("width", "width", be32(16), std::to_string(be32(16)) + " pixels");
        f.add("height", "height", be32(20), std::to_string(be32(20)) + " pixels");
      }
      break;
    }
    case FileKind::svg:
      d.kind_text = "SVG picture";
      f.add_text("width", "width", xml_attribute(xml_body(b), "svg", "width"));
      f.add_text("height", "height", xml_attribute(xml_body(b), "svg", "height"));
      break;
    case FileKind::pdf:
      d.kind_text = "PDF document";
      break;
    case FileKind::instrument: {
      d.kind_text = "instrument file (TOML; sans export --instrument)";
      try {
        // The dereference relies on companion_kind having already parsed these same bytes
        // successfully. Missing keys or unusable values show up as Refused from
        // instrument_from_table.
        const Instrument in = instrument_from_table(*instrument_table(bytes), name);
        f.add("wavelength_spread", "wavelength spread (FWHM, relative)", in.wavelength_spread,
              float_text(static_cast<float>(in.wavelength_spread)));
        f.add("source_aperture", "source aperture", in.source_aperture,
              float_text(static_cast<float>(in.source_aperture)) + " mm");
        f.add("sample_aperture", "sample aperture", in.sample_aperture,
              float_text(static_cast<float>(in.sample_aperture)) + " mm");
        f.add("collimation_length", "collimation length", in.collimation_length,
              float_text(static_cast<float>(in.collimation_length)) + " m");
        f.add("detector_resolution", "detector resolution (FWHM)", in.detector_resolution,
              float_text(static_cast<float>(in.detector_resolution)) + " mm");
      } catch (const Refused& e) {
        // The message after the file's name: ":LINE: KEY ..." or ": no key ...".
        std::string detail = e.what();
        if (detail.rfind(std::string(name), 0) == 0) detail.erase(0, name.size());
        if (!detail.empty() && detail[0] == ':') detail.erase(0, 1);
        if (!detail.empty() && std::isdigit(static_cast<unsigned char>(detail[0]))) {
          detail = "line " + detail;
        }
        refuse(name, "an instrument file that cannot be used: " + trimmed(detail));
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

// These words are the values of "kind" in the JSON, so programs that read it depend on their
// spelling.
std::string_view kind_name(FileKind kind) {
  switch (kind) {
    case FileKind::raw:
      return "raw";
    case FileKind::mask:
      return "mask";
    case FileKind::sregv:
      return "sregv";
    case FileKind::srega:
      return "srega";
    case FileKind::spectrum:
      return "spectrum";
    case FileKind::column:
      return "column";
    case FileKind::settings:
      return "settings";
    case FileKind::ring_run:
      return "ring-run";
    case FileKind::nxcansas:
      return "nxcansas";
    case FileKind::cansas_xml:
      return "cansas-xml";
    case FileKind::csv:
      return "csv";
    case FileKind::png:
      return "png";
    case FileKind::svg:
      return "svg";
    case FileKind::pdf:
      return "pdf";
    case FileKind::instrument:
      return "instrument";
  }
  return "raw";
}

std::string read_suite_file(std::string_view name) {
  // 16u << 20 is 16 777 216 bytes. The limit is applied before reading, so that a huge file is not
  // loaded into memory just to be refused.
  constexpr std::uintmax_t kLargest = 16u << 20;
  std::error_code ec;
  const std::filesystem::path path = input_path(name);
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  // The calls with an error code do not throw. Missing names, directories and failed queries fall
  // through to read_input, which has to deal with them.
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
    // Reading a pipe or a device could block or go on without end, so these are refused before
    // being opened.
    if (!std::filesystem::is_regular_file(status)) {
      refuse(name, "not a regular file (a device, a pipe or a socket)");
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > kLargest) {
      refuse(name, std::to_string(size) + " bytes: larger than any file of the suite");
    }
  }
  return read_input(name);
}

// The order of the tests is part of the result, since one file can satisfy several: signatures
// come first, then record files, raw runs and the kinds of text. A new kind has to be placed with
// care, before any looser test that would also accept it.
FileKind recognise(std::string_view name, const std::string& bytes) {
  if (bytes.empty()) refuse(name, "the file is empty");
  if (auto kind = companion_kind(bytes)) return *kind;
  std::string record_damage;
  // The marker 0x4B is also the letter K, so an ordinary text can begin with it. A broken framing
  // is therefore only remembered, and the other tests get their turn before it is used as the
  // reason.
  if (static_cast<std::uint8_t>(bytes[0]) == fm::RecordFile::marker) {
    const RecordScan scan = scan_records(name);
    if (auto kind = record_kind(name, scan, record_damage)) return *kind;
    // A framing that reads whole but fits no kind is refused as it is.
    if (scan.damage.empty()) refuse(name, record_damage);
  }
  if (looks_like_raw_run(bytes)) return FileKind::raw;
  if (is_text(bytes)) {
    const std::vector<std::string> lines = text_lines(bytes);
    if (looks_like_settings(lines)) return FileKind::settings;
    if (has_spectrum_header(bytes)) return FileKind::spectrum;
    std::string ring_why;
    if (looks_like_ring_run(bytes, ring_why)) return FileKind::ring_run;
    if (looks_like_columns(lines)) return FileKind::column;
    if (!record_damage.empty()) refuse(name, record_damage);
    if (!lines.empty()) {
      const std::string& first = lines[0];
      // Nine commas separate ten items, the number in a ring run's header. Such a file was most
      // likely meant as one, so the reason noted by looks_like_ring_run says more than the general
      // message.
      if (std::count(first.begin(), first.end(), ',') == 9) {
        refuse(name, "a ring-detector run that cannot be read: " + ring_why);
      }
    }
    refuse(name,
           "not a file of the suite: a text that is neither a settings line, a spectrum header "
           "of 13 items, a ring-detector run nor columns of three numbers");
  }
  // Reached by binary contents: damage found in the record framing explains more than the general
  // refusal below.
  if (!record_damage.empty()) refuse(name, record_damage);
  refuse(name,
         "not a file of the suite: binary content that is neither a record file (mask, SREGV.P, "
         "SREGA.P) nor a raw run");
}

// Recognition and description run on one reading of the file for the kinds that work from bytes;
// the record kinds and raw runs go back to the file by name.
Description describe(std::string_view name) {
  const std::string bytes = read_suite_file(name);
  Description d;
  d.file = std::string(name);
  d.kind = recognise(name, bytes);
  // The JSON object keeps insertion order, so file and kind stand ahead of the fields that the
  // describing function adds.
  d.json["file"] = shown_name(name);
  d.json["kind"] = kind_name(d.kind);
  switch (d.kind) {
    case FileKind::raw:
      describe_raw(name, bytes, d);
      break;
    case FileKind::mask:
      describe_mask(name, scan_records(name), d);
      break;
    case FileKind::sregv:
      describe_sregv(name, d);
      break;
    case FileKind::srega:
      describe_srega(name, d);
      break;
    case FileKind::spectrum:
      describe_spectrum(name, bytes, d);
      break;
    case FileKind::column:
      describe_columns(text_lines(bytes), d);
      break;
    case FileKind::settings:
      // Index 0 exists because looks_like_settings accepted a text of exactly one line.
      describe_settings(name, text_lines(bytes)[0], d);
      break;
    case FileKind::ring_run:
      describe_ring_run(name, bytes, d);
      break;
    case FileKind::nxcansas:
    case FileKind::cansas_xml:
    case FileKind::csv:
    case FileKind::png:
    case FileKind::svg:
    case FileKind::pdf:
    case FileKind::instrument:
      describe_companion(name, d.kind, bytes, d);
      break;
  }
  return d;
}

std::string description_text(const Description& d) {
  // The longest label sets the column of the values: two blanks of indent, the label padded to
  // that width and two more blanks. With a widest label of 10, "run" is followed by 9 blanks.
  std::size_t width = 0;
  for (const InfoLine& line : d.lines) width = std::max(width, line.label.size());
  std::string out = shown_name(d.file) + ": " + d.kind_text + "\n";
  for (const InfoLine& line : d.lines) {
    out += "  " + line.label + std::string(width - line.label.size() + 2, ' ') + line.value + "\n";
  }
  return out;
}

}  // namespace sans::companion
