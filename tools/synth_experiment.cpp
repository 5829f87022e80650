// Writes a synthetic but realistic small-angle scattering session, deterministically.
//
// Multidetector (128 x 128 cells of 0.5 cm, beam centre at X0 = 32.15 cm, Y0 = 31.90 cm, off
// the cell grid: column 64.3 and row 63.8 counted from 0; sample-detector distance D = 5 m,
// wavelength 6 A), one raw detector file per run, rates in counts per cell and second:
//
//   run 499       direct beam         attenuated, no sample: a Gaussian spot of 0.6 cm
//                                     (2 x 10^5 counts in 60 s) on the cadmium background
//   run 500       cadmium             beam blocked, room background   c_cd
//   run 501       water (1 mm)        incoherent, in the cell         c_cd + T_w  eff (w + c)
//   run 502       empty cell                                          c_cd + T_cv eff c
//   run 503       solvent background  the solvent in the same cell    c_cd + T_bf eff (b + c)
//   run 504, 505  sample              dilute spheres in that solvent  c_cd + T_s eff (A P + b + c)
//
// with c_cd = 0.02, w = 0.8, c = 0.15, b = 0.25, A = 6, and the transmissions T_w = 0.52,
// T_cv = 0.92, T_bf = 0.85, T_s = 0.84 (every neutron that reaches the detector has crossed the
// sample position, so the whole scattered rate of a run is attenuated by that run's
// transmission; the cadmium background is not). All counts carry Poisson noise. eff is a fixed
// per-cell efficiency (1 +- 5 %) that the water run lets the normalisation divide out.
//
// P(Q) is the form factor of a homogeneous sphere of radius R = 40 A:
//
//   P(Q) = [3 (sin QR - QR cos QR) / (QR)^3]^2,   Q = (4 pi / lambda) sin(theta),
//   2 theta = atan(r / D), r the distance of the cell from the beam centre,
//
// whose radius of gyration is Rg = sqrt(3/5) R = 30.98 A. Normalised with those transmissions
// and thicknesses of 1 mm, the result is
//
//   I(Q) = [S/T_s - BF/T_bf] / [W/T_w - CV/T_cv] = (A / w) P(Q) = 7.5 P(Q),
//
// and a Guinier plot, ln I against Q^2, has the slope -Rg^2 / 3 = -320 A^2 at small Q. The
// Guinier law holds for Q Rg below about 1 (Q below 0.032 A^-1, r below 15 cm); the next term
// of ln P, -(QR)^4 / 350, steepens a fit up to Q Rg = 1 by about 2 %, so the fitted Rg comes
// out about 1 % high.
//
// A beam stop of radius 2.5 cm shadows the centre (those cells see only the cadmium
// background), and five dead cells count nothing in every run: (x, y) = (10, 100), (11, 100),
// (90, 20), (64, 120), (100, 100), x the column and y the row counted from 0. Counting times
// and monitor counts are in the headers: 200 monitor counts per second, so that a run of 30
// minutes counts 360000, which the normalisation report prints in ten thousands in a field of
// "##.###". The header's date field holds 22/12/2026 and the time 12:00:00.
//
// Ring detector (30 rings, ring h at radius h + 2 cm, D = 2 m, wavelength 10 A): runs
// LA0512 ... LA0514 of the same spheres (I = 2 P(Q) + 0.05 per monitor unit of 10000), as text
// files of ten header items and four lines of eight counts; their date item is written
// day-month-year, 22-12-2026 12:00:00, which the conversion turns into 12-22-2026.
//
// Both instruments are pinhole cameras whose resolution smears the model: every cell (and every
// ring of the ring detector) sees P averaged over a Gaussian distribution of Q whose variance is
// the pinhole resolution of Mildner and Carpenter (J. Appl. Cryst. 17, 249, 1984),
//
//   sigma_Q^2 = k^2 [R1^2/(4 L1^2) + R2^2 (L1+L2)^2/(4 L1^2 L2^2) + sd^2/L2^2] + Q^2 s^2 / 6,
//
// k = 2 pi / lambda, R1, R2 the source and sample aperture radii, L1 the collimation length,
// L2 the distance, sd the detector blur (FWHM / 2.3548) and s the FWHM of a triangular
// wavelength band (relative). The multidetector's rings are made by the regrouping, which adds
// their width itself; the ring detector's rings (1 cm wide) are simulated at their mean radius,
// so their width, dR^2/(12 L2^2) inside the bracket, is part of the smearing. Each instrument
// is written as instrument.toml beside its runs (the form `sans export --instrument` reads):
//
//   multidetector   wavelength_spread 0.10, source_aperture 30 mm, sample_aperture 10 mm,
//                   collimation_length 5 m, detector_resolution 5 mm
//   ring detector   wavelength_spread 0.10, source_aperture 20 mm, sample_aperture 8 mm,
//                   collimation_length 2 m (no detector blur)
//
// The true values are written to TRUTH.TXT beside the raw files, or to the file named third (the
// demo keeps it out of the drives). The generator uses its own fixed-seed random numbers, so
// every machine writes the same files.
//
// Usage: synth_experiment RAW_DIR RING_DIR [TRUTH_FILE]
//        synth_experiment --frames DIR [N]   (frames of an area detector, below)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "sans/formats/frame_file.h"
#include "sans/platform/file.h"

namespace {

constexpr int kN = 128;
constexpr double kPitch = 0.5;       // cm
constexpr double kCentreX = 32.15;   // cm, beam centre along the rows (X0)
constexpr double kCentreY = 31.90;   // cm, beam centre along the columns (Y0)
constexpr double kDistance = 500.0;  // cm
constexpr double kLambda = 6.0;      // angstrom
constexpr double kRadius = 40.0;     // angstrom, sphere radius
constexpr double kBeamStop = 2.5;    // cm
constexpr double kPi = 3.14159265358979323846;

// A pinhole instrument, in the units of its instrument.toml.
struct Pinhole {
  double wavelength_spread;    // FWHM of a triangular band, relative
  double source_aperture;      // mm, diameter
  double sample_aperture;      // mm, diameter
  double collimation_length;   // m
  double detector_resolution;  // mm, FWHM
};
constexpr Pinhole kMultidetector = {0.10, 30.0, 10.0, 5.0, 5.0};
constexpr Pinhole kRingDetector = {0.10, 20.0, 8.0, 2.0, 0.0};

// A small deterministic generator (64-bit linear congruential, top bits used), so that the
// sample data are the same on every machine and with every standard library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  double uniform() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) * (1.0 / 9007199254740992.0);
  }
  double normal() {
    double u1 = uniform();
    double u2 = uniform();
    if (u1 < 1e-300) u1 = 1e-300;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
  }
  // Poisson deviate: Knuth's product method for small means, a rounded normal for large ones.
  std::int64_t poisson(double mean) {
    if (mean <= 0.0) return 0;
    if (mean > 50.0) {
      double v = std::floor(mean + std::sqrt(mean) * normal() + 0.5);
      return v < 0.0 ? 0 : static_cast<std::int64_t>(v);
    }
    double limit = std::exp(-mean);
    double product = uniform();
    std::int64_t k = 0;
    while (product > limit) {
      ++k;
      product *= uniform();
    }
    return k;
  }

 private:
  std::uint64_t state_;
};

double sphere_form_factor(double q, double radius) {
  double x = q * radius;
  if (x < 1e-6) return 1.0;
  double f = 3.0 * (std::sin(x) - x * std::cos(x)) / (x * x * x);
  return f * f;
}

double q_at_radius(double r_cm, double distance_cm, double lambda) {
  double two_theta = std::atan(r_cm / distance_cm);
  return 4.0 * kPi / lambda * std::sin(two_theta / 2.0);
}

// The variance of Q at q for an instrument at `distance_m`, with rings of `ring_width_cm`
// simulated at their mean radius (0 when the regrouping makes the rings).
double q_variance(const Pinhole& p, double lambda, double distance_m, double ring_width_cm,
                  double q) {
  const double r1 = p.source_aperture / 2e3, r2 = p.sample_aperture / 2e3;  // m
  const double l1 = p.collimation_length, l2 = distance_m;
  const double sd = p.detector_resolution / 1e3 / 2.3548200450309493;  // m
  const double dr = ring_width_cm / 100.0;
  const double k = 2.0 * kPi / lambda;
  const double angular = r1 * r1 / (4 * l1 * l1) +
                         r2 * r2 * (l1 + l2) * (l1 + l2) / (4 * l1 * l1 * l2 * l2) +
                         dr * dr / (12 * l2 * l2) + sd * sd / (l2 * l2);
  return k * k * angular + q * q * p.wavelength_spread * p.wavelength_spread / 6.0;
}

// The sphere's form factor averaged over a Gaussian distribution of Q around q (to 4 standard
// deviations, Q > 0 only).
double smeared_form_factor(double q, double variance, double radius) {
  const double sigma = std::sqrt(variance);
  double sum = 0.0, weights = 0.0;
  for (int j = -80; j <= 80; ++j) {
    const double t = j / 20.0;
    const double qj = q + sigma * t;
    if (qj <= 0.0) continue;
    const double w = std::exp(-0.5 * t * t);
    sum += w * sphere_form_factor(qj, radius);
    weights += w;
  }
  return sum / weights;
}

bool write_instrument_file(const std::filesystem::path& dir, const Pinhole& p, const char* what) {
  std::ofstream out(dir / "instrument.toml");
  out << "# " << what << ": the pinhole collimation the synthetic runs were smeared with\n"
      << "wavelength_spread = " << p.wavelength_spread
      << "    # delta lambda / lambda, FWHM of a triangular band\n"
      << "source_aperture = " << p.source_aperture << "      # mm, diameter\n"
      << "sample_aperture = " << p.sample_aperture << "      # mm, diameter\n"
      << "collimation_length = " << p.collimation_length
      << "    # m, source aperture to sample aperture\n"
      << "detector_resolution = " << p.detector_resolution
      << "   # mm, FWHM of the detector's blur\n";
  return static_cast<bool>(out);
}

struct Run {
  int number;
  const char* sample;  // 12 characters at most
  int seconds;
  double transmission;  // of whatever stands at the sample position
  double sphere_scale;  // A: counts per cell and second at Q = 0
  double solvent;       // per cell and second
  double cell;          // per cell and second
  double water;         // per cell and second
  bool cadmium_only;
};

// Rates of the session, counts per cell and second before the efficiency.
constexpr double kCadmium = 0.02;
constexpr double kWater = 0.8;
constexpr double kEmptyCell = 0.15;
constexpr double kSolvent = 0.25;
constexpr double kSphereScale = 6.0;
constexpr double kMonitorPerSecond = 200.0;

// Transmissions of the runs.
constexpr double kTrWater = 0.52;
constexpr double kTrEmptyCell = 0.92;
constexpr double kTrBackground = 0.85;
constexpr double kTrSample = 0.84;

void put_field(std::string& header, int column, const std::string& text, int width) {
  std::string field = text.substr(0, static_cast<std::size_t>(width));
  field.resize(static_cast<std::size_t>(width), ' ');
  header.replace(static_cast<std::size_t>(column - 1), static_cast<std::size_t>(width), field);
}

std::string right(long long value, int width) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// One raw detector file ZInnnn.DAT: the header of the run, then the counts that `count_of`
// gives for every cell in detector order (row after row), high byte first, at most 65535.
bool write_raw_file(const std::filesystem::path& dir, int number, const char* sample, int seconds,
                    const std::function<std::int64_t(int row, int col)>& count_of) {
  std::string header(256, ' ');
  char run_text[8];
  std::snprintf(run_text, sizeof run_text, "  %04d", number);
  long long monitor = std::llround(kMonitorPerSecond * seconds);
  put_field(header, 1, run_text, 6);
  put_field(header, 7, "SYNTH ", 6);  // title of the experiment
  put_field(header, 13, sample, 12);
  put_field(header, 25, right(seconds, 6), 6);
  put_field(header, 31, right(monitor, 8), 8);
  put_field(header, 39, "22/12/2026", 10);
  put_field(header, 49, "12:00:00", 8);
  header.resize(256, ' ');

  std::vector<unsigned char> bytes(header.begin(), header.end());
  for (int row = 0; row < kN; ++row) {
    for (int col = 0; col < kN; ++col) {
      std::int64_t count = count_of(row, col);
      if (count > 65535) count = 65535;
      bytes.push_back(static_cast<unsigned char>(count >> 8));
      bytes.push_back(static_cast<unsigned char>(count & 0xFF));
    }
  }
  char name[32];
  std::snprintf(name, sizeof name, "ZI%04d.DAT", number);
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The smeared form factor the multidetector sees at every cell, in detector order.
std::vector<double> cell_form_factors() {
  std::vector<double> form(kN * kN);
  for (int row = 0; row < kN; ++row) {
    for (int col = 0; col < kN; ++col) {
      const double x = col * kPitch - kCentreX;
      const double y = row * kPitch - kCentreY;
      const double q = q_at_radius(std::sqrt(x * x + y * y), kDistance, kLambda);
      form[static_cast<std::size_t>(row * kN + col)] = smeared_form_factor(
          q, q_variance(kMultidetector, kLambda, kDistance / 100.0, 0.0, q), kRadius);
    }
  }
  return form;
}

bool write_raw_run(const std::filesystem::path& dir, const Run& run,
                   const std::vector<double>& efficiency, const std::vector<bool>& dead,
                   const std::vector<double>& form, Random& random) {
  return write_raw_file(dir, run.number, run.sample, run.seconds, [&](int row, int col) {
    int cell = row * kN + col;
    double x = col * kPitch - kCentreX;
    double y = row * kPitch - kCentreY;
    double r = std::sqrt(x * x + y * y);
    double rate = kCadmium;
    if (!run.cadmium_only && r >= kBeamStop) {
      double scattering = run.sphere_scale * form[static_cast<std::size_t>(cell)] + run.solvent +
                          run.cell + run.water;
      rate += run.transmission * scattering * efficiency[static_cast<std::size_t>(cell)];
    }
    return dead[static_cast<std::size_t>(cell)] ? std::int64_t{0}
                                                : random.poisson(rate * run.seconds);
  });
}

// The direct-beam run: the attenuated beam on the detector with nothing at the sample
// position, a Gaussian spot centred on the beam (its share of each cell integrated over the
// cell), with its own random numbers so that the other runs stay as they were.
bool write_direct_run(const std::filesystem::path& dir) {
  constexpr int kSeconds = 60;
  constexpr double kSpotCounts = 2e5;
  constexpr double kSpotWidth = 0.6;  // cm, standard deviation
  Random random(499);
  auto share = [](double lo, double hi, double centre) {
    const double s = kSpotWidth * std::sqrt(2.0);
    return 0.5 * (std::erf((hi - centre) / s) - std::erf((lo - centre) / s));
  };
  return write_raw_file(dir, 499, "DIRECT ATT.", kSeconds, [&](int row, int col) {
    const double x = col * kPitch, y = row * kPitch;
    const double mean = kCadmium * kSeconds + kSpotCounts *
                                                  share(x - kPitch / 2, x + kPitch / 2, kCentreX) *
                                                  share(y - kPitch / 2, y + kPitch / 2, kCentreY);
    return random.poisson(mean);
  });
}

bool write_ring_run(const std::filesystem::path& dir, int number, double scale, Random& random) {
  constexpr double distance_m = 2.0;
  constexpr double lambda = 10.0;
  constexpr int seconds = 600;
  const long long monitor = 1200000;
  const double m = static_cast<double>(monitor) / 10000.0;
  char name[16];
  std::snprintf(name, sizeof name, "LA%04d", number);
  std::ofstream out(dir / name, std::ios::binary);
  // Ten header items: run, title, monitor, time, a value, a spare item, date and time,
  // distance (m), wavelength (A), a spare item.
  out << number << ",SPHERES R40," << monitor << "," << seconds << ",1.0,0,"
      << "22-12-2026 12:00:00," << distance_m << "," << lambda << ",0\r\n";
  // 32 counts; ring h (1..30) is count h + 1. The expected count of ring h is
  // (scattering per monitor unit) * r * M, so that I(h) = C / (r M) recovers it.
  std::vector<long long> counts(32, 0);
  for (int h = 1; h <= 30; ++h) {
    double r = h + 2.0;
    double q = q_at_radius(r, distance_m * 100.0, lambda);
    double form =
        smeared_form_factor(q, q_variance(kRingDetector, lambda, distance_m, 1.0, q), kRadius);
    double intensity = scale * form + 0.05;
    counts[static_cast<std::size_t>(h)] = random.poisson(intensity * r * m);
  }
  for (int line = 0; line < 4; ++line) {
    std::string text;
    for (int j = 0; j < 8; ++j) {
      // Fields of 8 columns starting at columns 1, 10, 19, ...: left-justified, because the
      // reader skips the blanks that begin a line.
      std::string field = std::to_string(counts[static_cast<std::size_t>(line * 8 + j)]);
      field.resize(9, ' ');
      text += field;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << "\r\n";
  }
  return static_cast<bool>(out);
}


// ---- Frames of an area detector (synth_experiment --frames DIR [N]) ----------------------
//
// A 1024 x 1024 detector of 0.5 mm pixels at 5 m, wavelength 6 A, beam centre at x0 = 25.73 cm,
// y0 = 25.31 cm (from the centre of pixel (0, 0), x along the columns), as NeXus/HDF5 run files
// of the file layer: SPHERES.nxs the same dilute spheres as the multidetector's sample run
// (rate per pixel A P(Q) + b + c, times the pixel's solid angle cos^3 2 theta, behind a beam
// stop of 2.5 cm), DIRECT.nxs its attenuated direct beam (a Gaussian spot of 0.6 cm), MASK.h5
// the boolean mask of the beam stop (dataset /mask), and with N the further sample runs
// SPHERES-01.nxs ... SPHERES-N.nxs, each with its own noise.
namespace frames {

constexpr int kPixels = 1024;
constexpr double kPixel = 0.05;  // cm
constexpr double kX0 = 25.73, kY0 = 25.31;
constexpr int kSeconds = 1800;
constexpr double kScale = 40.0;  // counts per pixel and second at Q = 0 are kScale * 6 / 100

std::vector<std::uint32_t> spheres(Random& random) {
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(kPixels) * kPixels);
  for (int row = 0; row < kPixels; ++row) {
    for (int col = 0; col < kPixels; ++col) {
      const double x = col * kPixel - kX0, y = row * kPixel - kY0;
      const double r = std::sqrt(x * x + y * y);
      double rate = kCadmium / 100.0;
      if (r >= kBeamStop) {
        const double c = kDistance / std::sqrt(r * r + kDistance * kDistance);
        const double q = q_at_radius(r, kDistance, kLambda);
        const double scattering =
            kSphereScale * sphere_form_factor(q, kRadius) + kSolvent + kEmptyCell;
        rate += kTrSample * scattering * c * c * c * kScale / 100.0;
      }
      counts[static_cast<std::size_t>(row) * kPixels + col] =
          static_cast<std::uint32_t>(random.poisson(rate * kSeconds));
    }
  }
  return counts;
}

std::vector<std::uint32_t> direct_beam(Random& random) {
  constexpr double kSpotCounts = 2e6, kSpotWidth = 0.6;
  auto share = [](double lo, double hi, double centre) {
    const double s = kSpotWidth * std::sqrt(2.0);
    return 0.5 * (std::erf((hi - centre) / s) - std::erf((lo - centre) / s));
  };
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(kPixels) * kPixels);
  for (int row = 0; row < kPixels; ++row) {
    const double sy = share(row * kPixel - kPixel / 2, row * kPixel + kPixel / 2, kY0);
    for (int col = 0; col < kPixels; ++col) {
      const double x = col * kPixel;
      const double mean = kCadmium / 100.0 * 60 +
                          kSpotCounts * share(x - kPixel / 2, x + kPixel / 2, kX0) * sy;
      counts[static_cast<std::size_t>(row) * kPixels + col] =
          static_cast<std::uint32_t>(random.poisson(mean));
    }
  }
  return counts;
}

void store(const std::filesystem::path& path, const std::string& bytes) {
  sans::platform::File file = sans::platform::File::replace_path(path);
  file.write(bytes);
  file.commit();
}

void store_frame(const std::filesystem::path& path, std::vector<std::uint32_t> counts,
                 int seconds) {
  sans::formats::FrameWrite frame;
  frame.nx = frame.ny = kPixels;
  frame.counts = std::move(counts);
  frame.time = seconds;
  frame.monitor = kMonitorPerSecond * seconds;
  store(path, sans::formats::frame_file_image(frame));
}

int write(const std::filesystem::path& dir, int series) {
  try {
    std::filesystem::create_directories(dir);
    Random random(20261225);
    store_frame(dir / "SPHERES.nxs", spheres(random), kSeconds);
    Random direct(1024);
    store_frame(dir / "DIRECT.nxs", direct_beam(direct), 60);
    std::vector<std::uint8_t> bad(static_cast<std::size_t>(kPixels) * kPixels, 0);
    for (int row = 0; row < kPixels; ++row) {
      for (int col = 0; col < kPixels; ++col) {
        const double x = col * kPixel - kX0, y = row * kPixel - kY0;
        if (x * x + y * y < (kBeamStop + 0.2) * (kBeamStop + 0.2)) {
          bad[static_cast<std::size_t>(row) * kPixels + col] = 1;
        }
      }
    }
    store(dir / "MASK.h5", sans::formats::mask_file_image(kPixels, kPixels, bad));
    for (int i = 1; i <= series; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "SPHERES-%02d.nxs", i);
      store_frame(dir / name, spheres(random), kSeconds);
    }
  } catch (const std::exception& error) {
    std::cerr << "synth_experiment: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace frames
// ---- end of the frames of an area detector ----------------------------------------------
}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && argc <= 4 && std::strcmp(argv[1], "--frames") == 0) {
    return frames::write(argv[2], argc == 4 ? std::atoi(argv[3]) : 0);
  }
  if (argc < 3 || argc > 4 || std::strcmp(argv[1], "--help") == 0) {
    std::cerr << "usage: synth_experiment RAW_DIR RING_DIR [TRUTH_FILE]\n"
                 "  writes ZI0499.DAT ... ZI0505.DAT into RAW_DIR, LA0512 ... LA0514 into\n"
                 "  RING_DIR, the instrument of each as instrument.toml beside its runs, and the\n"
                 "  true values into TRUTH_FILE (default RAW_DIR/TRUTH.TXT)\n"
                 "usage: synth_experiment --frames DIR [N]\n"
                 "  writes 1024 x 1024 NeXus frames SPHERES.nxs, DIRECT.nxs, MASK.h5 and\n"
                 "  SPHERES-01.nxs ... SPHERES-N.nxs into DIR\n";
    return argc == 2 ? 0 : 2;
  }
  std::filesystem::path raw_dir = argv[1];
  std::filesystem::path ring_dir = argv[2];
  const std::filesystem::path truth_file = argc == 4 ? argv[3] : raw_dir / "TRUTH.TXT";
  std::error_code ec;
  std::filesystem::create_directories(raw_dir, ec);
  std::filesystem::create_directories(ring_dir, ec);

  Random random(20261222);
  std::vector<double> efficiency(kN * kN);
  for (double& e : efficiency) e = 1.0 + 0.05 * (2.0 * random.uniform() - 1.0);
  std::vector<bool> dead(kN * kN, false);
  const int dead_cells[][2] = {{10, 100}, {11, 100}, {90, 20}, {64, 120}, {100, 100}};
  for (const auto& d : dead_cells) dead[static_cast<std::size_t>(d[1] * kN + d[0])] = true;

  const Run runs[] = {
      {500, "CADMIUM", 1800, 1.0, 0, 0, 0, 0, true},
      {501, "EAU 1MM", 1200, kTrWater, 0, 0, kEmptyCell, kWater, false},
      {502, "CELLULE VIDE", 1200, kTrEmptyCell, 0, 0, kEmptyCell, 0, false},
      {503, "SOLVANT", 1800, kTrBackground, 0, kSolvent, kEmptyCell, 0, false},
      {504, "SPHERES R40", 1800, kTrSample, kSphereScale, kSolvent, kEmptyCell, 0, false},
      {505, "SPHERES R40", 1800, kTrSample, kSphereScale, kSolvent, kEmptyCell, 0, false},
  };
  const std::vector<double> form = cell_form_factors();
  for (const Run& run : runs) {
    if (!write_raw_run(raw_dir, run, efficiency, dead, form, random)) {
      std::cerr << "synth_experiment: cannot write run " << run.number << "\n";
      return 1;
    }
  }
  if (!write_direct_run(raw_dir)) {
    std::cerr << "synth_experiment: cannot write the direct-beam run 499\n";
    return 1;
  }
  for (int number = 512; number <= 514; ++number) {
    if (!write_ring_run(ring_dir, number, 2.0, random)) {
      std::cerr << "synth_experiment: cannot write ring run " << number << "\n";
      return 1;
    }
  }
  if (!write_instrument_file(raw_dir, kMultidetector, "multidetector, D = 5 m, 6 A") ||
      !write_instrument_file(ring_dir, kRingDetector, "ring detector, D = 2 m, 10 A")) {
    std::cerr << "synth_experiment: cannot write instrument.toml\n";
    return 1;
  }
  std::ofstream truth(truth_file);
  truth << "sphere radius R (A)           " << kRadius << "\n"
        << "radius of gyration Rg (A)     " << std::sqrt(3.0 / 5.0) * kRadius << "\n"
        << "distance (m)                  " << kDistance / 100.0 << "\n"
        << "wavelength (A)                " << kLambda << "\n"
        << "beam centre X0 (cm)           " << kCentreX << "\n"
        << "beam centre Y0 (cm)           " << kCentreY << "\n"
        << "beam stop radius (cm)         " << kBeamStop << "\n"
        << "dead cells (x,y)              10,100 11,100 90,20 64,120 100,100\n"
        << "transmissions                 water " << kTrWater << ", empty cell " << kTrEmptyCell
        << ", background " << kTrBackground << ", sample " << kTrSample << "\n"
        << "scale of I(Q) = S P(Q), S     " << kSphereScale / kWater << "\n"
        << "instrument (smearing)         instrument.toml beside the runs\n";
  return truth ? 0 : 1;
}
