// fuzz-libraries: sans_normalisation sans_plotting sans_platform
//
// Spectrum files of any content, read the way corrix and grafel read them.
//
// corrix: its reader (13 header items, the point count, three numbers per point), then the
// file added to a category and normalised as the program does.
//
// grafel: eleven text items, the concentration, the point count (at most 150) and three
// numbers per point. The plotting library keeps this reading inside its dialogue, so the
// target repeats the dialogue's sequence of reads over the item reader and builds the same
// Spectrum.
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz_support.h"
#include "sans/normalisation/computation.h"
#include "sans/platform/errors.h"
#include "sans/platform/item_reader.h"
#include "sans/plotting/spectra.h"

namespace pf = sans::platform;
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
    pf::ItemReader in = pf::ItemReader::open("C:\\DATA\\ZI0500.00");
    for (int item = 1; item <= 11; ++item) in.read_text();
    spectrum.concentration = in.read_number();
    const double points = in.read_number();
    if (!(points >= 0 && points <= sans::plotting::kMaxPoints)) return;
    const int np = static_cast<int>(std::lround(points));
    for (int i = 0; i < np; ++i) {
      const double q = in.read_number();
      const double intensity = in.read_number();
      const double error = in.read_number();
      spectrum.add_point(q, intensity, error);
    }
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
