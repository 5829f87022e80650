// Mask files of any content: read_mask_file for both detector sizes and a MaskWalker over
// every cell, as the regrouping programs walk it.
#include <cstdint>

#include "fuzz_support.h"
#include "sans/formats/mask_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sans::fuzz::drives();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sans::fuzz::put_file("C/DATA/FUZZMASK", data, size);
  const std::string name = sans::formats::mask_file_name('C', "FUZZMASK");
  for (int n : {64, 128}) {
    sans::formats::Mask mask(n);
    (void)sans::formats::read_mask_file(name, mask);
    int bad = 0;
    for (int y = -1; y <= n; ++y)
      for (int x = -1; x <= n; ++x) bad += mask.is_bad(x, y) ? 1 : 0;
    if (bad < 4 * n + 4) __builtin_trap();  // the cells around the detector count as bad

    std::optional<sans::formats::MaskWalker> walker = sans::formats::MaskWalker::open(name, n);
    if (!walker) continue;
    bool cell_bad = false;
    int cells = 0;
    while (walker->next_bit(cell_bad)) {
      if (++cells > n * n) __builtin_trap();
    }
    if (!walker->failed() && cells != n * n) __builtin_trap();
    walker->close();
  }
  return 0;
}
