#include "sans/common/record_file.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "sans/platform/errors.h"

namespace sans::common {

using sans::platform::File;
using sans::platform::IoError;

RecordFile::RecordFile(std::string dos_name, std::vector<std::uint8_t> data, bool last_write,
                       bool dirty)
    : dos_name_(std::move(dos_name)),
      data_(std::move(data)),
      last_write_(last_write),
      dirty_(dirty) {}

RecordFile::RecordFile(RecordFile&& other) noexcept
    : dos_name_(std::move(other.dos_name_)),
      writer_(std::move(other.writer_)),
      data_(std::move(other.data_)),
      position_(other.position_),
      last_write_(other.last_write_),
      dirty_(other.dirty_),
      open_(other.open_) {
  other.open_ = false;
  other.dirty_ = false;
}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this != &other) {
    dos_name_ = std::move(other.dos_name_);
    writer_ = std::move(other.writer_);
    data_ = std::move(other.data_);
    position_ = other.position_;
    last_write_ = other.last_write_;
    dirty_ = other.dirty_;
    open_ = other.open_;
    other.open_ = false;
    other.dirty_ = false;
  }
  return *this;
}

RecordFile RecordFile::create(std::string_view dos_name) {
  // The new content's place is taken at once, so a bad name fails here and not at close().
  RecordFile file(std::string(dos_name), {marker}, true, true);
  file.writer_ = File::replace(dos_name);
  return file;
}

std::optional<RecordFile> RecordFile::open_existing(std::string_view dos_name, int* error_number) {
  std::vector<std::uint8_t> data;
  try {
    File in = File::open_read(dos_name);
    std::uint8_t buffer[65536];
    while (std::size_t n = in.read(buffer, sizeof buffer))
      data.insert(data.end(), buffer, buffer + n);
    in.close();
  } catch (const IoError& error) {
    if (error_number != nullptr) *error_number = error.number();
    return std::nullopt;
  }
  if (data.empty() || data.front() != marker) {
    if (error_number != nullptr) *error_number = wrong_marker;
    return std::nullopt;
  }
  if (error_number != nullptr) *error_number = 0;
  return RecordFile(std::string(dos_name), std::move(data), false, false);
}

void RecordFile::write_record(std::span<const std::uint8_t> data) {
  if (!open_) throw std::logic_error("fichier d'enregistrements ferme : " + dos_name_);
  data_.resize(position_);  // the records after the current position are dropped
  std::size_t offset = 0;
  while (data.size() - offset > block_size) {
    data_.push_back(continued);
    data_.insert(data_.end(), data.begin() + static_cast<std::ptrdiff_t>(offset),
                 data.begin() + static_cast<std::ptrdiff_t>(offset + block_size));
    data_.push_back(continued);
    offset += block_size;
  }
  auto last = static_cast<std::uint8_t>(data.size() - offset);
  data_.push_back(last);
  data_.insert(data_.end(), data.begin() + static_cast<std::ptrdiff_t>(offset), data.end());
  data_.push_back(last);
  position_ = data_.size();
  last_write_ = true;
  dirty_ = true;
}

RecordStatus RecordFile::read_record(std::vector<std::uint8_t>& out, std::size_t needed) {
  if (!open_) throw std::logic_error("fichier d'enregistrements ferme : " + dos_name_);
  last_write_ = false;
  if (position_ >= data_.size() || data_[position_] == end_marker) return RecordStatus::end;
  // First the framing of the whole record is checked and its length found, then its data
  // bytes are copied block by block into `out` (whose storage is reused from read to read).
  std::size_t length_total = 0;
  std::size_t p = position_;
  while (true) {
    std::uint8_t length = data_[p];
    if (length > continued) {
      // A length byte above the end marker, or the end marker inside a record.
      position_ = data_.size();
      return RecordStatus::error;
    }
    std::size_t count = length == continued ? block_size : length;
    if (data_.size() - p < count + 2 || data_[p + 1 + count] != length) {
      position_ = data_.size();
      return RecordStatus::error;
    }
    length_total += count;
    p += count + 2;
    if (length != continued) break;
    if (p >= data_.size()) {
      position_ = data_.size();
      return RecordStatus::error;
    }
  }
  const std::size_t start = position_;
  position_ = p;
  if (needed != whole_record && length_total < needed) return RecordStatus::error;
  const std::size_t wanted = needed == whole_record ? length_total : needed;
  out.resize(wanted);
  std::size_t copied = 0;
  for (std::size_t q = start; copied < wanted;) {
    const std::size_t count = data_[q] == continued ? block_size : data_[q];
    const std::size_t take = std::min(count, wanted - copied);
    std::memcpy(out.data() + copied, data_.data() + q + 1, take);
    copied += take;
    q += count + 2;
  }
  return RecordStatus::ok;
}

void RecordFile::put_end_marker_after_write() {
  if (!last_write_) return;
  data_.resize(position_);
  data_.push_back(end_marker);
  last_write_ = false;
}

void RecordFile::rewind() {
  if (!open_) throw std::logic_error("fichier d'enregistrements ferme : " + dos_name_);
  put_end_marker_after_write();
  position_ = 1;
}

void RecordFile::close() {
  if (!open_) return;
  open_ = false;
  put_end_marker_after_write();
  if (!dirty_) return;
  dirty_ = false;
  if (!writer_.is_open()) writer_ = File::replace(dos_name_);
  writer_.write(data_.data(), data_.size());
  writer_.commit();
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

void throw_past_record() { throw std::out_of_range("lecture au-dela de l'enregistrement"); }

}  // namespace sans::common
