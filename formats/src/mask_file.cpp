// The mask file module: the in-memory mask, the cell elimination, the cell test, mask file names, and the
// reading, writing and walking of mask files.
#include "sans/formats/mask_file.h"

#include <cmath>
#include <utility>
#include <vector>

#include "sans/formats/record_file.h"
#include "sans/platform/errors.h"
#include "sans/platform/file.h"

namespace sans::formats {

namespace {

int valid_size(int n) {
  return n == 64 ? 64 : 128;
}

// Record r (from 0) of the mask words, each word low byte first.
std::vector<std::uint8_t> record_bytes(std::span<const std::int16_t> words, int r) {
  std::vector<std::uint8_t> out;
  out.reserve(kRecordBytes);
  for (int i = 0; i < kWordsPerRecord; ++i) {
    put_i16(out, words[static_cast<std::size_t>(r * kWordsPerRecord + i)]);
  }
  return out;
}

void unpack_record(const std::vector<std::uint8_t>& bytes,
                   std::span<std::int16_t, kWordsPerRecord> words) {
  for (int i = 0; i < kWordsPerRecord; ++i) {
    words[static_cast<std::size_t>(i)] = get_i16(bytes, static_cast<std::size_t>(2 * i));
  }
}

// Whether the file holds the mask of the other detector size, told by its length: read with
// the records of this size it would give a quarter of a mask, or run past its end.
bool other_detector_size(std::string_view file_name, int n) {
  try {
    const std::uint64_t length = platform::File::open_read(file_name).size();
    return length == mask_file_length(valid_size(n) == 64 ? 128 : 64);
  } catch (const platform::IoError&) {
    return false;  // the open that follows reports it
  }
}

}  // namespace

std::uint64_t mask_file_length(int n) {
  // The marker, per record of 512 bytes four full blocks of 128 bytes each framed by its
  // length byte and its trailing length byte, and the end marker.
  constexpr std::uint64_t framed_record =
      (kRecordBytes / RecordFile::block_size) * (RecordFile::block_size + 2);
  return 1 + static_cast<std::uint64_t>(record_count(valid_size(n))) * framed_record + 1;
}

CellAddress cell_address(int nw, int x, int y) {
  const int b = x % 8;
  const int k = static_cast<int>(std::trunc(static_cast<float>(x) / 8.0f)) + y * nw + 1;
  return {k, b};
}

Mask::Mask(int n) : n_(valid_size(n)) {}

void Mask::reset(int n) {
  n_ = valid_size(n);
  words_.fill(0);
}

std::int16_t Mask::word(int k) const {
  if (k < 1 || k > word_count()) return 0;
  return words_[static_cast<std::size_t>(k - 1)];
}

void Mask::set_word(int k, std::int16_t value) {
  if (k < 1 || k > word_count()) return;
  words_[static_cast<std::size_t>(k - 1)] = value;
}

bool Mask::is_good(int x, int y) const {
  if (x < 0 || y < 0 || x >= n_ || y >= n_) return false;
  const CellAddress a = cell_address(words_per_row(), x, y);
  const std::int16_t entry = kBitTable[static_cast<std::size_t>(a.bit)];
  return (word(a.word) & entry) != entry;
}

int Mask::eliminate(int x, int y) {
  return eliminate_cell_bit(words(), words_per_row(), x, y);
}

int eliminate_cell_bit(std::span<std::int16_t> mask, int nw, int x, int y) {
  const CellAddress a = cell_address(nw, x, y);
  // A negative column has no bit (2^b with b < 0 is 0 in integer arithmetic), and a word
  // outside the mask cannot be touched: both are refused.
  const bool addressable = x >= 0 && a.word >= 1 && static_cast<std::size_t>(a.word) <= mask.size();
  if (addressable) {
    std::int16_t& slot = mask[static_cast<std::size_t>(a.word - 1)];
    const int p = 1 << a.bit;
    const int entry = slot;
    int w = entry;
    if (w < p) {
      slot = static_cast<std::int16_t>(entry + p);
      return 0;
    }
    for (int j = 7; j >= 0; --j) {
      const int q = 1 << j;
      if (w >= q) {
        if (q == p) return 0;  // already eliminated
        w -= q;
        if (w < p) {
          slot = static_cast<std::int16_t>(entry + p);
          return 0;
        }
      }
    }
  }
  return 1;
}

std::string mask_file_name(char volume, std::string_view name) {
  std::string full = "C:\\DATA\\00000000";
  full[0] = volume == ' ' ? 'C' : volume;
  for (std::size_t i = 0; i < 8; ++i) full[8 + i] = i < name.size() ? name[i] : ' ';
  return full;
}

MaskFileStatus read_mask_file(std::string_view file_name, Mask& mask) {
  auto file = RecordFile::open_existing(file_name);
  if (!file) return MaskFileStatus::not_opened;
  if (other_detector_size(file_name, mask.size())) return MaskFileStatus::read_error;
  return read_mask_records(*file, mask);
}

MaskFileStatus read_mask_records(RecordFile& file, Mask& mask) {
  std::vector<std::uint8_t> bytes;
  MaskFileStatus result = MaskFileStatus::ok;
  for (int r = 0; r < mask.record_count(); ++r) {
    if (file.read_record(bytes, kRecordBytes) != RecordStatus::ok) {
      result = MaskFileStatus::read_error;
      break;
    }
    unpack_record(bytes, std::span<std::int16_t, kWordsPerRecord>(mask.words().subspan(
                             static_cast<std::size_t>(r * kWordsPerRecord), kWordsPerRecord)));
  }
  file.close();
  return result;
}

bool write_mask_file(std::string_view file_name, const Mask& mask, MaskWriteMode mode,
                     int* error_number) {
  if (error_number != nullptr) *error_number = 0;
  try {
    // A new mask file never replaces an existing one: the name is taken exclusively. Either
    // way the content appears under the name only when it is complete.
    RecordFile records = mode == MaskWriteMode::replace ? RecordFile::create(file_name)
                                                        : RecordFile::create_new(file_name);
    for (int r = 0; r < mask.record_count(); ++r)
      records.write_record(record_bytes(mask.words(), r));
    records.close();
    return true;
  } catch (const platform::IoError& error) {
    if (error_number != nullptr) *error_number = error.number();
    return false;
  }
}

struct MaskWalker::FileState {
  RecordFile file;
  std::vector<std::uint8_t> bytes;
};

MaskWalker::MaskWalker(int n) : n_(valid_size(n)) {}

MaskWalker::MaskWalker(int n, std::unique_ptr<FileState> file)
    : n_(valid_size(n)), file_(std::move(file)) {}

MaskWalker::MaskWalker(MaskWalker&&) noexcept = default;
MaskWalker& MaskWalker::operator=(MaskWalker&&) noexcept = default;
MaskWalker::~MaskWalker() = default;

std::optional<MaskWalker> MaskWalker::open(std::string_view file_name, int n) {
  auto file = RecordFile::open_existing(file_name);
  if (!file) return std::nullopt;
  MaskWalker walker(n, std::make_unique<FileState>(FileState{std::move(*file), {}}));
  // A mask of the other detector size gives no bit: the walk fails at its first cell.
  if (other_detector_size(file_name, n)) walker.failed_ = true;
  return walker;
}

bool MaskWalker::next_bit(bool& bad) {
  if (failed_ || cell_ >= n_ * n_) return false;
  if (!file_) {
    bad = false;
    ++cell_;
    return true;
  }
  const int in_record = cell_ % kCellsPerRecord;
  if (in_record == 0) {
    if (!file_->file.is_open() ||
        file_->file.read_record(file_->bytes, kRecordBytes) != RecordStatus::ok) {
      failed_ = true;
      return false;
    }
    unpack_record(file_->bytes, record_);
    ++records_read_;
  }
  const std::int16_t word = record_[static_cast<std::size_t>(in_record / 8)];
  const std::int16_t entry = kBitTable[static_cast<std::size_t>(in_record % 8)];
  bad = (word & entry) == entry;
  ++cell_;
  return true;
}

void MaskWalker::close() {
  if (file_ && file_->file.is_open()) file_->file.close();
}

}  // namespace sans::formats
