// The one detector geometry: the companion's image and the regrouping place every cell at the
// same cm, cells counted from 0, and the scattering angle of a point follows the tilt.
#include <gtest/gtest.h>

#include <cmath>

#include "sans/companion/detector_image.h"
#include "sans/regrouping/detector.h"

namespace sans::regrouping {
namespace {

TEST(DetectorGeometry, ModesSizesAndCellPositionsAgree) {
  struct Case {
    float mode;
    int n;
    float pitch;
    float last_cell_cm;
  };
  for (const Case c : {Case{16.0f, 128, 0.5f, 63.5f}, Case{4.0f, 64, 1.0f, 63.0f},
                       Case{16.5f, 64, 1.0f, 63.0f}, Case{0.0f, 64, 1.0f, 63.0f}}) {
    SCOPED_TRACE(c.mode);
    const Detector d = detector_for_mode(c.mode);
    EXPECT_EQ(d.n, c.n);
    EXPECT_EQ(d.pitch, c.pitch);
    EXPECT_EQ(d.count_records(), c.n * c.n / 128);
    EXPECT_EQ(d.map_records(), c.n * c.n / 512);
    EXPECT_EQ(cell_cm(d, 0), 0.0f);
    EXPECT_EQ(cell_cm(d, d.n - 1), c.last_cell_cm);
    EXPECT_EQ(detector_of_size(d.n).pitch, d.pitch);

    companion::DetectorImage image;
    image.n = c.n;
    EXPECT_EQ(image.pitch(), static_cast<double>(d.pitch));
    EXPECT_EQ(image.cell_cm(c.n - 1), static_cast<double>(c.last_cell_cm));
  }
}

TEST(DetectorGeometry, ScatteringAngleOfAnUprightAndATiltedDetector) {
  const float d = 500.0f;
  const Tilt upright = detector_tilt(0.0f, d);
  EXPECT_FALSE(upright.tilted);
  EXPECT_FLOAT_EQ(scattering_angle(upright, d, 3.0, 4.0), static_cast<float>(std::atan(5.0 / d)));
  EXPECT_EQ(scattering_angle(upright, d, 0.0, 0.0), 0.0f);

  // At the nearest point of a tilted detector the scattering angle is the tilt; it grows on
  // the side away from the beam and shrinks towards it.
  const Tilt tilted = detector_tilt(20.0f, d);
  ASSERT_TRUE(tilted.tilted);
  EXPECT_NEAR(scattering_angle(tilted, d, 0.0, 0.0), tilted.alpha, 1e-6);
  EXPECT_GT(scattering_angle(tilted, d, -10.0, 0.0), tilted.alpha);
  EXPECT_LT(scattering_angle(tilted, d, 10.0, 0.0), tilted.alpha);

  // Q = k sin(|2 theta| / 2).
  EXPECT_FLOAT_EQ(q_of_angle(2.0f, 0.5f), static_cast<float>(2.0 * std::sin(0.25)));
  EXPECT_FLOAT_EQ(q_of_angle(2.0f, -0.5f), q_of_angle(2.0f, 0.5f));
}

}  // namespace
}  // namespace sans::regrouping
