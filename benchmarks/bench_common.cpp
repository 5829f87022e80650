// The common routines on the per-run path: the record template writer on a spectrum of 180
// points, the whole spectrum file writer PCRSV, and reading a spectrum file item by item as
// the later programs do.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "bench_support.h"
#include "sans/file_dialogue/file_dialogue.h"
#include "sans/formats/raw_file.h"
#include "sans/formats/spectrum_file.h"
#include "sans/runtime/basic/item_reader.h"
#include "sans/runtime/fortran/record_templates.h"

namespace {

constexpr int kPoints = 180;

struct Points {
  std::vector<float> x, y, e;
  Points() {
    for (int i = 1; i <= kPoints; ++i) {
      x.push_back(0.00087965f * static_cast<float>(i));
      y.push_back(12.5f / static_cast<float>(i * i));
      e.push_back(0.0025f / static_cast<float>(i));
    }
  }
};

// The point lines of a 180-point spectrum through "(E10.4,1X,E10.4,1X,E10.4)".
void BM_TemplatePoints180(benchmark::State& state) {
  const Points pts;
  std::vector<sans::runtime::fortran::FormatValue> values;
  for (int i = 0; i < kPoints; ++i) {
    const auto k = static_cast<std::size_t>(i);
    values.emplace_back(pts.x[k]);
    values.emplace_back(pts.y[k]);
    values.emplace_back(pts.e[k]);
  }
  for (auto _ : state) {
    auto records = sans::runtime::fortran::format_records("(E10.4,1X,E10.4,1X,E10.4)", values);
    benchmark::DoNotOptimize(records);
  }
  state.SetItemsProcessed(state.iterations() * 3 * kPoints);
}
BENCHMARK(BM_TemplatePoints180)->Unit(benchmark::kMicrosecond);

// The parameter table of the dialogues: integers, texts and F8.4 in a repeated group.
void BM_TemplateParameterTable(benchmark::State& state) {
  static constexpr std::string_view labels[9] = {"ANG0 DEG", "X0  CMS.", "Y0  CMS.",
                                                 "DR  CMS.", "E-D   M.", "LAMBDA A",
                                                 "PREFACTR", "CONCENTR", "4 OU 16K"};
  std::vector<sans::runtime::fortran::FormatValue> values;
  for (int i = 0; i < 9; ++i) {
    values.emplace_back(i + 1);
    values.emplace_back(labels[i]);
    values.emplace_back(1.25f * static_cast<float>(i));
  }
  for (auto _ : state) {
    auto records = sans::runtime::fortran::format_records(
        "(' LES PARAMETRES DE REGROUPEMENT EN MEMOIRE SONT :'/       (2(I3,2X,A8,' = ',F8.4,8X)))",
        values);
    benchmark::DoNotOptimize(records);
  }
}
BENCHMARK(BM_TemplateParameterTable)->Unit(benchmark::kMicrosecond);

// PCRSV writing a 180-point spectrum file: free-name search, exclusive creation, header line,
// point lines, commit. The file is removed again outside the timing.
void BM_WriteSpectrumFile180(benchmark::State& state) {
  const Points pts;
  const std::string raw_name = sans::bench::write_raw_run(64, 700);
  sans::formats::RawHeader header;
  {
    sans::formats::RawFile raw;
    sans::file_dialogue::viopnd(sans::bench::quiet_console(), raw, raw_name, header);
  }
  std::vector<float> params = {0, 32, 32, .5f, 5, 6, 1, .5f, 16, 0, 0, 0, 0, 0};
  for (auto _ : state) {
    std::int32_t status = 0, extension = 0;
    std::string name;
    sans::file_dialogue::PCRSV(sans::bench::quiet_console(), status, 1, raw_name, name, extension,
                               kPoints, params, pts.x, pts.y, pts.e, 'C', header);
    state.PauseTiming();
    std::filesystem::remove(sans::bench::data_path("ZI0700.00"));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WriteSpectrumFile180)->Unit(benchmark::kMicrosecond);

// Reading a spectrum file of 180 points item by item: 13 header items, then 3 numbers a line.
void BM_ReadSpectrumFile180(benchmark::State& state) {
  {
    std::ofstream out(sans::bench::data_path("ZI0600.00"), std::ios::binary);
    out << sans::bench::spectrum_text(kPoints);
  }
  for (auto _ : state) {
    auto in = sans::runtime::basic::ItemReader::open("C:\\DATA\\ZI0600.00");
    for (int item = 1; item <= 13; ++item) {
      if (item == 3 || item == 4 || item == 12 || item == 13) {
        benchmark::DoNotOptimize(in.read_number());
      } else {
        benchmark::DoNotOptimize(in.read_text());
      }
    }
    double sum = 0;
    for (int i = 0; i < 3 * kPoints; ++i) sum += in.read_number();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 3 * kPoints);
}
BENCHMARK(BM_ReadSpectrumFile180)->Unit(benchmark::kMicrosecond);

}  // namespace
