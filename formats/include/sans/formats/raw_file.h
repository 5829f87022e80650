// Raw detector files: their names, opening, and reading one record at a time.
//
// A raw detector file is a sequence of 256-byte records without framing: record 1 is the
// header (text in its first 127 bytes), records 2 ... 1 + N*N/128 hold 128 counts each, 16 bits
// high byte first, cells in detector order. The header area and the count area are plain
// objects owned by the program and passed to the routines that fill or read them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sans/platform/file.h"

namespace sans::formats {

inline constexpr std::size_t kRawRecordBytes = 256;
inline constexpr std::size_t kRawHeaderChars = 127;
inline constexpr int kCountRecords128 = 128;  // count records of a 128 x 128 detector
inline constexpr int kCountsPerRecord = 128;

// The header area: the header record's characters 1 ... 127 land in chars[0 ... 126];
// chars[127] is never written by the reader. Blank until a header is read.
struct RawHeader {
  std::array<char, 128> chars = blank_chars();

  // Characters first ... last, counted from 1 as in the header layout (1 <= first <= last <= 128).
  std::string_view field(std::size_t first, std::size_t last) const {
    if (first < 1 || last < first || last > chars.size()) {
      throw std::out_of_range("RawHeader::field: columns outside 1 ... 128");
    }
    return std::string_view(chars.data() + first - 1, last - first + 1);
  }

  // The fields that the printer listings of a run show, in their order: run number (1-6),
  // experiment title (7-12), sample name (13-24), counting time (25-30), monitor (31-38) and
  // date (39-48).
  std::array<std::string_view, 6> listing_fields() const {
    return {field(1, 6), field(7, 12), field(13, 24), field(25, 30), field(31, 38), field(39, 48)};
  }

  static constexpr std::array<char, 128> blank_chars() {
    std::array<char, 128> blanks{};
    blanks.fill(' ');
    return blanks;
  }
};

// The count area: the 128 counts of one count record as signed 16-bit words (a count above
// 32767 is stored as a negative word).
struct CountArea {
  std::array<std::int16_t, 128> words{};

  // Count i (from 0) as the unsigned value 0 ... 65535 the file holds.
  std::int32_t count(std::size_t i) const { return static_cast<std::uint16_t>(words.at(i)); }
};

// The 30-character raw file name "C:\DATA\ZI0000.DAT" plus 12 blanks, with `volume` as
// character 1, the first two characters of `prefix` (blank-padded) as characters 9 ... 10 and
// the run number n written with "(I4)" and leading zeros as characters 11 ... 14. A number
// outside 0 ... 9999 does not fit and gives "****".
std::string FINAM(int n, char volume, std::string_view prefix);

// The monitor count of the header (characters 31 ... 38 read with "(I8)"); nullopt when the
// field does not read as an integer. An all-blank field reads as 0.
std::optional<std::int32_t> monitor_count(const RawHeader& header);

// How opening a raw file by name went.
enum class RawOpenStatus {
  opened,      // the file is open and its header read
  missing,     // no file of that name (a file open before stays open)
  not_opened,  // the file exists but could not be opened (a file open before is closed)
};

// The name as the 30-character name variable of the programs: blank-padded or cut.
std::string raw_name_field(std::string_view name);

// One open raw detector file, read by record number. It stays open until close() or until
// the next open() or attach().
class RawFile {
 public:
  // Opens the raw file `name` (taken as its 30-character name field) and reads its header into
  // `header`. A file too short for its header record throws sans::platform::IoError
  // (err::input_past_end).
  RawOpenStatus open(std::string_view name, RawHeader& header);
  // Reads from a file already open: the header into `header`. A file too short for its header
  // record throws sans::platform::IoError (err::input_past_end).
  void attach(sans::platform::File file, RawHeader& header);

  // irec 0: the header record into `header`; irec 1 ... 128: count record irec (file record
  // irec + 1) into `counts`; other values read nothing. A count record that is not wholly in
  // the file leaves `counts` unchanged. A header record that is not wholly in the file throws
  // sans::platform::IoError (err::input_past_end). Throws std::logic_error when no file is open.
  void ziread(int irec, RawHeader& header, CountArea& counts);

  void close();
  bool is_open() const { return file_.is_open(); }

 private:
  // Count records are read ahead in windows of kWindowRecords, all the counts of a 128 x 128
  // run (32 KB), so that they are one request to the system instead of one per record; a
  // record is taken from the window when it lies wholly inside it, and otherwise a new window
  // is read starting at that record. The header record is read alone (arcuat reads nothing
  // else through this reader).
  static constexpr std::size_t kWindowRecords = kCountRecords128;
  // The 256 bytes of record `irec` (from 0), or nullptr when they are not all in the file.
  const unsigned char* record(int irec);

  sans::platform::File file_;
  std::array<unsigned char, kWindowRecords * kRawRecordBytes> window_{};
  std::uint64_t window_offset_ = 0;  // file offset of window_[0]
  std::size_t window_bytes_ = 0;     // bytes of the file held in the window
};

}  // namespace sans::formats
