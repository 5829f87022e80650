// A file of any content through `sans info` and `sans export`: its kind told from the content,
// its description (text and JSON), and for a spectrum the three exports. A damaged file must
// be refused with its reason (Refused); any other exception, a crash or a hang is a finding.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "sans/companion/cli.h"
#include "sans/companion/describe.h"
#include "sans/companion/export_formats.h"
#include "sans/companion/files.h"
#include "sans/companion/spectra.h"

namespace sc = sans::companion;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sans::fuzz::drives();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sans::fuzz::put_file("C/DATA/INPUT", data, size);
  const std::string name = (sans::fuzz::drives() / "C" / "DATA" / "INPUT").string();
  try {
    const sc::Description d = sc::describe(name);
    (void)sc::description_text(d);
    (void)d.json.dump();
    if (d.kind != sc::FileKind::spectrum) return 0;
    sc::Spectrum s = sc::read_spectrum_text(name, sc::read_input(name));
    const bool phi = s.abscissa() != sc::Abscissa::q;
    const sc::ExportModel m = sc::export_model(name, std::move(s), phi);
    (void)sc::csv_text(m);
    (void)sc::nxcansas_bytes(m);
    if (!phi) (void)sc::cansas_xml(m);
  } catch (const sc::Refused&) {
  }
  return 0;
}
