#include "sans/plotting/drawing.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "sans/runtime/basic/basic_format.h"

namespace sans::plotting {

namespace pf = sans::platform;
namespace basic = sans::runtime::basic;
using pf::PcMode;
using pf::PcScreen;

namespace {

constexpr int kWhite = 15;
constexpr int kBorderColour = 5;
constexpr int kTextColour = 15;

int rounded(double v) {
  return static_cast<int>(std::lround(std::isnan(v) ? -1e6 : std::clamp(v, -1e6, 1e6)));
}

// The symbol of spectrum k (1 to 10) centred at a logical point.
void draw_symbol(PcScreen& s, int k, double x, double y, int colour) {
  const int shape = (k - 1) % 10 + 1;
  switch (shape) {
    case 1:
    case 8:
      s.circle(x, y, 3, colour);
      break;
    case 2:
    case 9:
      s.rectangle(x - 3, y - 2, x + 3, y + 2, colour);
      break;
    case 3:
    case 10:
      s.line(x - 3, y, x, y - 3, colour);
      s.line(x, y - 3, x + 3, y, colour);
      s.line(x + 3, y, x, y + 3, colour);
      s.line(x, y + 3, x - 3, y, colour);
      break;
    case 4:
      s.line(x - 3, y, x + 3, y, colour);
      s.line(x, y - 3, x, y + 3, colour);
      break;
    case 5:
      s.line(x - 2, y - 2, x + 2, y + 2, colour);
      s.line(x - 2, y + 2, x + 2, y - 2, colour);
      break;
    case 6:
    case 7:
      s.line(x - 3, y + 2, x + 3, y + 2, colour);
      s.line(x + 3, y + 2, x, y - 3, colour);
      s.line(x, y - 3, x - 3, y + 2, colour);
      break;
  }
  if (shape >= 7) s.paint(x, y, colour, colour);
}

double decade(double v) {
  return std::floor(static_cast<float>(std::log10(std::abs(v))));
}

}  // namespace

int plot_x(const PlotLimits& l, double xt) {
  return rounded((xt - l.x1) * 560 / (l.x2 - l.x1) + 100);
}

int plot_y(const PlotLimits& l, double yt) {
  return rounded(280 - (yt - l.y1) * 260 / (l.y2 - l.y1));
}

int label_exponent(double lower, double upper) {
  double a = std::abs(upper), b = std::abs(lower);
  if (a == 0) a = b;
  if (b == 0) b = a;
  if (a == 0 || !std::isfinite(a) || !std::isfinite(b)) return 0;
  return static_cast<int>(std::max(decade(a), decade(b)));
}

bool fit_segment(const FitLine& fit, const PlotLimits& l, Segment& out) {
  double xa = std::max(fit.lower, l.x1), xb = std::min(fit.upper, l.x2);
  if (xa > xb) return false;
  double ya = fit.a * xa + fit.b, yb = fit.a * xb + fit.b;
  if (fit.a == 0) {
    // Horizontal: inside the limits or not at all.
    if (fit.b < l.y1 || fit.b > l.y2) return false;
    out = {xa, ya, xb, yb};
    return true;
  }
  auto move_end = [&](double& x, double& y) {
    if (y < l.y1) {
      x = (l.y1 - fit.b) / fit.a;
    } else if (y > l.y2) {
      x = (l.y2 - fit.b) / fit.a;
    } else {
      return;
    }
    y = fit.a * x + fit.b;
  };
  move_end(xa, ya);
  move_end(xb, yb);
  out = {xa, ya, xb, yb};
  return true;
}

void draw_plot(PcScreen& s, const PlotRequest& r) {
  const bool vga = s.mode() == PcMode::vga;
  const PlotLimits& l = r.limits;
  const std::vector<Spectrum>& spectra = *r.spectra;
  const int first = first_point(r.points_to_suppress);
  s.set_window(1, 1, 760, 348);
  s.clear();
  if (vga) s.rectangle(kFrameLeft, kFrameTop, kFrameRight, kFrameBottom, 0, true);
  s.rectangle(kFrameLeft, kFrameTop, kFrameRight, kFrameBottom, kWhite);
  s.rectangle(1, 1, 760, 348, kBorderColour);

  for (std::size_t index = 0; index < spectra.size(); ++index) {
    const Spectrum& sp = spectra[index];
    const int k = static_cast<int>(index) + 1;
    if (!r.symbols) {
      int px0 = 0, py0 = 0;
      for (int i = first; i < sp.size(); ++i) {
        const int px = std::clamp(plot_x(l, sp.xt[i]), 100, 660);
        const int py = std::clamp(plot_y(l, sp.yt[i]), 20, 280);
        if (i == first) {
          s.pset(px, py, r.data_colour);
        } else {
          s.line(px0, py0, px, py, r.data_colour);
        }
        px0 = px;
        py0 = py;
      }
      continue;
    }
    for (int i = first; i < sp.size(); ++i) {
      if (sp.xt[i] == kMarked) continue;
      const int px = plot_x(l, sp.xt[i]);
      const int py = plot_y(l, sp.yt[i]);
      if (px < 100 || px > 660 || py < 20 || py > 280) continue;
      draw_symbol(s, k, px, py, r.data_colour);
      if (r.error_bars) {
        const int yh = std::clamp(plot_y(l, sp.yh[i]), 20, 280);
        const int yl = std::clamp(plot_y(l, sp.yl[i]), 20, 280);
        s.line(px - 3, yh, px + 3, yh, r.data_colour);
        s.line(px - 3, yl, px + 3, yl, r.data_colour);
        s.line(px, yh, px, yl, r.data_colour);
      }
    }
    // The legend mark of the spectrum, beside its identifier.
    draw_symbol(s, k, 676, vga ? 23 * k + 18 : 28 * k - 6, r.data_colour);
  }

  if (r.fit.active) {
    Segment seg{};
    if (fit_segment(r.fit, l, seg)) {
      s.line(plot_x(l, seg.x1), plot_y(l, seg.y1), plot_x(l, seg.x2), plot_y(l, seg.y2), kWhite);
    }
  }

  for (int x = 156; x <= 604; x += 56) {
    s.line(x, 280, x, 272, kWhite);
    s.line(x, 20, x, 28, kWhite);
  }
  for (int y = 46; y <= 254; y += 26) {
    s.line(100, y, 108, y, kWhite);
    s.line(660, y, 652, y, kWhite);
  }

  const int ex = label_exponent(l.x1, l.x2);
  const int ey = label_exponent(l.y1, l.y2);
  const double sx = std::pow(10.0, ex), sy = std::pow(10.0, ey);
  static constexpr std::array<int, 6> kXColumns = {9, 20, 32, 44, 56, 67};
  static constexpr std::array<int, 6> kYRowsHercules = {20, 17, 13, 9, 5, 2};
  static constexpr std::array<int, 6> kYRowsVga = {24, 20, 16, 11, 7, 2};
  for (int j = 0; j < 6; ++j) {
    const double xv = (l.x1 + j * (l.x2 - l.x1) / 5) / sx;
    const double yv = (l.y1 + j * (l.y2 - l.y1) / 5) / sy;
    s.text(vga ? 26 : 21, kXColumns[static_cast<std::size_t>(j)],
           basic::using_format("##.##", {xv}), kTextColour);
    s.text(
        vga ? kYRowsVga[static_cast<std::size_t>(j)] : kYRowsHercules[static_cast<std::size_t>(j)],
        6, basic::using_format("##.##", {yv}), kTextColour);
  }

  const std::string log_name = r.base == LogBase::natural ? " LN" : "LOG";
  std::string x_text = ex != 0 ? "x10 EXP" + basic::number_text(ex) : "";
  if (log_x(r.scale_option)) x_text = log_name + "  " + x_text;
  s.text(vga ? 27 : 22, 56, x_text, kTextColour);
  if (log_y(r.scale_option)) s.text(3, 1, log_name, kTextColour);
  s.text(4, 2, ey != 0 ? "x10 EXP" + basic::number_text(ey) : "", kTextColour);

  for (std::size_t index = 0; index < spectra.size(); ++index) {
    const int k = static_cast<int>(index) + 1;
    s.text(vga ? k + 2 : k, vga ? 73 : 74, spectra[index].id, kTextColour);
  }

  if (r.fit.active) {
    auto t = [](double v) { return basic::number_text(static_cast<float>(v)); };
    s.text(vga ? 28 : 23, 3,
           "Fit (Y=aX+b): a=" + t(r.fit.a) + "+/-" + t(r.fit.sigma_a) + " b=" + t(r.fit.b) + "+/-" +
               t(r.fit.sigma_b),
           kTextColour);
  }
  if (r.title.empty()) {
    s.text(vga ? 29 : 24, 11, r.formula, kTextColour);
  } else {
    s.text(vga ? 29 : 24, 30, r.title, kTextColour);
  }
}

}  // namespace sans::plotting
