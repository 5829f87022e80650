#include "sans/formats/raw_file.h"

#include <array>
#include <stdexcept>
#include <utility>

#include "sans/platform/drives.h"
#include "sans/platform/errors.h"
#include "sans/runtime/fortran/record_templates.h"

namespace sans::formats {

using runtime::fortran::read_internal;
using runtime::fortran::ReadStatus;
using runtime::fortran::write_internal;

namespace {

constexpr std::size_t kNameLength = 30;

}  // namespace

std::string raw_name_field(std::string_view name) {
  std::string field(name.substr(0, kNameLength));
  field.resize(kNameLength, ' ');
  return field;
}

std::string FINAM(int n, char volume, std::string_view prefix) {
  std::string name = "C:\\DATA\\ZI0000.DAT            ";
  name[0] = volume;
  // A negative number would lose its sign to the leading zeros below and name another run's
  // file, so it is treated as not fitting, like a number above 9999.
  std::string field = n < 0 ? std::string("****") : write_internal(4, "(I4)", {n});
  if (n >= 0) {
    if (n < 10) field.replace(0, 3, "000");
    if (n < 100) field.replace(0, 2, "00");
    if (n < 1000) field.replace(0, 1, "0");
  }
  name.replace(10, 4, field);
  name[8] = prefix.size() > 0 ? prefix[0] : ' ';
  name[9] = prefix.size() > 1 ? prefix[1] : ' ';
  return name;
}

std::optional<std::int32_t> monitor_count(const RawHeader& header) {
  std::int32_t monitor = 0;
  if (read_internal(header.field(31, 38), "(I8)", {&monitor}) != ReadStatus::ok) {
    return std::nullopt;
  }
  return monitor;
}

RawOpenStatus RawFile::open(std::string_view name, RawHeader& header) {
  const std::string field = raw_name_field(name);
  if (!sans::platform::file_exists(field)) return RawOpenStatus::missing;
  close();
  sans::platform::File file;
  try {
    file = sans::platform::File::open_read(field);
  } catch (const sans::platform::IoError&) {
    return RawOpenStatus::not_opened;
  }
  attach(std::move(file), header);
  return RawOpenStatus::opened;
}

void RawFile::attach(sans::platform::File file, RawHeader& header) {
  close();
  file_ = std::move(file);
  window_bytes_ = 0;
  CountArea unused;
  ziread(0, header, unused);
}

const unsigned char* RawFile::record(int irec) {
  const std::uint64_t offset = static_cast<std::uint64_t>(irec) * kRawRecordBytes;
  const auto inside = [&] {
    return offset >= window_offset_ && offset - window_offset_ + kRawRecordBytes <= window_bytes_;
  };
  if (!inside()) {
    window_offset_ = offset;
    const std::size_t wanted = irec == 0 ? kRawRecordBytes : window_.size();
    window_bytes_ = file_.read_at(offset, window_.data(), wanted);
    if (!inside()) return nullptr;
  }
  return window_.data() + (offset - window_offset_);
}

void RawFile::ziread(int irec, RawHeader& header, CountArea& counts) {
  if (!file_.is_open()) throw std::logic_error("ziread: no raw detector file is open");
  if (irec < 0 || irec > kCountRecords128) return;
  const unsigned char* bytes = record(irec);
  if (irec == 0) {
    if (bytes == nullptr) {
      throw sans::platform::IoError(sans::platform::err::input_past_end, file_.dos_name());
    }
    for (std::size_t i = 0; i < kRawHeaderChars; ++i) {
      header.chars[i] = static_cast<char>(bytes[i]);
    }
    return;
  }
  // A count record past the end of the file is not an error: the area keeps the counts of
  // the previous record.
  if (bytes == nullptr) return;
  // Every pair of bytes, high byte first, becomes one word. The pairs are gathered in a local
  // array first so that the compiler can turn the byte swap into vector instructions.
  std::array<std::uint16_t, kCountsPerRecord> words;
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = static_cast<std::uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    counts.words[i] = static_cast<std::int16_t>(words[i]);
  }
}

void RawFile::close() {
  file_.close();
  window_bytes_ = 0;
}

}  // namespace sans::formats
