// The corrix computation on spectra of 256 points: reading a spectrum file, adding the files of
// a category, normalising the categories and computing the result with its error.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "sans/normalisation/computation.h"
#include "sans/runtime/basic/item_reader.h"

namespace {

namespace nm = sans::normalisation;
constexpr int kPoints = 256;

// A spectrum file of 256 points as the regrouping programs write it.
nm::SpectrumFile spectrum(double monitor, float level) {
  nm::SpectrumFile f;
  f.monitor = monitor;
  f.time = 600;
  f.points = kPoints;
  for (int i = 1; i <= kPoints; ++i) {
    const auto x = static_cast<float>(i);
    f.q.push_back(0.00087965f * x);
    f.y.push_back(level * (1.0f + 10.0f / (1.0f + 0.01f * x * x)));
    f.error.push_back(0.01f * level / std::sqrt(x));
  }
  return f;
}

struct Categories {
  nm::Category cadmium, water, empty, background, sample;
  std::array<float, nm::kMaxPoints> q{};
  nm::Factors factors;

  Categories() {
    const nm::SpectrumFile cd = spectrum(1e5, 0.001f), w = spectrum(2e5, 0.5f),
                           cv = spectrum(2e5, 0.1f), bf = spectrum(3e5, 0.2f),
                           s = spectrum(3e5, 0.9f);
    cadmium.add(cd, "0500.00");
    water.add(w, "0501.00");
    empty.add(cv, "0502.00");
    background.add(bf, "0503.00");
    sample.add(s, "0504.00");
    sample.add(s, "0505.00");
    for (int i = 0; i < kPoints; ++i)
      q[static_cast<std::size_t>(i)] = s.q[static_cast<std::size_t>(i)];
    factors.t_water = 0.5f;
    factors.t_empty = 0.9f;
    factors.t_background = 0.6f;
    factors.t_sample = 0.55f;
    factors.e_background = 1;
    factors.e_sample = 1;
    factors.fn = 1.2f;
    factors.fw = 0.95f;
    factors.fb = 0.98f;
    factors.bi = 0.01f;
    nm::normalise_cadmium(cadmium);
    nm::normalise(water, cadmium, factors.t_water);
    nm::normalise(empty, cadmium, factors.t_empty);
    nm::normalise(background, cadmium, factors.t_background, factors.e_background);
    nm::normalise(sample, cadmium, factors.t_sample, factors.e_sample);
  }
};

// The result and its error over 256 points, the categories normalised.
void BM_CorrixResult256(benchmark::State& state) {
  const Categories c;
  for (auto _ : state) {
    nm::Result r =
        nm::compute_result(c.water, c.empty, c.background, c.sample, c.cadmium, c.q, c.factors);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_CorrixResult256)->Unit(benchmark::kMicrosecond);

// The whole computation of one pass: adding six files to five categories, normalising them
// and computing the result.
void BM_CorrixPass256(benchmark::State& state) {
  const nm::SpectrumFile file = spectrum(2e5, 0.5f);
  for (auto _ : state) {
    nm::Category cadmium, water, empty, background, sample;
    cadmium.add(file, "0500.00");
    water.add(file, "0501.00");
    empty.add(file, "0502.00");
    background.add(file, "0503.00");
    sample.add(file, "0504.00");
    sample.add(file, "0505.00");
    nm::normalise_cadmium(cadmium);
    nm::normalise(water, cadmium, 0.5f);
    nm::normalise(empty, cadmium, 0.9f);
    nm::normalise(background, cadmium, 0.6f, 1.0f);
    nm::normalise(sample, cadmium, 0.55f, 1.0f);
    std::array<float, nm::kMaxPoints> q{};
    for (int i = 0; i < kPoints; ++i)
      q[static_cast<std::size_t>(i)] = file.q[static_cast<std::size_t>(i)];
    nm::Result r = nm::compute_result(water, empty, background, sample, cadmium, q, nm::Factors{});
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_CorrixPass256)->Unit(benchmark::kMicrosecond);

// Reading a spectrum file of 256 points with corrix's reader.
void BM_CorrixReadSpectrum256(benchmark::State& state) {
  {
    std::ofstream out(sans::bench::data_path("ZI0601.00"), std::ios::binary);
    out << sans::bench::spectrum_text(kPoints);
  }
  for (auto _ : state) {
    nm::SpectrumFile f = nm::read_spectrum_file("C:\\DATA\\ZI0601.00");
    benchmark::DoNotOptimize(f);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_CorrixReadSpectrum256)->Unit(benchmark::kMicrosecond);

}  // namespace
