// fuzz-libraries: sans_plotting sans_platform
//
// Spectrum files of any content, read the way grafel reads them: eleven text items, the
// concentration, the point count (at most 150) and three numbers per point.
//
// The plotting library keeps this reading inside its dialogue, so the target repeats the
// dialogue's sequence of reads over the item reader and builds the same Spectrum.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "sans/platform/errors.h"
#include "sans/platform/item_reader.h"
#include "sans/plotting/spectra.h"

namespace pf = sans::platform;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sans::fuzz::drives();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sans::fuzz::put_file("C/DATA/ZI0500.00", data, size);
  sans::plotting::Spectrum spectrum;
  try {
    pf::ItemReader in = pf::ItemReader::open("C:\\DATA\\ZI0500.00");
    for (int item = 1; item <= 11; ++item) in.read_text();
    spectrum.concentration = in.read_number();
    const double points = in.read_number();
    if (!(points >= 0 && points <= sans::plotting::kMaxPoints)) return 0;
    const int np = static_cast<int>(std::lround(points));
    for (int i = 0; i < np; ++i) {
      const double q = in.read_number();
      const double intensity = in.read_number();
      const double error = in.read_number();
      spectrum.add_point(q, intensity, error);
    }
  } catch (const pf::IoError&) {
    return 0;
  }
  if (spectrum.size() > sans::plotting::kMaxPoints) __builtin_trap();
  return 0;
}
