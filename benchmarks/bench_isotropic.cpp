// The isotropic regrouping: the ring map (computed once per parameter set), and the two
// per-run steps, summing the counts of a raw file ring by ring and normalising the sums.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "sans/file_dialogue/file_dialogue.h"
#include "sans/formats/mask_file.h"
#include "sans/formats/raw_file.h"
#include "sans/formats/record_file.h"
#include "sans/formats/ring_regrouping_file.h"
#include "sans/isotropic/regrouping.h"
#include "sans/isotropic/rings.h"
#include "sans/platform/file.h"

namespace {

using sans::isotropic::ParameterRecord;

// Beam centre in the middle of a 64 cm detector at 5 m, 6 A; ring width one cell. The tilted
// set turns the detector by 20 degrees and moves the nearest point to x = 10 cm.
ParameterRecord parameters(int n, bool tilted) {
  ParameterRecord p{};
  p[0] = tilted ? 20.0f : 0.0f;
  p[1] = tilted ? 10.0f : 32.0f;
  p[2] = 32.0f;
  p[3] = n == 128 ? 0.5f : 1.0f;
  p[4] = 5.0f;
  p[5] = 6.0f;
  p[6] = 1.0f;
  p[7] = 0.5f;
  p[8] = n == 128 ? 16.0f : 4.0f;
  sans::formats::set_mask_name(p, sans::formats::kNoMask);
  return p;
}

// Computing the ring map and the ring tables of every cell (args: N, tilted).
void BM_RingMap(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const ParameterRecord p = parameters(n, state.range(1) != 0);
  const auto detector = sans::isotropic::detector_for_mode(p[8]);
  const auto geometry = sans::isotropic::ring_geometry(p, detector);
  for (auto _ : state) {
    sans::isotropic::RingMapBuilder builder(geometry);
    std::int64_t checksum = 0;
    for (int cell = 0; cell < detector.cells(); ++cell) checksum += builder.add_cell(false);
    auto tables = builder.finish();
    benchmark::DoNotOptimize(checksum);
    benchmark::DoNotOptimize(tables);
  }
  state.SetItemsProcessed(state.iterations() * detector.cells());
}
BENCHMARK(BM_RingMap)
    ->ArgsProduct({{64, 128}, {0, 1}})
    ->ArgNames({"N", "tilted"})
    ->Unit(benchmark::kMicrosecond);

// The same, written as the regrouping file (parameter record, ring map, tables) in memory.
void BM_RingMapFile(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const ParameterRecord p = parameters(n, state.range(1) != 0);
  const auto detector = sans::isotropic::detector_for_mode(p[8]);
  sans::bench::drives();
  for (auto _ : state) {
    auto out = sans::formats::RecordFile::create(sans::formats::kRingRegroupingFile);
    sans::formats::MaskWalker no_mask(detector.n);
    sans::isotropic::RingTables tables;
    auto result = sans::isotropic::write_ring_map(p, detector, no_mask, out, tables);
    benchmark::DoNotOptimize(result);
    // Not closed: the file is discarded, the disk is not part of this figure.
  }
}
BENCHMARK(BM_RingMapFile)
    ->ArgsProduct({{64, 128}, {0, 1}})
    ->ArgNames({"N", "tilted"})
    ->Unit(benchmark::kMicrosecond);

// A regrouping file on disk and one raw run for the per-run benchmarks.
struct RunFixture {
  int n;
  sans::isotropic::Detector detector;
  std::string raw_name;
  sans::isotropic::RingTables tables;

  explicit RunFixture(int size) : n(size) {
    const ParameterRecord p = parameters(n, false);
    detector = sans::isotropic::detector_for_mode(p[8]);
    raw_name = sans::bench::write_raw_run(n, 900 + n);
    auto out = sans::formats::RecordFile::create(sans::formats::kRingRegroupingFile);
    sans::formats::MaskWalker no_mask(detector.n);
    sans::isotropic::write_ring_map(p, detector, no_mask, out, tables);
    out.close();
  }
};

const RunFixture& run_fixture(int n) {
  static RunFixture f64(64);
  static RunFixture f128(128);
  // Both share C:\DATA\SREGV.P: rewrite the one asked for when the size changes.
  static int current = 128;
  if (current != n) {
    const ParameterRecord p = parameters(n, false);
    auto out = sans::formats::RecordFile::create(sans::formats::kRingRegroupingFile);
    const auto& f = n == 64 ? f64 : f128;
    sans::formats::MaskWalker no_mask(f.detector.n);
    sans::isotropic::RingTables tables;
    sans::isotropic::write_ring_map(p, f.detector, no_mask, out, tables);
    out.close();
    current = n;
  }
  return n == 64 ? f64 : f128;
}

// Opening the raw file and reading its 33 KB (129 records of 256 bytes) at once: the floor the
// summing is compared with.
void BM_ReadRawFile(benchmark::State& state) {
  const RunFixture& f = run_fixture(static_cast<int>(state.range(0)));
  std::vector<char> buffer(256 * (1 + static_cast<std::size_t>(f.detector.count_records())));
  for (auto _ : state) {
    auto file = sans::platform::File::open_read(f.raw_name);
    benchmark::DoNotOptimize(file.read(buffer.data(), buffer.size()));
    file.close();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(buffer.size()));
}
BENCHMARK(BM_ReadRawFile)->Arg(64)->Arg(128)->ArgName("N")->Unit(benchmark::kMicrosecond);

// Summing one run as rondelb does it: open the raw file with viopnd (header), read its count
// records with ziread in step with the ring-map records of the open regrouping file, add every
// count to its ring, close the raw file.
void BM_SumRun(benchmark::State& state) {
  const RunFixture& f = run_fixture(static_cast<int>(state.range(0)));
  auto regrouping = sans::formats::RecordFile::open_existing(sans::formats::kRingRegroupingFile);
  if (!regrouping) {
    state.SkipWithError("no regrouping file");
    return;
  }
  sans::formats::RawFile raw;
  sans::formats::RawHeader header;
  sans::formats::CountArea counts;
  std::vector<std::uint8_t> first;
  for (auto _ : state) {
    regrouping->rewind();
    regrouping->read_record(first, sans::formats::kParameterRecordBytes);
    sans::isotropic::RingSums sums{};
    if (sans::file_dialogue::viopnd(sans::bench::quiet_console(), raw, f.raw_name, header) != 0) {
      state.SkipWithError("raw file not opened");
      break;
    }
    auto result = sans::isotropic::sum_run(*regrouping, raw, f.detector, header, counts, sums);
    raw.close();
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(sums);
  }
  state.SetItemsProcessed(state.iterations() * f.detector.cells());
}
BENCHMARK(BM_SumRun)->Arg(64)->Arg(128)->ArgName("N")->Unit(benchmark::kMicrosecond);

// The parts of the summing, for the breakdown: opening the raw file with viopnd (its screen
// line, the existence test, the opening and the header record) and closing it again ...
void BM_SumPartOpen(benchmark::State& state) {
  const RunFixture& f = run_fixture(128);
  sans::formats::RawFile raw;
  sans::formats::RawHeader header;
  for (auto _ : state) {
    if (sans::file_dialogue::viopnd(sans::bench::quiet_console(), raw, f.raw_name, header) != 0) {
      state.SkipWithError("raw file not opened");
      break;
    }
    raw.close();
  }
}
BENCHMARK(BM_SumPartOpen)->Unit(benchmark::kMicrosecond);

// ... reading the parameter record and the 32 ring-map records of the regrouping file ...
void BM_SumPartMapRecords(benchmark::State& state) {
  const RunFixture& f = run_fixture(128);
  auto regrouping = sans::formats::RecordFile::open_existing(sans::formats::kRingRegroupingFile);
  if (!regrouping) {
    state.SkipWithError("no regrouping file");
    return;
  }
  std::vector<std::uint8_t> bytes;
  for (auto _ : state) {
    regrouping->rewind();
    for (int i = 0; i <= f.detector.map_records(); ++i) {
      regrouping->read_record(bytes, sans::formats::RecordFile::whole_record);
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_SumPartMapRecords)->Unit(benchmark::kMicrosecond);

// ... and the summing proper, the files already open: count records by ziread in step with
// the ring-map records, every count added to its ring.
void BM_SumPartCounts(benchmark::State& state) {
  const RunFixture& f = run_fixture(128);
  auto regrouping = sans::formats::RecordFile::open_existing(sans::formats::kRingRegroupingFile);
  if (!regrouping) {
    state.SkipWithError("no regrouping file");
    return;
  }
  sans::formats::RawFile raw;
  sans::formats::RawHeader header;
  sans::formats::CountArea counts;
  std::vector<std::uint8_t> first;
  if (sans::file_dialogue::viopnd(sans::bench::quiet_console(), raw, f.raw_name, header) != 0) {
    state.SkipWithError("raw file not opened");
    return;
  }
  for (auto _ : state) {
    regrouping->rewind();
    regrouping->read_record(first, sans::formats::kParameterRecordBytes);
    sans::isotropic::RingSums sums{};
    auto result = sans::isotropic::sum_run(*regrouping, raw, f.detector, header, counts, sums);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(sums);
  }
}
BENCHMARK(BM_SumPartCounts)->Unit(benchmark::kMicrosecond);

// Normalising the ring sums of one run by the good cells and the monitor.
void BM_NormaliseRun(benchmark::State& state) {
  const RunFixture& f = run_fixture(128);
  sans::isotropic::RingSums sums{};
  for (int l = 0; l < sans::isotropic::kRings; ++l)
    sums[static_cast<std::size_t>(l)] = 1000 + 37 * l;
  const float monitor = sans::isotropic::monitor_value(100000, 1.0f);
  for (auto _ : state) {
    auto spectrum = sans::isotropic::normalise(sums, f.tables, monitor);
    benchmark::DoNotOptimize(spectrum);
  }
}
BENCHMARK(BM_NormaliseRun)->Unit(benchmark::kNanosecond);

}  // namespace
