// kopia's ring-detector runs of any content: the ten header items and the four count lines,
// the header numbers, the ring spectrum and the spectrum file text made from them.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "sans/platform/errors.h"
#include "sans/ring_conversion/ring_run.h"
#include "sans/runtime/basic/item_reader.h"

namespace rc = sans::ring_conversion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sans::runtime::basic::ItemReader in(std::string(reinterpret_cast<const char*>(data), size),
                                      "E:\\DATA\\LA0512");
  try {
    const rc::RawRun raw = rc::read_raw_run(in);
    const rc::RunValues values = rc::interpret_header(raw);
    if (values.run_text.size() != 4 || values.date_field.size() != rc::kDateFieldLength) {
      __builtin_trap();
    }
    const rc::RingSpectrum spectrum = rc::compute_rings(values, raw.counts);
    const std::string text =
        rc::spectrum_file_text(rc::spectrum_name(values.run_text, 0), raw, values, spectrum);
    // One header line and 30 point lines, each ended by CR LF: a run whose copied header texts
    // hold a line end is refused, so none can break the header line.
    std::size_t lines = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
      lines += text[i] == '\r' && text[i + 1] == '\n';
    if (lines != 31) __builtin_trap();
  } catch (const rc::RunRejected&) {
  } catch (const sans::platform::IoError&) {
  }
  return 0;
}
