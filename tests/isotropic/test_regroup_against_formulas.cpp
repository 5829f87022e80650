// rondelb regroups a synthetic run, with a mask, into a spectrum that matches the spectrum
// computed here from the formulas of the regrouping in double precision, cell by cell.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writes a raw run and a mask byte by byte into a temporary directory, runs the rondelb program
// there as a child process with its answers on standard input, and reads back the spectrum it
// leaves. The test then sums the same cells itself and compares the two ring by ring. count_of and
// masked serve both sides, so the files on disk and the expected sums describe the same data.
// count_of takes rows and columns from 1, masked takes them from 0.
struct Geometry {
  const char* name;
  double ang0, x0, y0, dr, distance, lambda, prefactor;
  int n;  // 64 or 128
};

void PrintTo(const Geometry& g, std::ostream* os) {
  *os << g.name;
}

// Gives 3 to 99, and 65003 to 65099 in row 40: these still fit 16 bits but turn negative if read
// as signed.
int count_of(int row, int col) {
  return (row * 7 + col * 13) % 97 + 3 + (row == 40 ? 65000 : 0);
}
bool masked(int x, int y) {
  return (y == 5 && x >= 10 && x <= 20) || (x == 30 && y == 33);
}

struct Ring {
  int good = 0, in_disc = 0;
  double sum = 0, q_sum = 0;
};

class RegroupAgainstFormulas : public ::testing::TestWithParam<Geometry> {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/sans-rondelb-XXXXXX";
    root_ = mkdtemp(templ);
    fs::create_directories(root_ / "C" / "DATA");
  }
  void TearDown() override { fs::remove_all(root_); }

  void write_run(int n) {
    std::string header(256, ' ');
    // The replacements are as long as the fields they cover, so the header stays at 256 bytes and
    // the counts start right after it.
    header.replace(0, 6, "  0500");
    header.replace(30, 8, "   50000");
    std::ofstream out(root_ / "C/DATA/ZI0500.DAT", std::ios::binary);
    out << header;
    for (int r = 1; r <= n; ++r) {
      for (int c = 1; c <= n; ++c) {
        const int v = count_of(r, c);
        out.put(static_cast<char>(v >> 8));
        out.put(static_cast<char>(v & 0xFF));
      }
    }
  }
  // The mask file: marker, records of 256 words as three full blocks and one last block.
  void write_mask(int n) {
    std::vector<std::uint8_t> words(static_cast<std::size_t>(n * n / 8) * 2, 0);
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        // Each two-byte word carries eight cells in its first byte, lowest bit first. Cell x = 30,
        // y = 33 of a 64-wide mask is number 2142: word 267, byte 534, bit 6.
        if (masked(x, y)) words[static_cast<std::size_t>((y * n + x) / 8) * 2] |= 1 << (x % 8);
      }
    }
    std::ofstream out(root_ / "C/DATA/MASQ", std::ios::binary);
    out.put(0x4B);
    for (std::size_t b = 0; b < words.size() / 128; ++b) {
      // 0x81 marks 128 bytes with more of the record to follow, 0x80 the block that ends it; four
      // blocks make 512 bytes.
      const char len = static_cast<char>(b % 4 == 3 ? 0x80 : 0x81);
      out.put(len);
      out.write(reinterpret_cast<const char*>(words.data() + 128 * b), 128);
      out.put(len);
    }
    out.put(static_cast<char>(0x82));
  }

  fs::path root_;
};

TEST_P(RegroupAgainstFormulas, SpectrumMatchesTheCellByCellSums) {
  const Geometry s = GetParam();
  write_run(s.n);
  write_mask(s.n);
  std::ostringstream answers;
  answers << "TOZI\n\n\nN\nN\n"
          << "1," << s.ang0 << "\n2," << s.x0 << "\n3," << s.y0 << "\n4," << s.dr << "\n5,"
          << s.distance << "\n6," << s.lambda << "\n7," << s.prefactor << "\n8,0.5\n9,"
          << (s.n == 128 ? 16 : 4) << "\n0\nO\nMASQ\n\nO\n500\nSYNTHESE\nN\n";
  // The temporary stream closes at the end of this statement, so the answers are on disk before
  // the program starts.
  std::ofstream(root_ / "answers") << answers.str();
  const std::string command = "cd '" + root_.string() + "' && SANS_DRIVES='" + root_.string() +
                              "' '" RONDELB_PROGRAM "' < answers > transcript 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);

  // The expected spectrum, from the formulas in double precision.
  const double pitch = s.n == 128 ? 0.5 : 1.0;
  const double centre = (s.n - 1) * pitch / 2;
  const double d = 100 * s.distance;
  const double k = 4 * M_PI / s.lambda;
  const double dq = 2 * M_PI * (s.dr / d) / s.lambda;
  const double alpha = s.ang0 * M_PI / 180;
  double q0 = 0;
  // For tilted128 beta is atan(43.3 / 300), about 8.2 degrees, below the tilt of 12, so q0 is k
  // sin(1.9 degrees), about 0.083.
  if (s.ang0 != 0) {
    const double beta = std::atan(((s.n - 1) * pitch - s.x0) / d);
    if (beta < alpha) q0 = k * std::sin((alpha - beta) / 2);
  }
  std::vector<Ring> rings(181);
  int highest = 0, near_boundary = 0;
  for (int r = 1; r <= s.n; ++r) {
    for (int c = 1; c <= s.n; ++c) {
      const double x = (c - 1) * pitch, y = (r - 1) * pitch;
      if ((x - centre) * (x - centre) + (y - centre) * (y - centre) > 1296) continue;
      const double dx = x - s.x0;
      const double dy = y - s.y0;
      const double two_theta = s.ang0 == 0
                                   ? std::atan(std::sqrt(dx * dx + dy * dy) / d)
                                   : std::acos((dx * std::sin(alpha) + d * std::cos(alpha)) /
                                               std::sqrt(dx * dx + dy * dy + d * d));
      const double q = k * std::sin(two_theta / 2);
      // Adding 1.5 before truncation centres ring l on q0 + (l - 1) * dq; ring 1 reaches half a dq
      // to either side of q0.
      const double t = (q - q0) / dq + 1.5;
      // single precision puts t within a few 1e-6 of its exact value
      if (std::fabs(t - std::round(t)) < 1e-5) ++near_boundary;
      if (t < 1 || t >= 181) continue;
      const int l = static_cast<int>(t);
      // Taken before the mask is looked at, so a ring whose cells are all masked still counts
      // towards the highest ring and gets its line.
      highest = std::max(highest, l);
      ++rings[static_cast<std::size_t>(l)].in_disc;
      if (masked(c - 1, r - 1)) continue;
      Ring& ring = rings[static_cast<std::size_t>(l)];
      ++ring.good;
      ring.sum += count_of(r, c);
      ring.q_sum += q;
    }
  }
  ASSERT_EQ(near_boundary, 0) << "choose parameters without cells on a ring boundary";
  ASSERT_GT(highest, 20);

  std::ifstream in(root_ / "C/DATA/ZI0500.00");
  ASSERT_TRUE(in) << std::ifstream(root_ / "transcript").rdbuf();
  std::string line;
  std::getline(in, line);
  ASSERT_GE(line.size(), 115u);
  EXPECT_EQ(std::stoi(line.substr(112, 3)), highest);
  const double monitor = 50000 * s.prefactor;
  for (int l = 1; l <= highest; ++l) {
    ASSERT_TRUE(std::getline(in, line)) << "ring " << l;
    std::istringstream fields(line);
    double q, intensity, error;
    fields >> q >> intensity >> error;
    const Ring& ring = rings[static_cast<std::size_t>(l)];
    // A ring without good cells has nothing to average: its nominal Q is expected, with zero
    // intensity and error.
    const double mean_q = ring.good > 0 ? ring.q_sum / ring.good : q0 + (l - 1) * dq;
    const double want_i = ring.good > 0 ? ring.sum / monitor / ring.good : 0;
    const double want_e = ring.good > 0 ? std::sqrt(ring.sum) / (ring.good * monitor) : 0;
    // E10.4 keeps four significant digits
    EXPECT_NEAR(q, mean_q, 6e-4 * mean_q + 1e-9) << "ring " << l;
    // For a mantissa of 0.1000 half a unit of the last digit is 5e-4 of the value, so 6e-4 leaves
    // a little for single precision.
    EXPECT_NEAR(intensity, want_i, 6e-4 * want_i + 1e-12) << "ring " << l;
    EXPECT_NEAR(error, want_e, 6e-4 * want_e + 1e-12) << "ring " << l;
  }
  EXPECT_FALSE(std::getline(in, line));
  if (s.ang0 != 0) {
    EXPECT_GT(q0, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Detectors, RegroupAgainstFormulas,
    ::testing::Values(Geometry{"perpendicular64", 0, 30.37, 33.6, 0.8, 4, 6, 2, 64},
                      Geometry{"tilted128", 12, 20.2, 31.83, 0.6, 3, 5, 1.5, 128}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
