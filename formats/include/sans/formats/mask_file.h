// The mask of the bad detector cells, and the mask files that store it.
//
// A mask describes an N x N detector (N = 128 or 64) with N*N/8 signed 16-bit words. Each word
// holds 8 consecutive cells of one row in its low byte: bit b (value 2^b) is the cell in column
// 8*j + b of the group. A set bit marks an eliminated (bad) cell. Words are numbered from 1:
// cell (x, y) lives in word y*NW + x/8 + 1 with NW = N/8 words per row.
//
// A mask file is a record file of NREC = (N*N/8)/256 records of 256 words (512 bytes, each word
// low byte first): 8 records for N = 128, 2 for N = 64. The file does not record N; the reader
// decides from its own setting how many records to read, and refuses a file whose length is
// that of a mask of the other size (4162 bytes for N = 128, 1042 for N = 64).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sans/formats/record_file.h"

namespace sans::formats {

inline constexpr int kMaxWords = 2048;        // N = 128
inline constexpr int kWordsPerRecord = 256;   // one mask record
inline constexpr int kRecordBytes = 512;      // 256 words of 2 bytes
inline constexpr int kCellsPerRecord = 2048;  // 256 words of 8 cells

// The eight bit values, entry j (from 0) being the value of bit j.
inline constexpr std::array<std::int16_t, 8> kBitTable = {1, 2, 4, 8, 16, 32, 64, 128};

// Words per row (N/8), words in all (N*N/8) and records of a mask file (N*N/8/256).
constexpr int words_per_row(int n) {
  return n / 8;
}
constexpr int word_count(int n) {
  return n * n / 8;
}
constexpr int record_count(int n) {
  return word_count(n) / kWordsPerRecord;
}

// The length in bytes of the mask file of an N x N detector.
std::uint64_t mask_file_length(int n);

// Where cell (x, y) is described: word number (from 1) and bit number 0 ... 7.
struct CellAddress {
  int word = 0;
  int bit = 0;
};
// Cell (x, y), 0 <= x, y < N, of a mask with `nw` words per row.
CellAddress cell_address(int nw, int x, int y);

// The in-memory mask. All cells good when created.
class Mask {
 public:
  // `n` is 128 or 64 (any other value counts as 128).
  explicit Mask(int n = 128);

  int size() const { return n_; }
  int words_per_row() const { return formats::words_per_row(n_); }
  int word_count() const { return formats::word_count(n_); }
  int record_count() const { return formats::record_count(n_); }

  // All cells good again, for a detector of `n` cells per side.
  void reset(int n);

  // Word k (from 1); 0 outside 1 ... word_count().
  std::int16_t word(int k) const;
  // Stores word k (from 1); ignored outside 1 ... word_count().
  void set_word(int k, std::int16_t value);
  // The words 1 ... word_count() (index 0 is word 1).
  std::span<std::int16_t> words() {
    return {words_.data(), static_cast<std::size_t>(word_count())};
  }
  std::span<const std::int16_t> words() const {
    return {words_.data(), static_cast<std::size_t>(word_count())};
  }

  // The cell test: good when word k AND bit-table entry b differs from that entry. Cells
  // outside the detector count as bad.
  bool is_good(int x, int y) const;
  bool is_bad(int x, int y) const { return !is_good(x, y); }

  // Eliminates cell (x, y) (eliminate_cell_bit on this mask); returns its status.
  int eliminate(int x, int y);

 private:
  int n_;
  std::array<std::int16_t, kMaxWords> words_{};
};

// Eliminates cell (x, y): sets its bit in word k, leaving an already set bit alone. Returns the
// status 0, or 1 when the bit cannot be set (x negative, or a cell outside the words of
// `mask`); the mask is then unchanged. `nw` is the number of words per row.
int eliminate_cell_bit(std::span<std::int16_t> mask, int nw, int x, int y);

// The 16-character mask file name "V:\DATA\nnnnnnnn": the volume letter (a blank gives "C") and
// the first 8 characters of `name`, a shorter name completed with blanks.
std::string mask_file_name(char volume, std::string_view name);

enum class MaskFileStatus {
  ok,
  not_opened,  // missing, or not a record file (first byte other than 0x4B)
  read_error,  // a record failed, was shorter than 512 bytes, or the file ended before NREC
};

// Reads the NREC records of `mask.size()` into the mask words in order. On read_error the words
// read before the failure are in the mask, the rest is unchanged. A file of the length of the
// other size's mask is a read_error before anything is read.
MaskFileStatus read_mask_file(std::string_view file_name, Mask& mask);
// The same from a record file already open (read from its first record); the file is closed.
MaskFileStatus read_mask_records(formats::RecordFile& file, Mask& mask);

enum class MaskWriteMode {
  create_new,  // the file must not exist yet (it is never overwritten)
  replace,     // an existing mask file is replaced
};

// Writes the NREC records of the mask. The file appears (or replaces the old one) only when
// every record has been written; returns false when that fails, leaving no partial file.
// A name already in use with create_new also returns false, even one taken by another program
// while the mask was written. `error_number` (when given) receives the I/O layer's error
// number of the failure (err::file_already_exists for a name in use), 0 on success.
bool write_mask_file(std::string_view file_name, const Mask& mask, MaskWriteMode mode,
                     int* error_number = nullptr);

// Walks the cells of an N x N detector in detector order (row after row, inside a row by
// increasing column) and gives the mask bit of each, holding one mask record at a time: the
// next record is read when the 256 words of the current one are used up and another cell
// follows, so the walk reads exactly NREC records.
class MaskWalker {
 public:
  // A walk without a mask file: every cell is good.
  explicit MaskWalker(int n);
  // Opens the mask file for a walk of an N x N detector; nullopt when it cannot be opened
  // (missing, or not a record file). Nothing is read yet. A file of the length of the other
  // size's mask opens, but its walk fails at the first cell.
  static std::optional<MaskWalker> open(std::string_view file_name, int n);

  MaskWalker(MaskWalker&&) noexcept;
  MaskWalker& operator=(MaskWalker&&) noexcept;
  ~MaskWalker();

  // The bit of the next cell into `bad` (true for an eliminated cell). Returns false when the
  // mask record it needs cannot be read (read error, record shorter than 512 bytes, end of the
  // file) or when every cell has been walked; `bad` is then left alone and every later call
  // fails too.
  bool next_bit(bool& bad);

  bool has_file() const { return file_ != nullptr; }
  bool failed() const { return failed_; }
  int records_read() const { return records_read_; }
  int cells_walked() const { return cell_; }

  // Closes the mask file (if any). Idempotent.
  void close();

 private:
  struct FileState;
  MaskWalker(int n, std::unique_ptr<FileState> file);

  int n_;
  std::unique_ptr<FileState> file_;
  std::array<std::int16_t, kWordsPerRecord> record_{};
  int cell_ = 0;  // cells walked so far
  int records_read_ = 0;
  bool failed_ = false;
};

}  // namespace sans::formats
