// The regrouping file SREGV.P of any content, read as rondelb reads it: the parameter record,
// the ring map in step with the counts of a run, the ring tables, the normalisation and the
// spectrum written from them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "raw_run.h"
#include "sans/formats/raw_file.h"
#include "sans/formats/record_file.h"
#include "sans/formats/ring_regrouping_file.h"
#include "sans/formats/spectrum_file.h"
#include "sans/isotropic/regrouping.h"
#include "sans/isotropic/rings.h"

namespace iso = sans::isotropic;
using sans::formats::RecordFile;
using sans::formats::RecordStatus;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sans::fuzz::drives();
  sans::fuzz::put_raw_run_500();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sans::fuzz::put_file("C/DATA/SREGV.P", data, size);
  std::optional<RecordFile> file = RecordFile::open_existing(sans::formats::kRingRegroupingFile);
  if (!file) return 0;
  std::vector<std::uint8_t> bytes;
  if (file->read_record(bytes, sans::formats::kParameterRecordBytes) != RecordStatus::ok) return 0;
  iso::ParameterRecord p = sans::formats::unpack_parameters(bytes);
  (void)sans::formats::mask_name(p);
  const iso::Detector detector = iso::detector_for_mode(iso::param(p, iso::kMode));
  (void)iso::parameter_fault(p, detector);

  sans::formats::RawFile raw;
  sans::formats::RawHeader header;
  sans::formats::CountArea counts;
  const std::string name = sans::formats::FINAM(500, 'C', "ZI");
  if (raw.open(name, header) != sans::formats::RawOpenStatus::opened) __builtin_trap();
  iso::RingSums sums{};
  if (iso::sum_run(*file, raw, detector, header, counts, sums) != iso::SumResult::ok) return 0;
  std::optional<iso::RingTables> tables = iso::read_tables(*file);
  raw.close();
  if (!tables) return 0;
  if (tables->highest < 0 || tables->highest > iso::kRings) __builtin_trap();

  const float monitor = iso::monitor_value(1000, iso::param(p, iso::kPrefactor));
  const iso::RunSpectrum spectrum = iso::normalise(sums, *tables, monitor);
  sans::formats::write_run_spectrum(name, tables->highest, p, tables->mean_q, spectrum.intensity,
                                    spectrum.error, 'C', header);
  std::filesystem::remove(sans::fuzz::drives() / "C/DATA/ZI0500.00");
  return 0;
}
