#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sans/platform/pc_graphics.h"
#include "sans/plotting/drawing.h"

namespace sans::plotting {
namespace {

using platform::PcMode;
using platform::PcScreen;

constexpr int kData = 14;

// A spectrum of transformed points (XT, YT) with bar ends YH, YL.
Spectrum points(std::string id, std::vector<std::array<double, 4>> values) {
  Spectrum s;
  s.id = std::move(id);
  for (auto [xt, yt, yh, yl] : values) {
    s.add_point(0, 0, 0);
    s.xt.back() = xt;
    s.yt.back() = yt;
    s.yh.back() = yh;
    s.yl.back() = yl;
  }
  return s;
}

PlotRequest request_for(const std::vector<Spectrum>& spectra, PlotLimits limits) {
  PlotRequest r;
  r.spectra = &spectra;
  r.limits = limits;
  r.data_colour = kData;
  r.title = " I en fonction de Q";
  return r;
}

// The screen pixel of a logical point.
int at(const PcScreen& s, double x, double y) {
  return s.pixel(s.map_x(x), s.map_y(y));
}

// Whether the cells of a text at (row, column) show exactly that text.
::testing::AssertionResult shows_text(const PcScreen& s, int row, int column,
                                      const std::string& text) {
  PcScreen reference(s.mode());
  reference.text(row, column, text, 15);
  const int n = static_cast<int>(platform::decode_utf8(text).size());
  for (int y = (row - 1) * s.cell_height(); y < row * s.cell_height(); ++y) {
    for (int x = (column - 1) * s.cell_width(); x < (column - 1 + n) * s.cell_width(); ++x) {
      if (s.pixel(x, y) != reference.pixel(x, y)) {
        return ::testing::AssertionFailure()
               << "\"" << text << "\" not shown at row " << row << ", column " << column;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(Drawing, FrameAndBorderInTheirColours) {
  const std::vector<Spectrum> spectra = {points("0500.00", {{5, 5, 5, 5}})};
  PcScreen vga(PcMode::vga);
  draw_plot(vga, request_for(spectra, {0, 10, 0, 10}));
  for (double x : {130.0, 400.0, 640.0}) {
    EXPECT_EQ(at(vga, x, 20), 15);
    EXPECT_EQ(at(vga, x, 280), 15);
  }
  for (double y : {35.0, 150.0, 270.0}) {
    EXPECT_EQ(at(vga, 100, y), 15);
    EXPECT_EQ(at(vga, 660, y), 15);
  }
  EXPECT_EQ(vga.pixel(320, 0), 5);
  EXPECT_EQ(vga.pixel(320, 479), 5);
  EXPECT_EQ(vga.pixel(0, 240), 5);
  EXPECT_EQ(vga.pixel(639, 240), 5);

  PcScreen herc(PcMode::hercules);
  draw_plot(herc, request_for(spectra, {0, 10, 0, 10}));
  EXPECT_EQ(at(herc, 400, 20), 1);
  EXPECT_EQ(at(herc, 100, 150), 1);
  EXPECT_EQ(at(herc, 400, 150), 0);
  EXPECT_EQ(herc.pixel(360, 347), 1);
}

TEST(Drawing, MappingOfPointsAndTicks) {
  const PlotLimits l{0, 10, 0, 10};
  EXPECT_EQ(plot_x(l, 0), 100);
  EXPECT_EQ(plot_x(l, 10), 660);
  EXPECT_EQ(plot_x(l, 5), 380);
  EXPECT_EQ(plot_y(l, 0), 280);
  EXPECT_EQ(plot_y(l, 10), 20);
  EXPECT_EQ(plot_y(l, 2.5), 215);
  const std::vector<Spectrum> none;
  PcScreen s(PcMode::vga);
  draw_plot(s, request_for(none, l));
  for (int x = 156; x <= 604; x += 56) {
    EXPECT_EQ(at(s, x, 274), 15) << x;
    EXPECT_EQ(at(s, x, 26), 15) << x;
  }
  for (int y = 46; y <= 254; y += 26) {
    EXPECT_EQ(at(s, 104, y), 15) << y;
    EXPECT_EQ(at(s, 656, y), 15) << y;
  }
}

// Where a symbol must and must not light pixels, relative to its centre in logical units.
struct SymbolCase {
  int k;
  std::vector<std::pair<int, int>> lit, dark;
};

TEST(Drawing, EachSpectrumHasItsSymbolAndTheLastFourAreFilled) {
  const std::vector<SymbolCase> cases = {
      {1, {}, {{0, 0}}},
      {2, {{-3, -2}, {3, 2}, {0, 2}}, {{0, 0}}},
      {3, {{-3, 0}, {0, -3}, {3, 0}, {0, 3}}, {{0, 0}, {-3, -3}}},
      {4, {{-3, 0}, {3, 0}, {0, -3}, {0, 3}, {0, 0}}, {{-3, -3}, {2, 2}}},
      {5, {{-2, -2}, {2, 2}, {-2, 2}, {2, -2}}, {{0, -3}, {-3, 0}}},
      {6, {{-3, 2}, {3, 2}, {0, -3}}, {{0, 0}}},
      {7, {{-3, 2}, {3, 2}, {0, -3}, {0, 0}, {0, 1}}, {{-3, -3}}},
      {8, {{0, 0}, {1, 1}}, {{5, 0}}},
      {9, {{-3, -2}, {3, 2}, {0, 0}, {2, 1}}, {{-5, 0}}},
      {10, {{-3, 0}, {0, -3}, {0, 0}, {1, 1}}, {{-3, -3}}},
  };
  // Ten spectra of one point each, spread over the frame.
  std::vector<Spectrum> spectra;
  const PlotLimits l{0, 10, 0, 10};
  for (int k = 1; k <= 10; ++k) {
    spectra.push_back(points("000" + std::to_string(k - 1) + ".00", {{k * 0.9, 5, 5, 5}}));
  }
  for (PcMode mode : {PcMode::vga, PcMode::hercules}) {
    PcScreen s(mode);
    PlotRequest r = request_for(spectra, l);
    r.error_bars = false;
    draw_plot(s, r);
    const int lit = mode == PcMode::vga ? kData : 1;
    for (const SymbolCase& c : cases) {
      SCOPED_TRACE("spectrum " + std::to_string(c.k));
      const int cx = plot_x(l, c.k * 0.9), cy = plot_y(l, 5);
      for (auto [dx, dy] : c.lit) EXPECT_EQ(at(s, cx + dx, cy + dy), lit) << dx << "," << dy;
      for (auto [dx, dy] : c.dark) EXPECT_EQ(at(s, cx + dx, cy + dy), 0) << dx << "," << dy;
      if (c.k == 1 || c.k == 8) {
        // The circle's radius of 3 logical units, in whole pixels around the centre.
        const int rx = static_cast<int>(std::lround(3.0 * (s.width() - 1) / 759));
        EXPECT_EQ(s.pixel(s.map_x(cx) + rx, s.map_y(cy)), lit);
        EXPECT_EQ(s.pixel(s.map_x(cx) - rx, s.map_y(cy)), lit);
        EXPECT_EQ(s.pixel(s.map_x(cx) + rx + 1, s.map_y(cy)), 0);
      }
      // The legend mark beside the identifier.
      const int ly = mode == PcMode::vga ? 23 * c.k + 18 : 28 * c.k - 6;
      if (c.k != 4 && c.k != 5) {
        EXPECT_EQ(at(s, 676, ly) != 0, c.k >= 7);
      }
    }
  }
}

TEST(Drawing, ErrorBarsEndWhereTheirValuesMap) {
  const PlotLimits l{0, 10, 0, 10};
  const std::vector<Spectrum> spectra = {points("0500.00", {{5, 5, 7, 4}, {8, 5, 30, -30}})};
  PcScreen s(PcMode::vga);
  draw_plot(s, request_for(spectra, l));
  const int px = plot_x(l, 5), yh = plot_y(l, 7), yl = plot_y(l, 4);
  for (int dx : {-3, 0, 3}) {
    EXPECT_EQ(at(s, px + dx, yh), kData);
    EXPECT_EQ(at(s, px + dx, yl), kData);
  }
  EXPECT_EQ(at(s, px, (yh + plot_y(l, 5)) / 2), kData);
  EXPECT_EQ(at(s, px, yh - 2), 0);
  EXPECT_EQ(at(s, px, yl + 2), 0);
  // Bar ends beyond the frame are held at its edges.
  const int px2 = plot_x(l, 8);
  EXPECT_EQ(at(s, px2 + 3, 20), kData);
  EXPECT_EQ(at(s, px2 + 3, 280), kData);
  EXPECT_EQ(at(s, px2, 15), 0);
  // Without error bars only the symbol remains.
  PlotRequest r = request_for(spectra, l);
  r.error_bars = false;
  PcScreen bare(PcMode::vga);
  draw_plot(bare, r);
  EXPECT_EQ(at(bare, px + 3, yh), 0);
}

TEST(Drawing, PointsOutsideTheFrameAndMarkedPointsAreNotDrawnAsSymbols) {
  // Wide limits, in which the marked point's XT of -100 would lie inside the frame.
  const PlotLimits l{-200, 10, 0, 10};
  const std::vector<Spectrum> spectra = {
      points("0500.00", {{12, 5, 5, 5}, {kMarked, 5, 5, 5}, {5, -1, -1, -1}})};
  PcScreen s(PcMode::vga);
  draw_plot(s, request_for(spectra, l));
  PcScreen frame_only(PcMode::vga);
  draw_plot(frame_only, request_for({points("0500.00", {})}, l));
  EXPECT_EQ(s.rgb_pixels(), frame_only.rgb_pixels());
}

TEST(Drawing, ContinuousTraceIsClampedToTheFrame) {
  const PlotLimits l{0, 10, 0, 10};
  const std::vector<Spectrum> spectra = {points("0500.00", {{2, 5, 5, 5}, {4.5, 50, 50, 50}})};
  PlotRequest r = request_for(spectra, l);
  r.symbols = false;
  PcScreen s(PcMode::vga);
  draw_plot(s, r);
  EXPECT_EQ(at(s, plot_x(l, 2), plot_y(l, 5)), kData);
  // The second point is drawn on the top edge, and the line rises to it.
  EXPECT_EQ(at(s, plot_x(l, 4.5), 20), kData);
  EXPECT_EQ(at(s, plot_x(l, 3.25), (plot_y(l, 5) + 20) / 2), kData);
}

TEST(Drawing, FitLineIsShortenedAtTheFrame) {
  const PlotLimits l{0, 10, 0, 10};
  FitLine fit{true, 2, 0, 0.1, 0.1, 0, 10};
  Segment seg{};
  ASSERT_TRUE(fit_segment(fit, l, seg));
  EXPECT_DOUBLE_EQ(seg.x2, 5);
  EXPECT_DOUBLE_EQ(seg.y2, 10);
  // Leaving through the bottom: y = x - 5 from x = 0 moves to x = 5.
  ASSERT_TRUE(fit_segment({true, 1, -5, 0, 0, 0, 10}, l, seg));
  EXPECT_DOUBLE_EQ(seg.x1, 5);
  EXPECT_DOUBLE_EQ(seg.y1, 0);
  // Slope 0: the horizontal line it is, or nothing when it lies outside.
  ASSERT_TRUE(fit_segment({true, 0, 4, 0, 0, 2, 8}, l, seg));
  EXPECT_DOUBLE_EQ(seg.x1, 2);
  EXPECT_DOUBLE_EQ(seg.x2, 8);
  EXPECT_DOUBLE_EQ(seg.y1, 4);
  EXPECT_FALSE(fit_segment({true, 0, 14, 0, 0, 2, 8}, l, seg));
  // A fit range outside the plot limits.
  EXPECT_FALSE(fit_segment({true, 1, 0, 0, 0, 20, 30}, l, seg));

  const std::vector<Spectrum> none;
  PlotRequest r = request_for(none, l);
  r.fit = fit;
  PcScreen s(PcMode::vga);
  draw_plot(s, r);
  EXPECT_EQ(at(s, plot_x(l, 2.5), plot_y(l, 5)), 15);
  EXPECT_EQ(at(s, plot_x(l, 5), 20), 15);
  // Nothing of the line above the frame.
  for (int x = plot_x(l, 5) + 2; x < 600; ++x) {
    for (int y = 3; y < 19; ++y) ASSERT_EQ(at(s, x, y), 0) << x << "," << y;
  }
  EXPECT_TRUE(shows_text(s, 28, 3, "Fit (Y=aX+b): a= 2+/- .1 b= 0+/- .1"));
}

struct LabelCase {
  const char* what;
  PlotLimits limits;
  std::vector<std::string> x_labels, y_labels;
  std::string x_text, y_text;
};

TEST(Drawing, LabelsAndExponentsOnBothScreens) {
  const std::vector<LabelCase> cases = {
      {"0..0.2 and 0..150",
       {0, 0.2, 0, 150},
       {" 0.00", " 0.40", " 0.80", " 1.20", " 1.60", " 2.00"},
       {" 0.00", " 0.30", " 0.60", " 0.90", " 1.20", " 1.50"},
       "x10 EXP-1",
       "x10 EXP 2"},
      {"0..25 and 0..5",
       {0, 25, 0, 5},
       {" 0.00", " 0.50", " 1.00", " 1.50", " 2.00", " 2.50"},
       {" 0.00", " 1.00", " 2.00", " 3.00", " 4.00", " 5.00"},
       "x10 EXP 1",
       ""},
  };
  const std::vector<Spectrum> none;
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (PcMode mode : {PcMode::vga, PcMode::hercules}) {
      const bool vga = mode == PcMode::vga;
      PcScreen s(mode);
      draw_plot(s, request_for(none, c.limits));
      const int x_columns[] = {9, 20, 32, 44, 56, 67};
      const int y_rows_vga[] = {24, 20, 16, 11, 7, 2};
      const int y_rows_herc[] = {20, 17, 13, 9, 5, 2};
      for (int j = 0; j < 6; ++j) {
        EXPECT_TRUE(shows_text(s, vga ? 26 : 21, x_columns[j], c.x_labels[j]));
        EXPECT_TRUE(shows_text(s, vga ? y_rows_vga[j] : y_rows_herc[j], 6, c.y_labels[j]));
      }
      EXPECT_TRUE(shows_text(s, vga ? 27 : 22, 56, c.x_text + "  "));
      EXPECT_TRUE(shows_text(s, 4, 2, c.y_text.empty() ? "         " : c.y_text));
      EXPECT_TRUE(shows_text(s, vga ? 29 : 24, 30, " I en fonction de Q"));
    }
  }
}

TEST(Drawing, LogarithmNamesLegendAndFormula) {
  std::vector<Spectrum> spectra;
  for (int k = 0; k < 10; ++k)
    spectra.push_back(points("050" + std::to_string(k) + ".0" + std::to_string(k), {}));
  for (PcMode mode : {PcMode::vga, PcMode::hercules}) {
    const bool vga = mode == PcMode::vga;
    PlotRequest r = request_for(spectra, {1, 5, 1, 5});
    r.scale_option = '4';
    r.title.clear();
    r.formula = " X= formule";
    PcScreen s(mode);
    draw_plot(s, r);
    // ex' = 0: no exponent text, yet the logarithm name is there.
    EXPECT_TRUE(shows_text(s, vga ? 27 : 22, 56, "LOG    "));
    EXPECT_TRUE(shows_text(s, 3, 1, "LOG"));
    EXPECT_TRUE(shows_text(s, vga ? 29 : 24, 11, " X= formule"));
    for (int k = 1; k <= 10; ++k) {
      EXPECT_TRUE(shows_text(s, vga ? k + 2 : k, vga ? 73 : 74, spectra[k - 1].id));
    }
    r.scale_option = '3';
    r.base = LogBase::natural;
    PcScreen ln(mode);
    draw_plot(ln, r);
    EXPECT_TRUE(shows_text(ln, vga ? 27 : 22, 56, " LN  "));
    EXPECT_TRUE(shows_text(ln, 3, 2, "  "));  // column 1 holds the border
  }
}

TEST(Drawing, LabelExponentTakesTheLargerDecade) {
  EXPECT_EQ(label_exponent(0, 0.2), -1);
  EXPECT_EQ(label_exponent(0, 150), 2);
  EXPECT_EQ(label_exponent(-1000, 5), 3);
  EXPECT_EQ(label_exponent(1, 5), 0);
  EXPECT_EQ(label_exponent(0, 0), 0);
}

}  // namespace
}  // namespace sans::plotting
