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

// A result as corrix writes it (monitor and time as 8-digit sums, points "+x,+y,+e") and a
// stored file as grafel writes it (constants in the header, an empty title).
void write_corrix_form(const std::filesystem::path& path, bool stored,
                       const std::vector<std::array<double, 3>>& points) {
  std::ofstream out(path, std::ios::binary);
  char line[200];
  std::snprintf(line, sizeof line,
                stored ? "ZI9000.01,           ,00000001,00000001,  1.0000,12-24-202604:14:00,"
                         "  2.50, 10.00,  1.00,  1.00,  1.00,  1.0000,%03zu\r\n"
                       : "ZI0505.01,SPHERES R40,00720000,00003600,  1.0000,12-24-202604:14:00,"
                         "  5.00,  6.00, 32.00, 32.00,  0.50,  1.0000,%03zu\r\n",
                points.size());
  out << line;
  for (const auto& p : points) {
    std::snprintf(line, sizeof line, "%+.4E,%+.4E,%+.4E\r\n", p[0], p[1], p[2]);
    out << line;
  }
}

// The text of a PDF figure, through poppler's pdftotext.
std::string pdf_text(const std::filesystem::path& pdf) {
  const std::string text_file = pdf.string() + ".txt";
  if (std::system(("pdftotext '" + pdf.string() + "' '" + text_file + "'").c_str()) != 0) return {};
  return slurp(text_file);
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
  // An I(phi) spectrum of arcuat (angles beyond any Q) and a stored file of grafel.
  write_spectrum(dir_ / "ZI0504.01", "SYNTH SPHER", {{{15, 0.0235, 4e-5}, {45, 0.0236, 4e-5}}});
  write_corrix_form(dir_ / "ZI9000.01", true, {{{0.0001, 2.0, 0.01}, {0.0004, 1.9, 0.01}}});
  const struct {
    const char* args;
    int status;
    const char* message;
  } cases[] = {
      {"plot -o a.png JUNK.01", 1, "JUNK.01: the header line does not hold the 13"},
      {"plot -o a.png ZI0505.01 MISSING.01", 1, "MISSING.01: no such file"},
      {"plot -o a.gif ZI0505.01", 2, "a.gif"},
      {"plot --guinier --kratky -o a.png ZI0505.01", 2, "excludes"},
      // What is not Q is never drawn as Q.
      {"plot --loglog -o a.png ZI0504.01", 1,
       "ZI0504.01: an I(phi) spectrum is drawn as I against phi"},
      {"plot --guinier -o a.png ZI9000.01", 1,
       "ZI9000.01: a stored file of grafel holds the points"},
      {"plot --kratky -o a.png ZI9000.01", 1, "drawn as stored"},
      {"plot -o a.png ZI0505.01 ZI0504.01", 1, "ZI0504.01: an I(phi) spectrum (its x is the angle"},
      {"plot -o a.png ZI0505.01 ZI9000.01", 1, "cannot share the axes of ZI0505.01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Ran ran = run_sans(dir_.path(), c.args);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_NE(ran.err.find(c.message), std::string::npos) << ran.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "a.png"));
  }
}

TEST_F(PlotCli, AxesNameWhatTheyShowWithTheirUnits) {
  write_spectrum(dir_ / "ZI0504.01", "SYNTH SPHER",
                 {{{15, 0.0235, 4e-5}, {45, 0.0236, 4e-5}, {75, 0.0234, 4e-5}}});
  write_corrix_form(dir_ / "ZI0505.03", false, {{{0.01, 7.4, 0.1}, {0.02, 6.8, 0.1}}});
  write_corrix_form(dir_ / "ZI9000.01", true, {{{0.0001, 2.0, 0.01}, {0.0004, 1.9, 0.01}}});
  const struct {
    const char* args;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"plot -o f.pdf ZI0504.01", {"(degrees)", "I (relative)"}, {"Q (1/"}},
      {"plot -o f.pdf ZI9000.01", {"x as stored", "y as stored"}, {"Q (1/", "Q\u00b2"}},
      {"plot -o f.pdf ZI0505.03", {"I (1/cm)", "Q (1/"}, {"relative"}},
      {"plot --kratky -o f.pdf ZI0505.01", {"(relative \u00d7 1/"}, {"1/cm"}},
      {"plot --porod -o f.pdf ZI0505.03", {"(1/cm \u00d7 1/"}, {"relative"}},
      {"plot -o f.pdf ZI0505.03 ZI0505.01", {"I (1/cm and relative)"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Ran ran = run_sans(dir_.path(), std::string(c.args) + " --force");
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string text = pdf_text(dir_ / "f.pdf");
    for (const std::string& t : c.present)
      EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
    for (const std::string& t : c.absent)
      EXPECT_EQ(text.find(t), std::string::npos) << t << "\n" << text;
  }
}

TEST_F(PlotCli, AFlatSpectrumHasNumbersOnItsIntensityAxis) {
  // The water run: I within a few per cent of 0.00257, far less than a decade.
  write_spectrum(dir_ / "ZI0501.00", "SYNTH EAU 1",
                 {{{0.01, 0.00255, 1e-5},
                   {0.02, 0.00258, 1e-5},
                   {0.04, 0.00256, 1e-5},
                   {0.08, 0.00259, 1e-5}}});
  const Ran ran = run_sans(dir_.path(), "plot -o flat.pdf ZI0501.00");
  ASSERT_EQ(ran.status, 0) << ran.err;
  const std::string text = pdf_text(dir_ / "flat.pdf");
  // Tick labels of the I axis: numbers between 0.0025 and 0.0026.
  const std::regex tick("0\\.00(25|26)[0-9]*");
  const auto n =
      std::distance(std::sregex_iterator(text.begin(), text.end(), tick), std::sregex_iterator());
  EXPECT_GE(n, 2) << text;
}

TEST_F(PlotCli, TheLegendLeavesTheFrameItsWidth) {
  // The frame spans the figure's width less its margins: its right side lies beyond 90 % of
  // the width, the legend standing inside it.
  const Ran ran = run_sans(dir_.path(), "plot -o wide.svg ZI0505.01 ZI0506.02");
  ASSERT_EQ(ran.status, 0) << ran.err;
  const std::string svg = slurp(dir_ / "wide.svg");
  const std::regex rect("M 90 50 L (\\d+) 50 L");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(svg, m, rect)) << "no frame found";
  EXPECT_GT(std::stod(m[1]), 0.9 * 860);
}

}  // namespace
