// Record files: the binary sequential files of the suite (mask files, the regrouping parameter
// files).
//
// Layout: the marker byte 0x4B, then the logical records in the order written, then the end
// marker 0x82 when the file was last written. A record is a chain of blocks "L, L data bytes,
// L": L = 0x81 is a full block of 128 bytes followed by more, L = 0 ... 0x80 the last block of
// the record with L bytes. A record whose length is a multiple of 128 ends with an L = 0x80
// block, never an empty one; an empty record is the single block 0x00 0x00.
//
// Records are read from the file as they are needed, through a small window, and written
// through a small buffer: a program holds one record at a time, never the whole file. Written
// content goes beside the file and is put in place atomically at close(); a RecordFile
// destroyed without close() discards what it wrote. Numbers inside records are little-endian
// (the put_/get_ helpers below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sans/platform/file.h"

namespace sans::formats {

enum class RecordStatus { ok, error, end };

class RecordFile {
 public:
  static constexpr std::uint8_t marker = 0x4B;
  static constexpr std::uint8_t end_marker = 0x82;
  static constexpr std::uint8_t continued = 0x81;
  static constexpr std::size_t block_size = 128;
  // error_number of open_existing() for a file whose first byte is not the marker.
  static constexpr int wrong_marker = -1;
  // `needed` of read_record() that takes the whole record, whatever its length.
  static constexpr std::size_t whole_record = static_cast<std::size_t>(-1);

  // A new file, or one that replaces an existing file at close(). Throws
  // sans::platform::IoError when the name cannot be created (bad name, missing path, ...).
  static RecordFile create(std::string_view dos_name);
  // A new file that must not exist yet: an existing file gives IoError
  // err::file_already_exists at once, a name taken by another program meanwhile gives it at
  // close(); the content appears under the name, exclusively and whole, at close().
  static RecordFile create_new(std::string_view dos_name);
  // An existing record file, positioned at its first record. nullopt when it cannot be read
  // (error_number receives the platform's error number, e.g. 53 for a missing file) or when
  // its first byte is not the marker (error_number = wrong_marker).
  static std::optional<RecordFile> open_existing(std::string_view dos_name,
                                                 int* error_number = nullptr);
  // The same over a file already open for reading (the companion command opens Linux paths).
  static std::optional<RecordFile> open_existing(sans::platform::File source,
                                                 int* error_number = nullptr);

  RecordFile(RecordFile&& other) noexcept;
  RecordFile& operator=(RecordFile&& other) noexcept;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile() = default;

  // Writes one record at the current position; the records after it are dropped.
  void write_record(std::span<const std::uint8_t> data);
  // Reads the next record into `out`: its first `needed` bytes (the rest of the record is
  // skipped), or all of it with whole_record. error: the record is shorter than `needed`, or
  // its framing is damaged (length byte above 0x82, mismatched trailing length byte, end of
  // the file inside a record); after damaged framing every later read gives end. end: the end
  // marker or the physical end of the file where a record should start.
  RecordStatus read_record(std::vector<std::uint8_t>& out, std::size_t needed);
  // Back to the first record. After a write the end marker is put first (the file ends there)
  // and the written content is put in place, to be read again.
  void rewind();
  // Puts the content in place when it was changed (with the end marker when the last
  // operation was a write) and closes. Throws sans::platform::IoError when writing fails.
  void close();

  bool is_open() const { return open_; }
  const std::string& dos_name() const { return dos_name_; }

 private:
  RecordFile() = default;
  static RecordFile start_new(std::string_view dos_name, sans::platform::File writer);
  // The byte at `offset` of the file being read; false past its end.
  bool byte_at(std::uint64_t offset, std::uint8_t& value);
  // Copies `count` bytes at `offset` of the file being read into `out`.
  bool bytes_at(std::uint64_t offset, std::uint8_t* out, std::size_t count);
  void start_writing();
  void append(const std::uint8_t* data, std::size_t count);
  void flush_pending();
  void finish_writing();

  std::string dos_name_;
  sans::platform::File source_;  // the file as it stands on disk, while reading
  std::uint64_t source_size_ = 0;
  sans::platform::File writer_;  // the new content, put in place at close()
  bool writing_ = false;
  std::uint64_t position_ = 1;  // offset of the next record
  bool last_write_ = false;
  bool open_ = true;
  std::vector<std::uint8_t> window_;  // bytes of the file being read, from window_offset_
  std::uint64_t window_offset_ = 0;
  std::vector<std::uint8_t> pending_;  // written bytes not yet handed to writer_
};

// Little-endian packing: put_ appends to `out`.
void put_i16(std::vector<std::uint8_t>& out, std::int16_t value);
void put_i32(std::vector<std::uint8_t>& out, std::int32_t value);
void put_f32(std::vector<std::uint8_t>& out, float value);
// get_ reads at `offset`; throws std::out_of_range when the bytes are not all there. They are
// inline because whole records of 512 entries are unpacked with them cell by cell.
[[noreturn]] void throw_past_record();
inline std::uint32_t get_le_bytes(std::span<const std::uint8_t> in, std::size_t offset,
                                  std::size_t count) {
  if (offset > in.size() || in.size() - offset < count) throw_past_record();
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < count; ++i) bits |= std::uint32_t{in[offset + i]} << (8 * i);
  return bits;
}
inline std::int16_t get_i16(std::span<const std::uint8_t> in, std::size_t offset) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(get_le_bytes(in, offset, 2)));
}
inline std::int32_t get_i32(std::span<const std::uint8_t> in, std::size_t offset) {
  return static_cast<std::int32_t>(get_le_bytes(in, offset, 4));
}
inline float get_f32(std::span<const std::uint8_t> in, std::size_t offset) {
  const std::uint32_t bits = get_le_bytes(in, offset, 4);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace sans::formats
