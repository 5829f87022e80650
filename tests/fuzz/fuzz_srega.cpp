// The regrouping file SREGA.P of any content, read as arcuat reads it: the parameter record,
// the sector map in step with the counts of a run (through the block reader), the summary
// tables, the sector intensities and the spectrum written from them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "raw_run.h"
#include "sans/anisotropic/sectors.h"
#include "sans/formats/block_reader.h"
#include "sans/formats/raw_file.h"
#include "sans/formats/record_file.h"
#include "sans/formats/sector_regrouping_file.h"
#include "sans/formats/spectrum_file.h"

namespace an = sans::anisotropic;
using sans::formats::RecordFile;
using sans::formats::RecordStatus;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sans::fuzz::drives();
  sans::fuzz::put_raw_run_500();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sans::fuzz::put_file("C/DATA/SREGA.P", data, size);
  std::optional<RecordFile> file = RecordFile::open_existing(sans::formats::kSectorRegroupingFile);
  if (!file) return 0;
  an::Parameters p{};
  if (sans::formats::read_parameters(*file, p) != RecordStatus::ok) return 0;
  (void)sans::formats::mask_name(p);
  const an::Geometry geometry = an::derive_geometry(p);
  if (geometry.detector.n != 64 && geometry.detector.n != 128) __builtin_trap();

  const std::string name = sans::formats::FINAM(500, 'C', "ZI");
  const std::string marked = sans::formats::NUMREG(name);
  const an::RunSums sums = an::sum_run(
      geometry,
      [&marked](int first, int count, std::span<std::uint32_t> buffer) {
        return sans::formats::LECBLK('C', marked, first, count, buffer);
      },
      [&file](std::span<std::int16_t> record) {
        return sans::formats::read_map_record(*file, record);
      });
  if (sums.status != an::RunStatus::ok) return 0;
  an::SectorTables tables;
  if (!sans::formats::read_summary(*file, tables)) return 0;
  if (tables.k < 0 || tables.k > an::kMaxSectors) __builtin_trap();

  const float m = an::monitor_value(1000, an::P(p, 11));
  std::array<float, an::kWriterValues> writer = an::writer_parameters(p, "TITR", m);
  const an::SectorSpectrum spectrum = an::sector_intensities(tables, sums.s, m);
  sans::formats::RawHeader header;
  sans::formats::write_run_spectrum(name, static_cast<std::int32_t>(spectrum.phi.size()), writer,
                                    spectrum.phi, spectrum.intensity, spectrum.error, 'C', header);
  std::filesystem::remove(sans::fuzz::drives() / "C/DATA/ZI0500.00");
  return 0;
}
