// The anisotropic regrouping: the sector map (computed once per parameter set), and regrouping
// one run in sectors: the counts read in two blocks by the block reader, summed sector by
// sector through the map, turned into intensities and errors.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "sans/anisotropic/sectors.h"
#include "sans/formats/block_reader.h"
#include "sans/formats/mask_file.h"

namespace {

namespace an = sans::anisotropic;

// The annulus 10 ... 20 cm around the middle of the detector, all angles, sectors of 10
// degrees; 5 m, 6 A.
an::Parameters parameters(int n) {
  an::Parameters p{};
  an::P(p, 1) = 0.0f;
  an::P(p, 2) = 360.0f;
  an::P(p, 3) = 10.0f;
  an::P(p, 4) = 15.0f;
  an::P(p, 5) = 10.0f;
  an::P(p, 6) = 32.0f;
  an::P(p, 7) = 32.0f;
  an::P(p, 8) = n == 128 ? 16.0f : 4.0f;
  an::P(p, 9) = 5.0f;
  an::P(p, 10) = 6.0f;
  an::P(p, 11) = 1.0f;
  an::P(p, 12) = 0.5f;
  an::set_mask_name(p, "*AUCUN* ");
  return p;
}

struct SectorFixture {
  an::Parameters p;
  an::Geometry g;
  an::SectorTables tables;
  std::vector<std::vector<std::int16_t>> map;  // the map records, as the parameter file holds them

  explicit SectorFixture(int n) : p(parameters(n)), g(an::derive_geometry(p)) {
    sans::formats::MaskWalker no_mask(g.detector.n);
    an::compute_sector_map(
        p, g, no_mask,
        [this](std::span<const std::int16_t> record) {
          map.emplace_back(record.begin(), record.end());
        },
        tables);
  }
};

// Computing the sector map and the four per-sector tables (arg: N).
void BM_SectorMap(benchmark::State& state) {
  const an::Parameters p = parameters(static_cast<int>(state.range(0)));
  const an::Geometry g = an::derive_geometry(p);
  for (auto _ : state) {
    sans::formats::MaskWalker no_mask(g.detector.n);
    an::SectorTables tables;
    std::int64_t checksum = 0;
    auto status = an::compute_sector_map(
        p, g, no_mask,
        [&checksum](std::span<const std::int16_t> record) {
          for (auto entry : record) checksum += entry;
        },
        tables);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(checksum);
  }
  state.SetItemsProcessed(state.iterations() * g.detector.cells());
}
BENCHMARK(BM_SectorMap)->Arg(64)->Arg(128)->ArgName("N")->Unit(benchmark::kMicrosecond);

// Regrouping one run in sectors as arcuat does it after its header: LECBLK reads the counts
// (two blocks of N/2 records for N = 128), the map records come in order (from memory here),
// then the intensities and errors of sectors 1 ... K.
void BM_RegroupSectors(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const SectorFixture f(n);
  const std::string marked = sans::formats::NUMREG(sans::bench::write_raw_run(n, 800 + n));
  const float monitor = an::monitor_value(100000, 1.0f);
  for (auto _ : state) {
    std::size_t next_map = 0;
    an::RunSums sums = an::sum_run(
        f.g,
        [&marked](int first, int count, std::span<std::uint32_t> buffer) {
          return sans::formats::LECBLK('C', marked, first, count, buffer);
        },
        [&](std::span<std::int16_t> record) {
          if (next_map >= f.map.size()) return false;
          const auto& stored = f.map[next_map++];
          std::copy(stored.begin(), stored.end(), record.begin());
          return true;
        });
    if (sums.status != an::RunStatus::ok) {
      state.SkipWithError("run not regrouped");
      break;
    }
    auto spectrum = an::sector_intensities(f.tables, sums.s, monitor);
    benchmark::DoNotOptimize(spectrum);
  }
  state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_RegroupSectors)->Arg(64)->Arg(128)->ArgName("N")->Unit(benchmark::kMicrosecond);

}  // namespace
