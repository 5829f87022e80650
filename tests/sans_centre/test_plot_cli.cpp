// sans plot through the command line: the figures' files, and in them one disc per point and
// one legend entry per curve, each curve in its own colour.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "command_line.h"
#include "png_pixels.h"
#include "sans/companion/curve_plot.h"

namespace {

namespace sc = sans::companion;
using sans::test_support::Ran;
using sans::test_support::run_sans;
using sans::test_support::ScratchDir;
using sans::test_support::slurp;

// A spectrum file as rondelb and corrix write it: the 13-item header, then x, y, error.
void write_spectrum(const std::filesystem::path& path, const std::string& title,
                    const std::vector<std::array<double, 3>>& points) {
  std::ofstream out(path, std::ios::binary);
  char line[160];
  std::snprintf(line, sizeof line,
                "  0505. 1,%-11s,  360000,    1800,  1.0000,22/12/202612:00:00,  5.00,  6.00,"
                " 32.00, 32.00,   .50,  1.0000,%3zu\r\n",
                title.c_str(), points.size());
  out << line;
  for (const auto& p : points) {
    std::snprintf(line, sizeof line, "%10.4E %10.4E %10.4E\r\n", p[0], p[1], p[2]);
    out << line;
  }
}

// The filled shapes of an SVG drawing in the colours of curves 0 ... curves - 1: how many of
// each. Black, white and greys (text, frame, background) are left aside.
std::vector<int> discs_per_curve(const std::string& svg, std::size_t curves) {
  std::vector<int> count(curves, 0);
  const std::regex fill("fill:rgb\\(([0-9.]+)%,([0-9.]+)%,([0-9.]+)%\\)");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), fill); it != std::sregex_iterator();
       ++it) {
    const double r = std::stod((*it)[1]) / 100, g = std::stod((*it)[2]) / 100,
                 b = std::stod((*it)[3]) / 100;
    if (std::fabs(r - g) < 0.01 && std::fabs(g - b) < 0.01) continue;
    for (std::size_t k = 0; k < curves; ++k) {
      const sc::Rgb c = sc::curve_colour(k);
      if (std::fabs(c.r - r) < 0.01 && std::fabs(c.g - g) < 0.01 && std::fabs(c.b - b) < 0.01)
        ++count[k];
    }
  }
  return count;
}

class PlotCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // A: six points, one of them empty (I = 0, a ring without good cells). B: four points,
    // one negative (a background subtracted from little).
    write_spectrum(dir_ / "ZI0505.01", "SAMPLE A",
                   {{{0.01, 5, 0.1},
                     {0.02, 4, 0.1},
                     {0.03, 0, 0},
                     {0.04, 2, 0.1},
                     {0.05, 1, 0.05},
                     {0.06, 0.5, 0.05}}});
    write_spectrum(dir_ / "ZI0506.02", "SAMPLE B",
                   {{{0.01, 3, 0.1}, {0.02, -0.2, 0.1}, {0.03, 1, 0.1}, {0.04, 0.5, 0.1}}});
  }
  ScratchDir dir_;
};

TEST_F(PlotCli, EveryRepresentationInEveryFormatShowsEachPointOnce) {
  const struct {
    const char* option;
    int a, b;  // points shown of A and of B
  } cases[] = {
      {"", 5, 3},                               // log-log: B's negative point cannot be shown
      {"--loglog", 5, 3}, {"--guinier", 5, 3},  // nor its logarithm
      {"--kratky", 5, 4}, {"--porod", 5, 4},
  };
  int k = 0;
  for (const auto& c : cases) {
    for (const char* format : {"png", "svg", "pdf"}) {
      SCOPED_TRACE(std::string(c.option) + " " + format);
      const std::string out = "figure" + std::to_string(k++) + "." + format;
      const Ran ran = run_sans(
          dir_.path(), std::string("plot ") + c.option + " -o " + out + " ZI0505.01 ZI0506.02");
      ASSERT_EQ(ran.status, 0) << ran.err;
      const std::string bytes = slurp(dir_ / out);
      std::string svg;
      if (std::string(format) == "png") {
        const auto png = sans::test_support::read_png_pixels(dir_ / out);
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.width, 860);
        EXPECT_EQ(png.height, 560);
        continue;
      }
      if (std::string(format) == "svg") {
        svg = bytes;
      } else {
        ASSERT_EQ(bytes.rfind("%PDF-", 0), 0u);
        // The PDF drawn again as SVG by poppler, which keeps one path per filled shape.
        const std::string command = "pdftocairo -svg '" + (dir_ / out).string() + "' '" +
                                    (dir_ / (out + ".svg")).string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << "pdftocairo (poppler-utils) is needed";
        svg = slurp(dir_ / (out + ".svg"));
      }
      ASSERT_NE(svg.find("</svg>"), std::string::npos);
      // One disc per point, and one in the legend.
      EXPECT_EQ(discs_per_curve(svg, 2), (std::vector<int>{c.a + 1, c.b + 1}));
    }
  }
}

TEST_F(PlotCli, TheLegendNamesEachFileByTitleAndName) {
  const Ran ran = run_sans(dir_.path(), "plot -o legend.pdf ZI0505.01 ZI0506.02");
  ASSERT_EQ(ran.status, 0) << ran.err;
  const std::string text_file = (dir_ / "legend.txt").string();
  ASSERT_EQ(std::system(
                ("pdftotext '" + (dir_ / "legend.pdf").string() + "' '" + text_file + "'").c_str()),
            0);
  const std::string text = slurp(text_file);
  EXPECT_NE(text.find("SAMPLE A (ZI0505.01)"), std::string::npos) << text;
  EXPECT_NE(text.find("SAMPLE B (ZI0506.02)"), std::string::npos) << text;
  EXPECT_NE(text.find("Q (1/"), std::string::npos) << text;
}

TEST_F(PlotCli, RefusesWhatItCannotDraw) {
  {
    std::ofstream junk(dir_ / "JUNK.01");
    junk << "not a spectrum at all\r\n";
  }
  const struct {
    const char* args;
    int status;
    const char* message;
  } cases[] = {
      {"plot -o a.png JUNK.01", 1, "JUNK.01: the header line does not hold the 13"},
      {"plot -o a.png ZI0505.01 MISSING.01", 1, "MISSING.01: no such file"},
      {"plot -o a.gif ZI0505.01", 2, "a.gif"},
      {"plot --guinier --kratky -o a.png ZI0505.01", 2, "excludes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Ran ran = run_sans(dir_.path(), c.args);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_NE(ran.err.find(c.message), std::string::npos) << ran.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "a.png"));
  }
}

}  // namespace
