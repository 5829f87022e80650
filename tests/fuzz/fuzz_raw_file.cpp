// Raw detector files of any content and length: opening and ziread (header, every count
// record, records past the end), the monitor field, and arcuat's block reader LECBLK over
// the same file.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "sans/formats/block_reader.h"
#include "sans/formats/raw_file.h"
#include "sans/platform/errors.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sans::fuzz::drives();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sans::fuzz::put_file("C/DATA/ZI0500.DAT", data, size);
  const std::string name = sans::formats::FINAM(500, 'C', "ZI");

  sans::formats::RawFile raw;
  sans::formats::RawHeader header;
  sans::formats::CountArea counts;
  try {
    if (raw.open(name, header) != sans::formats::RawOpenStatus::opened) {
      __builtin_trap();  // the file is there
    }
    for (int irec = 0; irec <= 130; ++irec) raw.ziread(irec, header, counts);
    (void)sans::formats::monitor_count(header);
  } catch (const sans::platform::IoError&) {
    if (size >= sans::formats::kRawRecordBytes) __builtin_trap();  // only a short header throws
  }
  raw.close();

  // The block reader: both halves of a 128 x 128 run, and a buffer too small.
  const std::string marked = sans::formats::NUMREG(name);
  std::vector<std::uint32_t> buffer(8192);
  const int first = sans::formats::LECBLK('C', marked, 1, 64, buffer);
  const int second = sans::formats::LECBLK('C', marked, 65, 64, buffer);
  const int small = sans::formats::LECBLK('C', marked, 1, 70, buffer);
  for (int status : {first, second, small}) {
    if (status < 1 || status > 5) __builtin_trap();
  }
  if (size >= 129 * 256 && (first != 1 || second != 1)) __builtin_trap();
  for (std::uint32_t c : buffer) {
    if (c > 65535) __builtin_trap();
  }
  return 0;
}
