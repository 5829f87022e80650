// Synthetic detector runs with a known beam centre, for the tests and the benchmark of the
// centre finding: a direct beam (a Gaussian spot on a flat background) or an isotropic
// scattering pattern (dilute spheres) behind a beam stop with dead cells, all with Poisson
// noise from a fixed seed. The counts are written as a raw run by tools/rawrun.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace sans::test_support {

struct SpotRun {
  int n = 128;
  double x = 64.3, y = 63.7;  // beam centre, cells from 0
  double sigma = 1.5;         // cells
  double total = 1e5;         // counts in the spot
  double background = 1.0;    // per cell
  std::uint64_t seed = 1;
};

struct ScatteringRun {
  int n = 128;
  double x = 64.3, y = 63.7;        // beam centre, cells from 0
  double stop_radius = 4.0;         // cells; cells within it count nothing
  double stop_dx = 0, stop_dy = 0;  // the beam stop's offset from the beam centre, cells
  double pitch = 0.5;               // cm
  double scale = 6000;              // counts per cell at Q = 0
  double flat = 300;                // counts per cell from the solvent and the cell
  double radius = 40;               // sphere radius, A
  int dead = 10;                    // dead cells at random places
  double shadow = 0;                // counts per cell under the beam stop
  std::uint64_t seed = 1;
};

inline double spot_share(double c, double m, double s) {
  return 0.5 * (std::erf((c + 0.5 - m) / (s * std::sqrt(2.0))) -
                std::erf((c - 0.5 - m) / (s * std::sqrt(2.0))));
}

inline std::uint32_t poisson_count(std::mt19937_64& random, double mean) {
  if (mean <= 0) return 0;
  const double v = static_cast<double>(std::poisson_distribution<long long>(mean)(random));
  return static_cast<std::uint32_t>(std::min(v, 65535.0));
}

inline std::vector<std::uint32_t> spot_counts(const SpotRun& r) {
  std::mt19937_64 random(r.seed);
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(r.n * r.n));
  for (int y = 0; y < r.n; ++y)
    for (int x = 0; x < r.n; ++x)
      counts[static_cast<std::size_t>(y * r.n + x)] =
          poisson_count(random, r.background + r.total * spot_share(x, r.x, r.sigma) *
                                                   spot_share(y, r.y, r.sigma));
  return counts;
}

// Spheres at 5 m with 6 A neutrons: the counts of a cell follow the sphere form factor at the
// cell's distance from the beam centre.
inline std::vector<std::uint32_t> scattering_counts(const ScatteringRun& r) {
  std::mt19937_64 random(r.seed);
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(r.n * r.n));
  const double pi = 3.14159265358979323846;
  for (int y = 0; y < r.n; ++y) {
    for (int x = 0; x < r.n; ++x) {
      const double dx = x - r.x, dy = y - r.y;
      const double rcm = std::hypot(dx, dy) * r.pitch;
      const double q = 4 * pi / 6.0 * std::sin(std::atan(rcm / 500.0) / 2);
      const double qr = q * r.radius;
      const double f = qr < 1e-6 ? 1.0 : 3 * (std::sin(qr) - qr * std::cos(qr)) / (qr * qr * qr);
      const bool stopped = std::hypot(dx - r.stop_dx, dy - r.stop_dy) <= r.stop_radius;
      const double mean = stopped ? r.shadow : r.scale * f * f + r.flat;
      counts[static_cast<std::size_t>(y * r.n + x)] = poisson_count(random, mean);
    }
  }
  std::uniform_int_distribution<int> cell(0, r.n * r.n - 1);
  for (int k = 0; k < r.dead; ++k) counts[static_cast<std::size_t>(cell(random))] = 0;
  return counts;
}

// Writes the counts as a raw run at `path` with tools/rawrun; false when rawrun fails.
inline bool write_raw_run(const std::filesystem::path& rawrun, const std::filesystem::path& path,
                          int n, const std::vector<std::uint32_t>& counts,
                          const std::string& run = "0600", const std::string& title = "SYNTH",
                          const std::string& sample = "TEST") {
  const std::filesystem::path list = path.string() + ".counts";
  {
    std::ofstream out(list);
    for (std::size_t k = 0; k < counts.size(); ++k) out << counts[k] << ((k + 1) % 16 ? ' ' : '\n');
    if (!out) return false;
  }
  const std::string command = "'" + rawrun.string() + "' '" + path.string() + "' --n " +
                              std::to_string(n) + " --run " + run + " --title " + title +
                              " --sample " + sample + " --time 600 --monitor 120000" +
                              " --date 12-24-2026 --counts '" + list.string() + "'";
  const int status = std::system(command.c_str());
  std::filesystem::remove(list);
  return status == 0;
}

}  // namespace sans::test_support
