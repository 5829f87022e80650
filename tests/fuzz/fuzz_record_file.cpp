// Record files: reading arbitrary bytes as a record file (marker, block framing, end marker)
// with record lengths asked by the input, and writing records whose lengths the input chooses
// and reading them back unchanged.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "sans/formats/record_file.h"

using sans::formats::RecordFile;
using sans::formats::RecordStatus;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sans::fuzz::drives();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Byte 0 chooses the lengths asked of the reads; the file is the rest.
  const std::uint8_t asked = data[0];
  sans::fuzz::put_file("C/DATA/FUZZ.REC", data + 1, size - 1);
  int error = 0;
  std::optional<RecordFile> file = RecordFile::open_existing("C:\\DATA\\FUZZ.REC", &error);
  if (!file) {
    if (size > 1 && data[1] == RecordFile::marker) __builtin_trap();  // a marker must open
    return 0;
  }
  std::vector<std::uint8_t> record;
  std::size_t total = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k < 4096; ++k) {
      const std::size_t needed =
          (asked & 1) ? RecordFile::whole_record : static_cast<std::size_t>(asked) * (k % 5);
      const RecordStatus status = file->read_record(record, needed);
      if (status != RecordStatus::ok) break;
      if (needed != RecordFile::whole_record && record.size() != needed) __builtin_trap();
      total += record.size();
      if (total > 2 * size + 1024) __builtin_trap();  // more data out than the file holds
    }
    file->rewind();
  }

  // Round trip: the records written come back byte for byte.
  RecordFile out = RecordFile::create("C:\\DATA\\ROUND.REC");
  std::vector<std::vector<std::uint8_t>> written;
  std::size_t pos = 1;
  while (pos + 1 < size && written.size() < 8) {
    std::size_t length = (std::size_t{data[pos]} * 3) % 600;
    if (length > size - pos - 1) length = size - pos - 1;
    written.emplace_back(data + pos + 1, data + pos + 1 + length);
    out.write_record(written.back());
    pos += 1 + length;
  }
  out.close();
  std::optional<RecordFile> back = RecordFile::open_existing("C:\\DATA\\ROUND.REC");
  if (!back) __builtin_trap();
  for (const auto& expected : written) {
    if (back->read_record(record, RecordFile::whole_record) != RecordStatus::ok) __builtin_trap();
    if (record != expected) __builtin_trap();
  }
  if (back->read_record(record, RecordFile::whole_record) != RecordStatus::end) __builtin_trap();
  return 0;
}
