// The [detector] table of a plan of sans reduce: read with its defaults, written back as used,
// the combinations frames do not take refused with the key, and the runs refused before any
// computation, naming the file and the dataset.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "sans/companion/cli.h"
#include "sans/companion/plan.h"
#include "sans/companion/reduce.h"
#include "sans/companion/reduce_frames.h"
#include "sans/formats/frame_file.h"
#include "sans/isotropic/rings.h"

namespace fs = std::filesystem;
namespace sc = sans::companion;
namespace sf = sans::formats;

namespace {

const std::string kRegrouping = R"([regrouping]
centre = [1.2, 0.9]
ring_width = 0.05
distance = 2.0
wavelength = 6.0
)";

const std::string kDetector = R"(
[detector]
pixels = [40, 30]
pixel_size = [0.5, 0.6]
data = "/entry/data/data"
monitor = "/entry/monitor/integral"
time = 600
)";

const std::string kSample = R"(
[[sample]]
name = "s"
runs = ["run.nxs"]
transmission = 0.8
)";

TEST(FramePlan, ReadsTheDetectorAndWritesItBackAsUsed) {
  const std::string text = kRegrouping + kDetector + "solid_angle = true\nefficiency_mu_t = 0.3\n" +
                           "gravity = true\ncollimation = 8\nmask = \"m.h5:/entry/mask\"\n" +
                           kSample;
  const sc::Plan plan = sc::parse_plan("/tmp/plan.toml", text);
  ASSERT_TRUE(plan.detector.has_value());
  const sc::DetectorPlan& d = *plan.detector;
  EXPECT_EQ(d.nx, 40);
  EXPECT_EQ(d.ny, 30);
  EXPECT_EQ(d.pixel_x, 0.5);
  EXPECT_EQ(d.pixel_y, 0.6);
  EXPECT_EQ(std::get<std::string>(d.monitor), "/entry/monitor/integral");
  EXPECT_EQ(std::get<double>(d.time), 600.0);
  EXPECT_TRUE(d.solid_angle);
  EXPECT_EQ(d.efficiency_mu_t, 0.3);
  EXPECT_TRUE(d.gravity);
  EXPECT_EQ(d.collimation, 8.0);
  EXPECT_EQ(d.mask_file, "m.h5");
  EXPECT_EQ(d.mask_dataset, "/entry/mask");
  // Frames have no 2D file nor report.
  EXPECT_FALSE(plan.output.two_d);
  EXPECT_FALSE(plan.output.report);

  // The plan as used reads back to the same detector.
  const sc::Plan again = sc::parse_plan("/tmp/again.toml", sc::plan_toml(plan, plan.samples[0], {}));
  ASSERT_TRUE(again.detector.has_value());
  EXPECT_EQ(again.detector->nx, 40);
  EXPECT_EQ(again.detector->pixel_y, 0.6);
  EXPECT_EQ(again.detector->efficiency_mu_t, 0.3);
  EXPECT_EQ(again.detector->collimation, 8.0);
  EXPECT_EQ(again.detector->mask_file, "/tmp/m.h5");
  EXPECT_EQ(again.detector->mask_dataset, "/entry/mask");
  EXPECT_EQ(std::get<double>(again.detector->time), 600.0);
  const sans::integration::Geometry g = sc::frame_geometry(again);
  EXPECT_EQ(g.centre_x, 1.2);
  EXPECT_EQ(g.pixel_y, 0.6);
  EXPECT_TRUE(sc::frame_corrections(again).gravity);
}

TEST(FramePlan, RefusesWhatFramesDoNotTake) {
  struct Case {
    std::string text;
    std::string expected;  // in the message
  };
  const Case cases[] = {
      {kRegrouping + kDetector + "mask = \"mask.h5\"\n", "[detector] mask: the mask of frames is"},
      {kRegrouping + kDetector + "gravity = true\n", "[detector] collimation: missing"},
      {kRegrouping + kDetector + "pixel = 3\n", "[detector] pixel: unknown key"},
      {kRegrouping + kDetector + "efficiency_mu_t = 0\n", "[detector] efficiency_mu_t"},
      {kRegrouping + "mask = \"C:\\\\DATA\\\\MASQ\"\n" + kDetector, "[regrouping] mask"},
      {kRegrouping + "wedges = [{ phi = 0, width = 30 }]\n" + kDetector, "[regrouping] wedges"},
      {kRegrouping + kDetector + "[output]\ntwo_d = true\n", "[output] two_d"},
      {kRegrouping + kDetector + "[output]\nformats = [\"suite\"]\n", "[output] formats"},
      {kRegrouping + "\n[detector]\npixels = [40]\n", "[detector] pixels: expected [columns, rows]"},
      {kRegrouping + "\n[detector]\npixels = [40, 30]\npixel_size = 0.5\ndata = \"entry\"\n",
       "[detector] data: a dataset path begins with /"},
      {kRegrouping + "\n[detector]\npixels = [40, 30]\npixel_size = 0.5\ndata = \"/d\"\n",
       "[detector] monitor: missing"},
  };
  for (const Case& c : cases) {
    try {
      sc::parse_plan("plan.toml", c.text);
      ADD_FAILURE() << "accepted:\n" << c.text;
    } catch (const sc::Refused& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos)
          << e.what() << "\nexpected: " << c.expected;
    }
  }
}

TEST(FramePlan, RefusesBadRunsBeforeAnyComputation) {
  char templ[] = "/tmp/sans-frame-plan-XXXXXX";
  const fs::path dir = mkdtemp(templ);
  sf::FrameWrite wrong;  // 30 x 40 instead of 40 x 30
  wrong.nx = 30;
  wrong.ny = 40;
  wrong.counts.assign(1200, 1);
  std::ofstream(dir / "run.nxs", std::ios::binary) << sf::frame_file_image(wrong);
  std::ofstream(dir / "text.nxs") << "not a frame\n";
  sc::Plan plan = sc::parse_plan((dir / "plan.toml").string(), kRegrouping + kDetector + kSample);
  struct Case {
    std::string run;
    std::string expected;
  };
  const Case cases[] = {
      {"run.nxs", (dir / "run.nxs").string() + ": /entry/data/data: a frame of 30 x 40 pixels"},
      {"text.nxs", (dir / "text.nxs").string() + ": not an HDF5 file"},
      {"absent.nxs", "absent.nxs: no such file"},
  };
  for (const Case& c : cases) {
    sc::SamplePlan sample = plan.samples[0];
    sample.runs = {c.run};
    const std::string fault = sc::sample_fault(plan, sample);
    EXPECT_NE(fault.find(c.expected), std::string::npos) << fault;
  }
  // A frame given to a plan of the suite's runs.
  plan.detector.reset();
  const std::string fault = sc::sample_fault(plan, plan.samples[0]);
  EXPECT_NE(fault.find("an HDF5 file; a plan whose runs are frames has a [detector] table"),
            std::string::npos)
      << fault;
  fs::remove_all(dir);
}

// The suite's runs in sans reduce go through the engine: the ring map and tables of the
// reduction are rondelb's, for the demo's parameters with a beam stop masked.
TEST(FramePlan, TheSuitesRunsGoThroughTheEngineWithRondelbsRingMap) {
  namespace iso = sans::isotropic;
  iso::ParameterRecord p{};
  p[iso::kX0 - 1] = 32.15f;
  p[iso::kY0 - 1] = 31.9f;
  p[iso::kRingWidth - 1] = 0.5f;
  p[iso::kDistance - 1] = 5.0f;
  p[iso::kWavelength - 1] = 6.0f;
  p[iso::kPrefactor - 1] = 1.0f;
  p[iso::kMode - 1] = 16.0f;
  const iso::Detector detector = iso::detector_for_mode(16.0f);
  std::vector<bool> bad(static_cast<std::size_t>(detector.cells()), false);
  iso::RingMapBuilder builder(iso::ring_geometry(p, detector));
  std::vector<std::int16_t> entries;
  for (int cell = 0; cell < detector.cells(); ++cell) {
    const double x = (cell % 128) * 0.5 - 32.15, y = (cell / 128) * 0.5 - 31.9;
    bad[static_cast<std::size_t>(cell)] = x * x + y * y < 2.5 * 2.5;
    entries.push_back(builder.add_cell(bad[static_cast<std::size_t>(cell)]));
  }
  const iso::RingTables tables = builder.finish();
  const sc::RingMap map = sc::compute_ring_map(p, detector, bad);
  ASSERT_NE(map.engine, nullptr);
  EXPECT_EQ(map.entries, entries);
  EXPECT_EQ(map.tables.highest, tables.highest);
  EXPECT_EQ(map.tables.good, tables.good);
  EXPECT_EQ(map.tables.in_disc, tables.in_disc);
  EXPECT_EQ(map.tables.mean_q, tables.mean_q);
  EXPECT_EQ(map.tables.radius, tables.radius);
}

}  // namespace

// A centre the plan asks to be found is found on the frame and put in the plan in cm: the
// direct beam's spot (the mask, which covers the beam stop, left out), and the centre of
// symmetry of a scattering pattern (the mask's pixels left out). Frames of 160 x 120 pixels of
// 0.5 x 0.6 mm, the true centre at column 71.3, row 52.6.
TEST(FramePlan, FindsTheCentreOnTheFrame) {
  char templ[] = "/tmp/sans-frame-centre-XXXXXX";
  const fs::path dir = mkdtemp(templ);
  constexpr int kNx = 160, kNy = 120;
  constexpr double kX = 71.3, kY = 52.6;
  auto frame = [&](auto rate) {
    sf::FrameWrite f;
    f.nx = kNx;
    f.ny = kNy;
    f.monitor = 1000;
    for (int y = 0; y < kNy; ++y) {
      for (int x = 0; x < kNx; ++x) {
        const double dx = (x - kX) * 0.5, dy = (y - kY) * 0.6;  // mm
        f.counts.push_back(static_cast<std::uint32_t>(std::lround(rate(dx * dx + dy * dy))));
      }
    }
    return sf::frame_file_image(f);
  };
  std::ofstream(dir / "direct.nxs", std::ios::binary)
      << frame([](double r2) { return 50000.0 * std::exp(-r2 / (2 * 1.5 * 1.5)); });
  std::ofstream(dir / "run.nxs", std::ios::binary)
      << frame([](double r2) { return 20.0 + 4000.0 / (1.0 + r2 / 100.0); });
  // The mask covers the spot of the direct beam and a corner of the frame.
  std::vector<std::uint8_t> bad(kNx * kNy, 0);
  for (int y = 0; y < kNy; ++y) {
    for (int x = 0; x < kNx; ++x) {
      const double dx = (x - kX) * 0.5, dy = (y - kY) * 0.6;
      bad[static_cast<std::size_t>(y * kNx + x)] = dx * dx + dy * dy < 25.0 || (x < 20 && y < 20);
    }
  }
  std::ofstream(dir / "mask.h5", std::ios::binary) << sf::mask_file_image(kNx, kNy, bad);
  const std::string detector = "\n[detector]\npixels = [160, 120]\npixel_size = [0.5, 0.6]\n"
                               "data = \"/entry/data/data\"\nmonitor = 1\n"
                               "mask = \"mask.h5:/mask\"\n";
  const std::string rest = "ring_width = 0.05\ndistance = 2.0\nwavelength = 6.0\n" + detector +
                           kSample;
  struct Case {
    std::string centre;
    double tolerance;  // pixels
  };
  const Case cases[] = {
      {"centre = { direct = \"direct.nxs\" }\n", 0.02},
      {"centre = \"find\"\n", 0.2},
  };
  for (const Case& c : cases) {
    sc::Plan plan = sc::parse_plan((dir / "plan.toml").string(), "[regrouping]\n" + c.centre + rest);
    sc::find_frame_centre(plan, "run.nxs");
    EXPECT_NEAR(plan.regrouping.centre.x0, kX * 0.05, c.tolerance * 0.05) << c.centre;
    EXPECT_NEAR(plan.regrouping.centre.y0, kY * 0.06, c.tolerance * 0.06) << c.centre;
    // The plan as used holds the centre found.
    const sc::Plan again =
        sc::parse_plan((dir / "again.toml").string(), sc::plan_toml(plan, plan.samples[0], {}));
    EXPECT_EQ(again.regrouping.centre.kind, sc::CentrePlan::Kind::given);
    EXPECT_NEAR(again.regrouping.centre.x0, plan.regrouping.centre.x0, 1e-4);
  }
  // A direct-beam run without a beam is refused, naming it.
  std::ofstream(dir / "flat.nxs", std::ios::binary) << frame([](double) { return 30.0; });
  sc::Plan plan = sc::parse_plan((dir / "plan.toml").string(),
                                 "[regrouping]\ncentre = { direct = \"flat.nxs\" }\n" + rest);
  try {
    sc::find_frame_centre(plan, "run.nxs");
    ADD_FAILURE() << "a flat frame gave a centre";
  } catch (const sc::Refused& e) {
    EXPECT_NE(std::string(e.what()).find("flat.nxs: no beam centre found"), std::string::npos)
        << e.what();
  }
  fs::remove_all(dir);
}
