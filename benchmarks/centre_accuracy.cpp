// The accuracy and the speed of `sans centre` on synthetic runs with a known beam centre off
// the cell grid: direct beams (Gaussian spots) and scattering runs (spheres behind a beam stop,
// dead cells), all with Poisson noise from fixed seeds, written as raw runs by tools/rawrun and
// read back by the companion's reader. Then the calibration of the stated uncertainty over
// repeated draws at total counts of 10^4 ... 10^6, and runs that hold no centre (flat water,
// flat noise, a pattern centred off the detector), which must be refused.
//
// Usage: centre_accuracy RAWRUN WORK_DIR [RUNS]
// Prints a Markdown table and checks the targets; exits 1 when one fails.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "sans/companion/beam_centre.h"
#include "sans/companion/detector_image.h"
#include "synthetic_runs.h"

namespace fs = std::filesystem;
namespace sc = sans::companion;
namespace ts = sans::test_support;

namespace {

struct Outcome {
  std::vector<double> errors;  // x and y errors, cells
  std::vector<double> sigmas;  // the reported uncertainties, cells
  double worst_ms = 0;
  double total_ms = 0;
  int failures = 0;
};

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double rms(const std::vector<double>& v) {
  double s = 0;
  for (double e : v) s += e * e;
  return v.empty() ? NAN : std::sqrt(s / static_cast<double>(v.size()));
}

void measure(const fs::path& rawrun, const fs::path& file, int n,
             const std::vector<std::uint32_t>& counts, double tx, double ty,
             sc::CentreMethod method, Outcome& out) {
  if (!ts::write_raw_run(rawrun, file, n, counts)) {
    ++out.failures;
    return;
  }
  const sc::DetectorImage image = sc::read_detector_image(file.string());
  fs::remove(file);
  try {
    const auto start = std::chrono::steady_clock::now();
    const sc::BeamCentre c = sc::find_centre(image, {}, method);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    out.worst_ms = std::max(out.worst_ms, ms);
    out.total_ms += ms;
    out.errors.push_back(c.x - tx);
    out.errors.push_back(c.y - ty);
    out.sigmas.push_back(c.sigma_x);
    out.sigmas.push_back(c.sigma_y);
  } catch (const sc::NoBeam&) {
    ++out.failures;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: centre_accuracy RAWRUN WORK_DIR [RUNS]\n";
    return 2;
  }
  const fs::path rawrun = argv[1];
  const fs::path work = argv[2];
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 50;
  fs::create_directories(work);
  const fs::path file = work / "ZI0600.DAT";
  std::mt19937_64 place(2026);
  std::uniform_real_distribution<double> spot_place(40.0, 88.0);
  std::uniform_real_distribution<double> pattern_place(54.0, 74.0);
  std::uniform_real_distribution<double> offset(-0.5, 0.5);
  int failed = 0;
  auto check = [&failed](bool ok) {
    if (!ok) ++failed;
    return ok ? "yes" : "NO";
  };

  std::printf(
      "Direct beams (%d runs each, centre uniform in cells 40 ... 88, background 1 count "
      "per cell):\n\n",
      runs);
  std::printf(
      "| spot sigma (cells) | counts | limit sigma/sqrt(N) | median bias | median |error| "
      "| largest |error| / limit | reported / observed | slowest | targets |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  const double spots[][2] = {{1, 1e4}, {1, 1e5}, {1, 4e5}, {2, 1e4}, {2, 1e5},
                             {2, 1e6}, {3, 1e4}, {3, 1e5}, {3, 1e6}};
  std::uint64_t seed = 1;
  for (const auto& s : spots) {
    Outcome out;
    for (int k = 0; k < runs; ++k) {
      ts::SpotRun r;
      r.x = spot_place(place);
      r.y = spot_place(place);
      r.sigma = s[0];
      r.total = s[1];
      r.seed = seed++;
      measure(rawrun, file, r.n, ts::spot_counts(r), r.x, r.y, sc::CentreMethod::automatic, out);
    }
    const double limit = s[0] / std::sqrt(s[1]);
    double worst = 0;
    for (double e : out.errors) worst = std::max(worst, std::fabs(e));
    std::vector<double> abs_errors;
    for (double e : out.errors) abs_errors.push_back(std::fabs(e));
    const double bias = median(out.errors);
    const double ratio = rms(out.sigmas) / rms(out.errors);
    const bool ok = out.failures == 0 && std::fabs(bias) <= 0.01 && worst <= 4 * limit &&
                    ratio > 0.7 && ratio < 1.4 && out.worst_ms < 50;
    std::printf("| %.0f | %.0e | %.4f | %+.4f | %.4f | %.2f | %.2f | %.1f ms | %s |\n", s[0], s[1],
                limit, bias, median(abs_errors), worst / limit, ratio, out.worst_ms, check(ok));
  }

  std::printf(
      "\nScattering runs (%d runs each, spheres R = 40 A at 5 m, 6 A; centre uniform in "
      "cells 54 ... 74; beam stop off the beam by up to 0.5 cell; 10 dead cells):\n\n",
      runs);
  std::printf(
      "| beam stop (cells) | counts per cell at Q = 0 / flat | median |error| | largest "
      "|error| | reported / observed | mean time | slowest | targets |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  // Beam stop radius (cells), counts per cell at Q = 0, flat counts, checked or not, counts per
  // cell in the beam stop's shadow (0: the shadow is empty, as a mask would make it). The
  // last pattern counts ten times less than the targets are set for: shown, not checked.
  const double patterns[][5] = {{3, 6000, 300, 1, 0},  {4, 6000, 300, 1, 0}, {5, 6000, 300, 1, 0},
                                {4, 6000, 300, 1, 30}, {4, 600, 30, 1, 0},   {4, 60, 3, 0, 0}};
  for (const auto& p : patterns) {
    Outcome out;
    for (int k = 0; k < runs; ++k) {
      ts::ScatteringRun r;
      r.x = pattern_place(place);
      r.y = pattern_place(place);
      r.stop_radius = p[0];
      r.stop_dx = offset(place);
      r.stop_dy = offset(place);
      r.scale = p[1];
      r.flat = p[2];
      r.shadow = p[4];
      r.seed = seed++;
      measure(rawrun, file, r.n, ts::scattering_counts(r), r.x, r.y, sc::CentreMethod::automatic,
              out);
    }
    std::vector<double> abs_errors;
    double worst = 0;
    for (double e : out.errors) {
      abs_errors.push_back(std::fabs(e));
      worst = std::max(worst, std::fabs(e));
    }
    const double ratio = rms(out.sigmas) / rms(out.errors);
    const bool ok =
        out.failures == 0 && median(abs_errors) <= 0.05 && worst <= 0.15 && out.worst_ms < 50;
    const char* verdict = p[3] == 0 ? "not checked" : check(ok);
    std::printf("| %.0f%s | %.0f / %.0f | %.4f | %.4f | %.2f | %.1f ms | %.1f ms | %s |\n", p[0],
                p[4] > 0 ? ", shadow of 30 counts per cell, no mask" : "", p[1], p[2],
                median(abs_errors), worst, ratio,
                out.total_ms / std::max<std::size_t>(1, out.errors.size() / 2), out.worst_ms,
                verdict);
  }
  std::printf(
      "\nCalibration: the same spheres scaled to a total count (%d runs each, automatic "
      "choice); the error over the stated uncertainty must have an rms of 0.5 ... 2; the "
      "weakest runs may be refused as too weak:\n\n",
      runs);
  std::printf("| detector | total counts | centres given | rms error / sigma | median sigma (cells) "
              "| targets |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const int n : {128, 64}) {
    for (const double total : {1e4, 1e5, 1e6}) {
      ts::ScatteringRun base;
      base.n = n;
      base.pitch = n == 64 ? 1.0 : 0.5;
      base.stop_radius = n == 64 ? 2.5 : 4.0;
      double sum = 0;
      for (const std::uint32_t c : ts::scattering_counts(base)) sum += c;
      std::uniform_real_distribution<double> where(0.42 * n, 0.58 * n);
      Outcome out;
      std::vector<double> ratios;
      for (int k = 0; k < runs; ++k) {
        ts::ScatteringRun r = base;
        r.scale *= total / sum;
        r.flat *= total / sum;
        r.x = where(place);
        r.y = where(place);
        r.seed = seed++;
        const std::size_t before = out.errors.size();
        measure(rawrun, file, r.n, ts::scattering_counts(r), r.x, r.y,
                sc::CentreMethod::automatic, out);
        for (std::size_t i = before; i < out.errors.size(); ++i)
          ratios.push_back(out.errors[i] / out.sigmas[i]);
      }
      const double ratio = rms(ratios);
      const int given = static_cast<int>(ratios.size() / 2);
      const bool ok = ratio >= 0.5 && ratio <= 2 && (total < 3e4 ? given >= runs / 3 : given == runs);
      std::printf("| %d x %d | %.0e | %d of %d | %.2f | %.3f | %s |\n", n, n, total, given, runs,
                  ratio, median(out.sigmas), check(ok));
    }
  }

  std::printf("\nRuns without a centre (each must be refused):\n\n");
  std::printf("| run | refused | targets |\n|---|---|---|\n");
  std::mt19937_64 random(77);
  auto refused = [&](const char* name, int n, const std::vector<std::uint32_t>& counts) {
    Outcome out;
    measure(rawrun, file, n, counts, 0, 0, sc::CentreMethod::automatic, out);
    const bool ok = out.errors.empty();
    std::printf("| %s | %s | %s |\n", name, ok ? "yes" : "NO", check(ok));
  };
  {
    std::vector<std::uint32_t> water(128 * 128);
    std::normal_distribution<double> efficiency(1.0, 0.05);
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x)
        water[static_cast<std::size_t>(y * 128 + x)] = ts::poisson_count(
            random, std::hypot(x - 64.3, y - 63.8) < 5 ? 24 : 590 * efficiency(random));
    refused("water, 590 counts per cell, cells of 1 +- 5 % efficiency, beam stop's shadow", 128,
            water);
    std::vector<std::uint32_t> noise(64 * 64);
    for (auto& c : noise) c = ts::poisson_count(random, 20);
    refused("flat Poisson noise, 20 counts per cell, 64 x 64", 64, noise);
    ts::ScatteringRun off;
    off.x = -10;
    off.y = 60;
    off.seed = seed++;
    refused("spheres centred 5 cm off the detector", 128, ts::scattering_counts(off));
  }
  std::printf("\ntargets failing: %d\n", failed);
  return failed == 0 ? 0 : 1;
}
