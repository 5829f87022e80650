// sans centre and sans image on the frames of an area detector that is neither square nor of
// the multidetector's size: 1024 x 512 pixels of 1 x 1.5 mm, the beam well off the middle, in
// NeXus files written by the one writer of frames.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "command_line.h"
#include "png_pixels.h"
#include "sans/companion/detector_picture.h"
#include "sans/companion/figure.h"
#include "sans/formats/frame_file.h"
#include "synthetic_runs.h"

namespace {

namespace sc = sans::companion;
namespace sf = sans::formats;
using sans::test_support::Ran;
using sans::test_support::run_sans;
using sans::test_support::ScratchDir;

constexpr int kNx = 1024, kNy = 512;
constexpr double kPixelX = 0.10, kPixelY = 0.15;  // cm
constexpr double kX0 = 61.37, kY0 = 33.81;        // cm: column 613.7, row 225.4
constexpr double kStop = 3.0;                     // cm, the beam stop's radius
const std::string kFrameOptions = "--data /entry/data/data --pixel-size 1,1.5 ";

double json_number(const std::string& json, const std::string& key) {
  std::smatch m;
  if (!std::regex_search(json, m, std::regex("\"" + key + "\":(-?[0-9.eE+-]+)"))) return NAN;
  return std::stod(m[1]);
}

// The share of a Gaussian (centre m, deviation s, cm) over the pixel [lo, hi] cm.
double share(double lo, double hi, double m, double s) {
  return 0.5 * (std::erf((hi - m) / (s * std::sqrt(2.0))) - std::erf((lo - m) / (s * std::sqrt(2.0))));
}

// The mean counts of a pixel: an attenuated direct beam (a spot of 0.4 cm) on a faint
// background, or dilute spheres at 4 m behind the beam stop.
double mean_count(bool direct, int col, int row) {
  const double x = col * kPixelX, y = row * kPixelY;
  if (direct) {
    return 0.05 + 2e5 * share(x - kPixelX / 2, x + kPixelX / 2, kX0, 0.4) *
                      share(y - kPixelY / 2, y + kPixelY / 2, kY0, 0.4);
  }
  const double r = std::hypot(x - kX0, y - kY0);
  if (r < kStop) return 0.5;
  const double q = 4 * M_PI / 6.0 * std::sin(std::atan(r / 400.0) / 2), qr = q * 60;
  const double f = 3 * (std::sin(qr) - qr * std::cos(qr)) / (qr * qr * qr);
  return 200 * f * f + 10;
}

// A frame of Poisson counts, `layers` layers of a share each (0: a 2D dataset).
sf::FrameWrite frame_of(bool direct, int layers, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  sf::FrameWrite frame;
  frame.nx = kNx;
  frame.ny = kNy;
  frame.layers = layers;
  frame.monitor = 1e6;
  frame.time = 600;
  for (int layer = 0; layer < std::max(1, layers); ++layer) {
    for (int row = 0; row < kNy; ++row) {
      for (int col = 0; col < kNx; ++col) {
        const double mean = mean_count(direct, col, row) / std::max(1, layers);
        frame.counts.push_back(
            static_cast<std::uint32_t>(std::poisson_distribution<long long>(mean)(random)));
      }
    }
  }
  return frame;
}

class FrameCli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "C" / "DATA");
    // The beam stop's mask, a little wider than the stop.
    std::vector<std::uint8_t> bad(static_cast<std::size_t>(kNx) * kNy, 0);
    for (int row = 0; row < kNy; ++row)
      for (int col = 0; col < kNx; ++col)
        bad[static_cast<std::size_t>(row) * kNx + col] =
            std::hypot(col * kPixelX - kX0, row * kPixelY - kY0) < kStop + 0.2;
    store("MASK.h5", sf::mask_file_image(kNx, kNy, bad, "stop"));
  }
  void store(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  ScratchDir dir_;
};

TEST_F(FrameCli, FindsTheKnownCentreOfANonSquareFrameInTheCoordinatesOfAPlan) {
  struct Case {
    const char* name;
    bool direct;
    int layers;
    const char* options;
    double tolerance;  // cm
  };
  const Case cases[] = {
      {"direct beam, recognised", true, 0, "", 0.005},
      {"direct beam, 3 layers summed, asked", true, 3, "--direct", 0.005},
      {"scattering, the beam stop masked, recognised", false, 0, "--mask MASK.h5:/stop", 0.03},
      {"scattering, 3 layers summed, unmasked, asked", false, 3, "--scattering", 0.03},
  };
  std::uint64_t seed = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store("RUN.nxs", sf::frame_file_image(frame_of(c.direct, c.layers, seed++)));
    const Ran ran =
        run_sans(dir_.path(), "centre --json " + kFrameOptions + c.options + " RUN.nxs");
    ASSERT_EQ(ran.status, 0) << ran.err;
    const double x0 = json_number(ran.out, "x0"), y0 = json_number(ran.out, "y0");
    const double sx = json_number(ran.out, "sigma_x0"), sy = json_number(ran.out, "sigma_y0");
    EXPECT_NEAR(x0, kX0, c.tolerance) << ran.out;
    EXPECT_NEAR(y0, kY0, c.tolerance) << ran.out;
    // The uncertainty in cm along each axis, each from its own pitch: the error lies within it.
    EXPECT_GT(sx, 0.0);
    EXPECT_GT(sy, 0.0);
    EXPECT_LT(std::fabs(x0 - kX0), 4 * sx + 1e-5) << ran.out;
    EXPECT_LT(std::fabs(y0 - kY0), 4 * sy + 1e-5) << ran.out;
    EXPECT_NE(ran.out.find(c.direct ? "\"method\":\"direct\"" : "\"method\":\"scattering\""),
              std::string::npos)
        << ran.out;
  }
  // Told as the plan of sans reduce takes it, not as rondelb's answers.
  const Ran text = run_sans(dir_.path(), "centre " + kFrameOptions + "RUN.nxs");
  ASSERT_EQ(text.status, 0) << text.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      text.out, m, std::regex("centre = \\[([0-9.]+), ([0-9.]+)\\] .*1024 x 512 pixels")))
      << text.out;
  EXPECT_NEAR(std::stod(m[1]), kX0, 0.03);
  EXPECT_NEAR(std::stod(m[2]), kY0, 0.03);
  EXPECT_EQ(text.out.find("rondelb"), std::string::npos) << text.out;
}

TEST_F(FrameCli, RefusesFramesAndOptionsThatDoNotFitNamingTheFileAndThePath) {
  store("RUN.nxs", sf::frame_file_image(frame_of(true, 0, 1)));
  ASSERT_TRUE(sans::test_support::write_raw_run(RAWRUN_BIN, dir_ / "ZI0600.DAT", 64,
                                                std::vector<std::uint32_t>(64 * 64, 5)));
  store("SMALL.h5", sf::mask_file_image(10, 10, std::vector<std::uint8_t>(100, 0), "stop"));
  struct Case {
    std::string args;
    int status;
    std::string said;
  };
  const Case cases[] = {
      {"RUN.nxs", 1, "sans: RUN.nxs: an HDF5 run file: name its frame's dataset with --data"},
      {"--pixel-size 1 --data /entry/data/none RUN.nxs", 1,
       "RUN.nxs: /entry/data/none: no such dataset"},
      {"--pixel-size 1 --data /entry/duration RUN.nxs", 1,
       "RUN.nxs: /entry/duration: of a scalar; a frame has 2 dimensions"},
      {"--data /entry/data/data RUN.nxs", 1, "RUN.nxs: a frame's pixels are placed in cm"},
      {kFrameOptions + "--mask MASK.h5 RUN.nxs", 1,
       "MASK.h5: the mask of a frame is FILE:/DATASET"},
      {kFrameOptions + "--mask MASK.h5:/none RUN.nxs", 1, "MASK.h5: /none: no such dataset"},
      {kFrameOptions + "--mask SMALL.h5:/stop RUN.nxs", 1,
       "SMALL.h5: /stop: a mask of 10 x 10 (rows x columns), the detector has 512 x 1024"},
      {kFrameOptions + "--mask ZI0600.DAT:/stop RUN.nxs", 1, "ZI0600.DAT: not an HDF5 file"},
      {"--data /entry/data/data ZI0600.DAT", 1,
       "sans: ZI0600.DAT: a raw run of the suite, not an HDF5 run file"},
      {"--pixel-size 0.5 ZI0600.DAT", 1, "ZI0600.DAT: a raw run's cells are those of its detector"},
      {"--data /entry/data/data --pixel-size 0,1 RUN.nxs", 2, "sans: --pixel-size: \"0,1\""},
      {"--data /entry/data/data --pixel-size 1,2,3 RUN.nxs", 2, "sans: --pixel-size: \"1,2,3\""},
  };
  for (const char* command : {"centre", "image"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + " " + c.args);
      const Ran ran = run_sans(dir_.path(), std::string(command) + " " + c.args);
      EXPECT_EQ(ran.status, c.status) << ran.err;
      EXPECT_EQ(ran.err.rfind("sans: ", 0), 0u) << ran.err;
      EXPECT_NE(ran.err.find(c.said), std::string::npos) << ran.err;
      EXPECT_TRUE(ran.out.empty()) << ran.out;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "RUN.nxs.png"));
}

std::uint32_t hex(const sc::Rgb& c) {
  auto channel = [](double v) { return static_cast<std::uint32_t>(v * 255.0 + 0.5); };
  return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// The picture holds the frame's shape: 512 x 256 squares of 2 x 2 pixels, the masked ones grey.
TEST_F(FrameCli, DrawsTheFrameInItsShape) {
  store("RUN.nxs", sf::frame_file_image(frame_of(false, 0, 2)));
  const Ran ran = run_sans(dir_.path(),
                           "image " + kFrameOptions + "--mask MASK.h5:/stop -o run.png RUN.nxs");
  ASSERT_EQ(ran.status, 0) << ran.err;
  const auto png = sans::test_support::read_png_pixels(dir_ / "run.png");
  ASSERT_TRUE(png.ok);
  const sc::PictureLayout l = sc::detector_picture_layout(kNx, kNy);
  EXPECT_EQ(l.block, 2);
  EXPECT_EQ(l.plot_width, 512);
  EXPECT_EQ(l.plot_height, 256);
  EXPECT_EQ(png.width, l.width);
  EXPECT_EQ(png.height, l.height);
  // The drawing unit showing pixel (col, row), rows upwards.
  auto at = [&](double col, double row) {
    return png.at(l.plot_x + static_cast<int>(col / l.block),
                  l.plot_y + l.plot_height - 1 - static_cast<int>(row / l.block));
  };
  const std::uint32_t grey = hex(sc::kMaskedGrey);
  EXPECT_EQ(at(kX0 / kPixelX, kY0 / kPixelY), grey);       // the beam stop, masked
  EXPECT_NE(at(kX0 / kPixelX + 40, kY0 / kPixelY), grey);  // beside it, 4 cm along x
  EXPECT_EQ(at(kX0 / kPixelX, kY0 / kPixelY + 18), grey);  // 2.7 cm along y: masked
  EXPECT_NE(at(kX0 / kPixelX, kY0 / kPixelY + 24), grey);  // 3.6 cm along y: not
  // Darker (the green of viridis grows along it) 70 cm from the beam, at pixel (0, 0).
  EXPECT_LT(at(0, 0) >> 8 & 0xFF, at(kX0 / kPixelX + 40, kY0 / kPixelY) >> 8 & 0xFF);
}

}  // namespace
