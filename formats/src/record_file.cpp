#include "sans/formats/record_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "sans/platform/errors.h"

namespace sans::formats {

using sans::platform::File;
using sans::platform::IoError;

namespace {
constexpr std::size_t kWindow = 16384;  // bytes read from the file at a time
constexpr std::size_t kPending = 4096;  // bytes written to the file at a time
}  // namespace

RecordFile::RecordFile(RecordFile&& other) noexcept
    : dos_name_(std::move(other.dos_name_)),
      source_(std::move(other.source_)),
      source_size_(other.source_size_),
      writer_(std::move(other.writer_)),
      writing_(other.writing_),
      position_(other.position_),
      last_write_(other.last_write_),
      open_(other.open_),
      window_(std::move(other.window_)),
      window_offset_(other.window_offset_),
      pending_(std::move(other.pending_)) {
  other.open_ = false;
  other.writing_ = false;
}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this != &other) {
    dos_name_ = std::move(other.dos_name_);
    source_ = std::move(other.source_);
    source_size_ = other.source_size_;
    writer_ = std::move(other.writer_);
    writing_ = other.writing_;
    position_ = other.position_;
    last_write_ = other.last_write_;
    open_ = other.open_;
    window_ = std::move(other.window_);
    window_offset_ = other.window_offset_;
    pending_ = std::move(other.pending_);
    other.open_ = false;
    other.writing_ = false;
  }
  return *this;
}

// A file being written from its marker byte on; `writer` holds the new content's place, so a
// bad name fails here and not at close().
RecordFile RecordFile::start_new(std::string_view dos_name, File writer) {
  RecordFile file;
  file.dos_name_ = std::string(dos_name);
  file.writer_ = std::move(writer);
  file.writing_ = true;
  file.last_write_ = true;
  file.position_ = 0;
  file.append(&marker, 1);
  return file;
}

RecordFile RecordFile::create(std::string_view dos_name) {
  return start_new(dos_name, File::replace(dos_name));
}

RecordFile RecordFile::create_new(std::string_view dos_name) {
  return start_new(dos_name, File::create_new(dos_name));
}

std::optional<RecordFile> RecordFile::open_existing(std::string_view dos_name, int* error_number) {
  File source;
  try {
    source = File::open_read(dos_name);
  } catch (const IoError& error) {
    if (error_number != nullptr) *error_number = error.number();
    return std::nullopt;
  }
  return open_existing(std::move(source), error_number);
}

std::optional<RecordFile> RecordFile::open_existing(File source, int* error_number) {
  RecordFile file;
  file.dos_name_ = source.dos_name();
  std::uint8_t first = 0;
  try {
    file.source_ = std::move(source);
    file.source_size_ = file.source_.size();
    if (!file.byte_at(0, first)) first = 0;
  } catch (const IoError& error) {
    if (error_number != nullptr) *error_number = error.number();
    return std::nullopt;
  }
  if (first != marker) {
    if (error_number != nullptr) *error_number = wrong_marker;
    return std::nullopt;
  }
  if (error_number != nullptr) *error_number = 0;
  return file;
}

bool RecordFile::byte_at(std::uint64_t offset, std::uint8_t& value) {
  return bytes_at(offset, &value, 1);
}

bool RecordFile::bytes_at(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
  if (offset > source_size_ || source_size_ - offset < count) return false;
  while (count > 0) {
    if (offset < window_offset_ || offset >= window_offset_ + window_.size()) {
      window_.resize(kWindow);
      window_offset_ = offset;
      window_.resize(source_.read_at(offset, window_.data(), kWindow));
      if (window_.empty()) return false;  // the file shrank under us
    }
    const std::size_t at = static_cast<std::size_t>(offset - window_offset_);
    const std::size_t take = std::min(count, window_.size() - at);
    std::memcpy(out, window_.data() + at, take);
    out += take;
    offset += take;
    count -= take;
  }
  return true;
}

void RecordFile::append(const std::uint8_t* data, std::size_t count) {
  pending_.insert(pending_.end(), data, data + count);
  position_ = writing_ ? position_ + count : position_;
  if (pending_.size() >= kPending) flush_pending();
}

void RecordFile::flush_pending() {
  if (pending_.empty()) return;
  writer_.write(pending_.data(), pending_.size());
  pending_.clear();
}

// The first write after reading: the new content is the records before the current position,
// copied from the file, followed by what is written now.
void RecordFile::start_writing() {
  writer_ = File::replace(dos_name_);
  std::uint8_t chunk[kWindow];
  for (std::uint64_t offset = 0; offset < position_;) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, position_ - offset));
    if (!bytes_at(offset, chunk, count))
      throw IoError(sans::platform::err::disk_media_error, dos_name_);
    writer_.write(chunk, count);
    offset += count;
  }
  source_.close();
  window_.clear();
  writing_ = true;
}

void RecordFile::write_record(std::span<const std::uint8_t> data) {
  if (!open_) throw std::logic_error("fichier d'enregistrements ferme : " + dos_name_);
  if (!writing_) start_writing();
  std::size_t offset = 0;
  while (data.size() - offset > block_size) {
    append(&continued, 1);
    append(data.data() + offset, block_size);
    append(&continued, 1);
    offset += block_size;
  }
  const auto last = static_cast<std::uint8_t>(data.size() - offset);
  append(&last, 1);
  append(data.data() + offset, data.size() - offset);
  append(&last, 1);
  last_write_ = true;
}

RecordStatus RecordFile::read_record(std::vector<std::uint8_t>& out, std::size_t needed) {
  if (!open_) throw std::logic_error("fichier d'enregistrements ferme : " + dos_name_);
  last_write_ = false;
  // While writing, the position is the end of what was written: nothing follows it.
  if (writing_) return RecordStatus::end;
  std::uint8_t length = 0;
  if (!byte_at(position_, length) || length == end_marker) return RecordStatus::end;
  // Most records lie wholly in the bytes of the file already read: their blocks are then
  // walked and copied straight from there. A record that runs past those bytes, or whose
  // framing is damaged, takes the general way below, through the file byte by byte.
  {
    const std::uint64_t limit =
        std::min<std::uint64_t>(window_offset_ + window_.size(), source_size_);
    std::uint64_t p = position_;
    std::size_t total = 0;
    bool whole = false;
    while (p >= window_offset_ && p < limit) {
      const std::uint8_t block_length = window_[p - window_offset_];
      if (block_length > continued) break;
      const std::size_t count = block_length == continued ? block_size : block_length;
      if (limit - p < count + 2 || window_[p + 1 + count - window_offset_] != block_length) break;
      total += count;
      p += count + 2;
      if (block_length != continued) {
        whole = true;
        break;
      }
    }
    if (whole) {
      const std::size_t wanted = needed == whole_record ? total : std::min(total, needed);
      out.resize(wanted);
      std::size_t copied = 0;
      for (std::uint64_t q = position_; copied < wanted;) {
        const std::uint8_t block_length = window_[q - window_offset_];
        const std::size_t count = block_length == continued ? block_size : block_length;
        const std::size_t take = std::min(count, wanted - copied);
        std::memcpy(out.data() + copied, window_.data() + (q + 1 - window_offset_), take);
        copied += take;
        q += count + 2;
      }
      position_ = p;
      return needed != whole_record && total < needed ? RecordStatus::error : RecordStatus::ok;
    }
  }
  const std::size_t wanted_limit = needed;
  out.clear();
  std::size_t length_total = 0;
  std::uint64_t p = position_;
  while (true) {
    if (!byte_at(p, length) || length > continued) {
      // A length byte above the end marker, the end marker inside a record, or the end of
      // the file inside a record: the framing is damaged and nothing more can be read.
      position_ = source_size_;
      return RecordStatus::error;
    }
    const std::size_t count = length == continued ? block_size : length;
    std::uint8_t trailing = 0;
    if (!byte_at(p + 1 + count, trailing) || trailing != length) {
      position_ = source_size_;
      return RecordStatus::error;
    }
    if (wanted_limit == whole_record || out.size() < wanted_limit) {
      const std::size_t take =
          wanted_limit == whole_record ? count : std::min(count, wanted_limit - out.size());
      const std::size_t at = out.size();
      out.resize(at + take);
      if (!bytes_at(p + 1, out.data() + at, take)) {
        position_ = source_size_;
        return RecordStatus::error;
      }
    }
    length_total += count;
    p += count + 2;
    if (length != continued) break;
  }
  position_ = p;
  if (needed != whole_record && length_total < needed) return RecordStatus::error;
  return RecordStatus::ok;
}

// Ends a file being written: the end marker when the last operation was a write, and the
// content put in place under the file's name.
void RecordFile::finish_writing() {
  if (last_write_) append(&end_marker, 1);
  last_write_ = false;
  flush_pending();
  writer_.commit();
  writing_ = false;
}

void RecordFile::rewind() {
  if (!open_) throw std::logic_error("fichier d'enregistrements ferme : " + dos_name_);
  if (writing_) {
    finish_writing();
    source_ = File::open_read(dos_name_);
    source_size_ = source_.size();
    window_.clear();
  }
  position_ = 1;
}

void RecordFile::close() {
  if (!open_) return;
  open_ = false;
  if (writing_) {
    finish_writing();
  } else {
    source_.close();
  }
}

void put_i16(std::vector<std::uint8_t>& out, std::int16_t value) {
  auto bits = static_cast<std::uint16_t>(value);
  out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
  out.push_back(static_cast<std::uint8_t>(bits >> 8));
}

void put_i32(std::vector<std::uint8_t>& out, std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((bits >> (8 * i)) & 0xFF));
}

void put_f32(std::vector<std::uint8_t>& out, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  put_i32(out, static_cast<std::int32_t>(bits));
}

void throw_past_record() {
  throw std::out_of_range("lecture au-dela de l'enregistrement");
}

}  // namespace sans::formats
