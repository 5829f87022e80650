// The ring computation: ring numbers of cells, ring tables, sums and normalisation.
#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

#include "sans/isotropic/rings.h"

using namespace sans::isotropic;

namespace {

// Checks the ring code in memory: the constants of a geometry, the ring of a single cell, the
// tables built from all cells, and the sums with their normalisation. Expected values are worked
// out by hand or computed a second time in double precision. RingMapBuilder is told only whether a
// cell is masked, not where it lies, so the loops have to pass every cell of the detector, row by
// row from the first, before they call finish().
ParameterRecord parameters(float ang0, float x0, float y0, float dr, float distance, float lambda,
                           float mode) {
  ParameterRecord p{};
  p[0] = ang0;
  p[1] = x0;
  p[2] = y0;
  p[3] = dr;
  p[4] = distance;
  p[5] = lambda;
  p[6] = 1.0f;
  p[8] = mode;
  return p;
}

// The geometry example: perpendicular detector, centre on the cell in row 32, column 32.
const ParameterRecord kExample = parameters(0, 31, 31, 0.7f, 5, 10, 4);

TEST(RingGeometry, ConstantsOfThePerpendicularExample) {
  const RingGeometry g = ring_geometry(kExample, detector_for_mode(4));
  EXPECT_EQ(g.detector.n, 64);
  EXPECT_FLOAT_EQ(g.d, 500.0f);
  // Lengths are in cm here, so 5 m is 500: 2 pi * (0.7 / 500) / 10 = 0.00087965, and below 4 pi /
  // 10 = 1.256637.
  EXPECT_NEAR(g.dq, 0.00087965f, 1e-8);
  EXPECT_FLOAT_EQ(g.k, 1.256637f);
  EXPECT_EQ(g.q0, 0.0f);
  EXPECT_FLOAT_EQ(g.centre, 31.5f);
  const Detector large = detector_for_mode(16);
  EXPECT_EQ(large.n, 128);
  EXPECT_EQ(large.pitch, 0.5f);
  // The middle is half the span of the cell positions: 127 * 0.5 / 2 = 31.75, against 63 / 2 =
  // 31.5 for 64 cells.
  EXPECT_FLOAT_EQ(ring_geometry(kExample, large).centre, 31.75f);
  // The mode is not truncated: 16.5 does not pass for 16 and gets the 64-cell detector, as 8 does.
  EXPECT_EQ(detector_for_mode(16.5f).n, 64);
  EXPECT_EQ(detector_for_mode(8).n, 64);
}

TEST(RingGeometry, RingsOfTheCentreAndItsNeighbours) {
  const RingGeometry g = ring_geometry(kExample, detector_for_mode(4));
  struct Case {
    int row, col, ring;
  };
  // At these small angles the ring is R / 0.7 + 1.5, truncated: 1 cm gives 2.93 and ring 2, 1.414
  // cm gives 3.52 and ring 3, 10 cm gives 15.79 and ring 15.
  const Case cases[] = {
      {32, 32, 1},                                          // R = 0
      {31, 32, 2},  {33, 32, 2}, {32, 31, 2}, {32, 33, 2},  // R = 1 cm
      {31, 31, 3},  {31, 33, 3}, {33, 31, 3}, {33, 33, 3},  // R = 1.414 cm
      {30, 32, 4},  {34, 32, 4}, {32, 30, 4}, {32, 34, 4},  // R = 2 cm
      {32, 42, 15},                                         // R = 10 cm
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ring_of_cell(g, c.row, c.col), c.ring) << c.row << "," << c.col;
  }
  // the corners are outside the disc in both modes
  for (int mode : {4, 16}) {
    // With rings 5 cm wide the corner in row 1, column 1 would fall in ring 10, so a result of 0
    // can only come from the disc, whose edge is 36 cm from the middle.
    const RingGeometry gm =
        ring_geometry(parameters(0, 31, 31, 5, 5, 10, mode), detector_for_mode(mode));
    const int n = gm.detector.n;
    for (auto [r, c] : {std::pair{1, 1}, {1, n}, {n, 1}, {n, n}}) {
      EXPECT_FALSE(cell_ring(gm, r, c).in_disc);
      EXPECT_EQ(ring_of_cell(gm, r, c), 0);
    }
  }
}

TEST(RingTables, MaskedNeighboursLeaveTheirRingWithoutGoodCells) {
  const RingGeometry g = ring_geometry(kExample, detector_for_mode(4));
  RingMapBuilder builder(g);
  int ring2_entries = 0;
  for (int row = 1; row <= 64; ++row) {
    for (int col = 1; col <= 64; ++col) {
      // These four cells are the whole of ring 2 in this geometry.
      const bool masked =
          (row == 32 && (col == 31 || col == 33)) || (col == 32 && (row == 31 || row == 33));
      const std::int16_t e = builder.add_cell(masked);
      if (masked) {
        // A masked cell gets the same entry as one outside the disc; only the tables tell the two
        // apart.
        EXPECT_EQ(e, 0);
      }
      ring2_entries += e == 2;
    }
  }
  EXPECT_EQ(ring2_entries, 0);
  const RingTables t = builder.finish();
  EXPECT_EQ(t.in_disc[1], 4);
  EXPECT_EQ(t.good[1], 0);
  // Without a good cell to average, mean Q falls back on the nominal value of the ring, one ring
  // spacing from Q = 0, and the radius on one ring width, 0.7 cm. No division by the zero count
  // may show here.
  EXPECT_NEAR(t.mean_q[1], 0.00087965f, 1e-8);
  EXPECT_NEAR(t.radius[1], 0.70f, 0.0005f);
  // ring 1 holds only the centre cell, Q = 0
  EXPECT_EQ(t.good[0], 1);
  EXPECT_EQ(t.mean_q[0], 0.0f);
  EXPECT_EQ(t.radius[0], 0.0f);
  // ring 3: the four diagonal cells, mean Q k sin(atan(sqrt(2)/500)/2)
  EXPECT_EQ(t.good[2], 4);
  EXPECT_NEAR(t.mean_q[2], 1.256637 * std::sin(std::atan(std::sqrt(2.0) / 500) / 2), 1e-8);
  // the cell walked last is in the disc only when its distance to the centre is <= 36 cm
  EXPECT_GT(t.highest, 15);
  EXPECT_LE(t.highest, kRings);
  // Entries past the highest ring must be zero and not hold nominal values, unlike an empty ring
  // below it.
  for (int l = t.highest + 1; l <= kRings; ++l) {
    EXPECT_EQ(t.mean_q[static_cast<std::size_t>(l - 1)], 0.0f);
    EXPECT_EQ(t.in_disc[static_cast<std::size_t>(l - 1)], 0);
  }
}

TEST(RingTables, DiscCellsAreCountedOnceAndCornersNever) {
  for (int mode : {4, 16}) {
    // wide rings: every cell of the disc falls in rings 1 ... 180
    const ParameterRecord p = parameters(0, 20, 40, 2.0f, 2, 6, static_cast<float>(mode));
    // No disc cell is more than about 50.4 cm from the beam centre at (20, 40), and 50.4 / 2 + 1.5
    // stays below 27, so no cell is lost past ring 180.
    const RingGeometry g = ring_geometry(p, detector_for_mode(static_cast<float>(mode)));
    const int n = g.detector.n;
    const double pitch = g.detector.pitch;
    const double centre = (n - 1) * pitch / 2;
    int disc = 0;
    RingMapBuilder builder(g);
    for (int r = 1; r <= n; ++r) {
      for (int c = 1; c <= n; ++c) {
        const double dx = (c - 1) * pitch - centre, dy = (r - 1) * pitch - centre;
        disc += dx * dx + dy * dy <= 1296.0;
        builder.add_cell(false);
        // The slice must be full right after every kMapSlice-th cell and no longer so after the
        // next add_cell, with no call in between to empty it.
        if (((r - 1) * n + c) % kMapSlice == 0) {
          EXPECT_TRUE(builder.slice_full());
        } else {
          EXPECT_FALSE(builder.slice_full());
        }
      }
    }
    const RingTables t = builder.finish();
    int in_disc = 0, good = 0;
    for (int l = 0; l < kRings; ++l) {
      in_disc += t.in_disc[static_cast<std::size_t>(l)];
      good += t.good[static_cast<std::size_t>(l)];
    }
    // Both totals equal the independent count: each disc cell falls in exactly one ring, and with
    // nothing masked all of them are good.
    EXPECT_EQ(in_disc, disc) << mode;
    EXPECT_EQ(good, disc) << mode;
    EXPECT_LT(disc, n * n);
  }
}

TEST(RingGeometry, TiltedDetectorFollowsTheScatteringAngle) {
  // 20 degrees of tilt, beam centre off the detector's middle
  const ParameterRecord p = parameters(20, 10, 32, 0.5f, 3, 8, 16);
  const RingGeometry g = ring_geometry(p, detector_for_mode(16));
  ASSERT_TRUE(g.tilt.tilted);
  const double alpha = 20 * 0.0174533, d = 300;
  const double k = 12.56637 / 8;
  const double beta = std::atan((127 * 0.5 - 10) / d);
  ASSERT_LT(beta, alpha);
  // beta is atan(53.5 / 300), about 10.1 degrees, so q0 is k sin(4.94 degrees), about 0.135. Rings
  // are numbered from this Q, not from 0.
  const double q0 = k * std::sin((alpha - beta) / 2);
  EXPECT_NEAR(g.q0, q0, 1e-6);
  const double dq = 6.283185 * (0.5 / d) / 8;
  int compared = 0;
  for (int r = 1; r <= 128; r += 3) {
    for (int c = 1; c <= 128; c += 3) {
      const double x = (c - 1) * 0.5, y = (r - 1) * 0.5;
      const double ex = x - 31.75, ey = y - 31.75;
      if (ex * ex + ey * ey > 1296) {
        EXPECT_EQ(ring_of_cell(g, r, c), 0);
        continue;
      }
      const double s = std::sqrt((x - 10) * (x - 10) + (y - 32) * (y - 32) + d * d);
      const double two_theta = std::acos(((x - 10) * std::sin(alpha) + d * std::cos(alpha)) / s);
      const double q = k * std::sin(two_theta / 2);
      const double t = (q - q0) / dq + 1.5;
      // Within 1e-3 of a whole number, single and double precision may truncate to different
      // rings, which would be no error.
      if (std::fabs(t - std::round(t)) < 1e-3) continue;  // too near a ring boundary
      const int expected = t >= 1 && t < 181 ? static_cast<int>(t) : 0;
      EXPECT_EQ(ring_of_cell(g, r, c), expected) << r << "," << c;
      ++compared;
    }
  }
  // Makes sure that the skipped cells have not left the comparison nearly empty; the steps of 3
  // visit 43 * 43 = 1849 cells.
  EXPECT_GT(compared, 1000);
  // Q0 is the Q of the last column on the row through the nearest point: ring 1
  EXPECT_EQ(ring_of_cell(g, 65, 128), 1);
  // Column 21 is x = 10, the nearest point itself, seen at the full 20 degrees: Q is about 0.273,
  // which lands near ring 106.
  EXPECT_GT(ring_of_cell(g, 65, 21), 1);
}

TEST(ParameterFault, ImpossibleParametersAreRefused) {
  const Detector det = detector_for_mode(4);
  struct Case {
    ParameterRecord p;
    std::optional<ParameterFault> fault;  // none: accepted
    std::string_view text = "";             // what the template tells
  };
  const float inf = INFINITY;
  // With several values at zero the distance is reported first. The out-of-range cases are inputs
  // that are infinite or leave the range of a float on the way: 1e37 m is 1e39 cm, above the
  // largest float. In the last case the sine would be 2.5 / (2 * 1) = 1.25.
  const Case cases[] = {
      {kExample, std::nullopt},
      {parameters(3, 31, 31, 0.7f, 5, 10, 4), std::nullopt},
      {parameters(0, 31, 31, 0.7f, 0, 10, 4), ParameterFault::zero_distance, "DISTANCE E-D NULLE"},
      {parameters(0, 31, 31, 0.7f, 5, 0, 4), ParameterFault::zero_wavelength,
       "LONGUEUR D ONDE NULLE"},
      {parameters(0, 31, 31, 0, 5, 10, 4), ParameterFault::zero_ring_width, "LARGEUR DR NULLE"},
      {parameters(0, 0, 0, 0, 0, 0, 0), ParameterFault::zero_distance, "DISTANCE E-D NULLE"},
      {parameters(0, inf, 31, 0.7f, 5, 10, 4), ParameterFault::out_of_range,
       "VALEUR HORS LIMITES"},
      {parameters(0, 31, 31, 0.7f, 1e37f, 10, 4), ParameterFault::out_of_range,
       "VALEUR HORS LIMITES"},
      {parameters(0, 31, 31, 0.7f, 1e-30f, 1e-20f, 4), ParameterFault::out_of_range,
       "VALEUR HORS LIMITES"},
      // a distance of 1 cm with rings 2.5 cm wide: the centre of ring 2 lies beyond any Q
      // that can be seen (asin of more than 1)
      {parameters(0, 31, 31, 2.5f, 0.01f, 10, 4), ParameterFault::rings_beyond_largest_angle,
       "ANNEAUX AU-DELA DE L ANGLE MAXIMAL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto fault = parameter_fault(c.p, det);
    EXPECT_EQ(fault, c.fault);
    if (fault) {
      const std::string_view text = fault_template(*fault);
      EXPECT_EQ(text, "(' PARAMETRES INCORRECTS : " + std::string(c.text) + "')");
    }
  }
}

TEST(RunSums, OneAdditionPerCellOfAUsedRing) {
  RingSums sums{};
  const std::int16_t entries[] = {0, 1, 2, 2, 180, 0, -3, 1};
  // Entries of 0 and below are skipped with their counts. Ring 1 gets 65535 + 1 = 65536, which no
  // longer fits 16 bits, so the sums must be wider than the counts.
  const std::uint16_t counts[] = {999, 65535, 7, 8, 11, 5, 4, 1};
  EXPECT_TRUE(add_counts(entries, counts, sums));
  EXPECT_EQ(sums[0], 65536);
  EXPECT_EQ(sums[1], 15);
  EXPECT_EQ(sums[179], 11);
  // an entry above 180 is a damaged ring map and never touches memory outside the sums
  const std::int16_t bad[] = {181, 1};
  const std::uint16_t two[] = {1, 1};
  EXPECT_FALSE(add_counts(bad, two, sums));
}

TEST(RunSums, NormalisationPerGoodCellAndMonitor) {
  RingTables t;
  t.highest = 4;
  t.good = {};
  t.good[0] = 4;   // S = 400
  t.good[1] = 0;   // no good cells
  t.good[2] = 10;  // S = 0
  t.good[3] = 1;
  RingSums sums{};
  sums[0] = 400;
  // Counts in a ring without good cells must give zero intensity and error, not a division by
  // zero.
  sums[1] = 50;
  sums[3] = 65535;
  sums[4] = 12;  // above the highest ring: not normalised
  const float m = monitor_value(1000, 2.0f);
  EXPECT_EQ(m, 2000.0f);
  const RunSpectrum s = normalise(sums, t, m);
  // 400 / (4 * 2000) = 0.05, and the error takes the square root of the sum: 20 / 8000 = 0.0025.
  EXPECT_FLOAT_EQ(s.intensity[0], 0.05f);
  EXPECT_FLOAT_EQ(s.error[0], 20.0f / (4 * 2000.0f));
  EXPECT_EQ(s.intensity[1], 0.0f);
  EXPECT_EQ(s.error[1], 0.0f);
  EXPECT_EQ(s.intensity[2], 0.0f);
  EXPECT_EQ(s.error[2], 0.0f);
  EXPECT_FLOAT_EQ(s.intensity[3], 65535.0f / 2000.0f);
  EXPECT_EQ(s.intensity[4], 0.0f);
  // A product of zero, from either factor, is replaced by 1.0E-4, so normalise never divides by a
  // zero monitor.
  EXPECT_EQ(monitor_value(0, 1.0f), 1.0E-4f);
  EXPECT_EQ(monitor_value(5000, 0.0f), 1.0E-4f);
}

}  // namespace
