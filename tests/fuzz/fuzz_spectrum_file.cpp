// Spectrum files of any content, read the way corrix and grafel read them.
//
// corrix: its reader (13 header items, the point count, three numbers per point), then the
// file added to a category and normalised as the program does.
//
// grafel: the same reader, unchecked, with grafel's limit (150 points), and the points
// added to a Spectrum as its dialogue adds them.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz_support.h"
#include "sans/formats/spectrum_file.h"
#include "sans/normalisation/computation.h"
#include "sans/platform/errors.h"
#include "sans/plotting/spectra.h"
#include "sans/runtime/basic/item_reader.h"

namespace pf = sans::platform;
namespace basic = sans::runtime::basic;
namespace norm = sans::normalisation;

namespace {

void read_as_corrix() {
  try {
    const norm::SpectrumFile file = norm::read_spectrum_file("C:\\DATA\\ZI0500.00");
    if (file.points < 0 || file.points > norm::kMaxPoints) __builtin_trap();
    if (file.q.size() != static_cast<std::size_t>(file.points) || file.y.size() != file.q.size() ||
        file.error.size() != file.q.size()) {
      __builtin_trap();
    }
    norm::Category cadmium, sample;
    cadmium.add(file, "0500.00");
    sample.add(file, "0500.00");
    norm::normalise_cadmium(cadmium);
    norm::normalise(sample, cadmium, 0.5f, 2.0f);
  } catch (const pf::IoError&) {
  }
}

void read_as_grafel() {
  sans::plotting::Spectrum spectrum;
  try {
    basic::ItemReader in = basic::ItemReader::open("C:\\DATA\\ZI0500.00");
    const sans::formats::SpectrumData data =
        sans::formats::read_spectrum(in, sans::plotting::kSpectrumReading);
    if (data.points < 0 || data.points > sans::plotting::kMaxPoints) __builtin_trap();
    for (int i = 0; i < data.points; ++i) spectrum.add_point(data.x[i], data.y[i], data.error[i]);
  } catch (const pf::IoError&) {
    return;
  }
  if (spectrum.size() > sans::plotting::kMaxPoints) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sans::fuzz::drives();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sans::fuzz::put_file("C/DATA/ZI0500.00", data, size);
  read_as_corrix();
  read_as_grafel();
  return 0;
}
