// The pieces of sans reduce beside the plan: the checksum of the inputs, the Guinier fit and
// its range, and the cells of a wedge.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sans/companion/cli.h"
#include "sans/companion/files.h"
#include "sans/companion/guinier.h"
#include "sans/companion/reduce.h"

namespace sans::companion {
namespace {

TEST(Sha256, KnownDigests) {
  // FIPS 180-4 examples: one block, a message whose padding needs a second block, and none.
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, OfAnInputReadPieceByPiece) {
  // A run file of frames may be larger than any file of the suite: read piece by piece, it is
  // hashed whole; held to a smaller limit, it is refused by name.
  const std::filesystem::path path =
      std::filesystem::path(::testing::TempDir()) / "sha256-large-input.bin";
  const std::uintmax_t size = kLargestInput + 100003;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "frame";
  }
  std::filesystem::resize_file(path, size);  // "frame" and zeros, sparse
  std::string whole(static_cast<std::size_t>(size), '\0');
  whole.replace(0, 5, "frame");
  EXPECT_EQ(sha256_of_input(path.string(), size), sha256_hex(whole));
  try {
    sha256_of_input(path.string(), kLargestInput);
    ADD_FAILURE() << "a file over the limit was hashed";
  } catch (const Refused& e) {
    EXPECT_NE(std::string(e.what()).find("sha256-large-input.bin"), std::string::npos) << e.what();
  }
  std::filesystem::remove(path);
}

// I = I0 exp(-(Q Rg)^2 / 3) with 1 % errors, from Q = 0.002; the first points carry no
// measurement (behind the beam stop).
struct Guinier {
  std::vector<float> q, i, e;
};
Guinier guinier_curve(double rg, double i0, int blind) {
  Guinier g;
  for (int k = 0; k < 80; ++k) {
    const double q = 0.002 + 0.001 * k;
    g.q.push_back(static_cast<float>(q));
    const double intensity = i0 * std::exp(-q * q * rg * rg / 3);
    g.i.push_back(k < blind ? 0.0f : static_cast<float>(intensity));
    g.e.push_back(k < blind ? 0.0f : static_cast<float>(0.01 * intensity));
  }
  return g;
}

TEST(Guinier, AnExactGuinierCurveGivesItsRgAndI0OverTheLongestRange) {
  const Guinier g = guinier_curve(40.0, 7.5, 3);
  const GuinierFit f = guinier_fit(g.q, g.i, g.e);
  ASSERT_TRUE(f.ok) << f.why;
  EXPECT_EQ(f.first, 3u);  // the first point with an error
  EXPECT_NEAR(f.rg, 40.0, 1e-3);
  EXPECT_NEAR(f.i0, 7.5, 1e-4);
  // The last point satisfies Q Rg <= 1.3 and the next one would not.
  EXPECT_LE(f.q_max * f.rg, kGuinierLimit);
  EXPECT_GT(g.q[f.last + 1] * f.rg, kGuinierLimit);
  EXPECT_EQ(f.points, f.last - f.first + 1);
  EXPECT_GT(f.rg_error, 0);
  EXPECT_LT(f.rg_error, 0.5);
  EXPECT_GT(f.i0_error, 0);
}

TEST(Guinier, NoRangeWithoutAFallingLine) {
  Guinier flat = guinier_curve(0.0, 1.0, 0);
  for (std::size_t k = 0; k < flat.i.size(); ++k) flat.i[k] = 1.0f + 0.001f * static_cast<float>(k);
  EXPECT_FALSE(guinier_fit(flat.q, flat.i, flat.e).ok);
  const Guinier blind = guinier_curve(40.0, 1.0, 80);
  const GuinierFit f = guinier_fit(blind.q, blind.i, blind.e);
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.why, "no point carries a measurement");
}

TEST(Wedge, CellsWithinHalfTheWidthOfPhiOrOfItsMirror) {
  const WedgePlan w{30.0, 20.0};
  struct Case {
    double x, y;
    bool in;
  };
  const double c = 10.0;  // the centre at (10, 10)
  auto at = [&](double phi_degrees, double r) {
    const double a = phi_degrees * M_PI / 180;
    return std::pair{c + r * std::cos(a), c + r * std::sin(a)};
  };
  for (const auto& [phi, in] : std::vector<std::pair<double, bool>>{
           {30, true}, {39.9, true}, {40.1, false}, {20.1, true}, {19.9, false},
           {210, true}, {219.9, true}, {-150, true}, {220.1, false}, {120, false}, {300, false}}) {
    const auto [x, y] = at(phi, 5.0);
    EXPECT_EQ(in_wedge(w, c, c, x, y), in) << "phi = " << phi;
  }
  // A wedge across phi = 0 takes the angles on both sides of it.
  const WedgePlan across{0.0, 30.0};
  EXPECT_TRUE(in_wedge(across, c, c, at(350, 3).first, at(350, 3).second));
  EXPECT_TRUE(in_wedge(across, c, c, at(170, 3).first, at(170, 3).second));
}

}  // namespace
}  // namespace sans::companion
