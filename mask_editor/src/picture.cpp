// The picture of the mask over the graphics kit.
#include "sans/mask_editor/picture.h"

#include <algorithm>
#include <iostream>
#include <string>

#include "sans/platform/errors.h"
#include "sans/platform/picture_display.h"
#include "sans/platform/pictures.h"
#include "sans/platform/tek_picture.h"
#include "sans/runtime/fortran/cmdlpr.h"
#include "sans/runtime/fortran/record_templates.h"

namespace sans::mask_editor {

namespace {

using runtime::fortran::FormatValue;
using runtime::fortran::Template;

constexpr Template kLegend =
    "(65X,'MULTIDETECTEUR',/ ,65X,I3,'*',I3,// ,65X,'NOM MASQUE: '/ ,65X,A16// ,65x,"
    "' + : BONNES CELLULES'/)";

// Writes the records of a template on the kit's screen (the terminal in alpha mode).
void screen_write(platform::TekScreen& screen, const Template& tmpl,
                  std::span<const FormatValue> values) {
  for (const std::string& record : runtime::fortran::format_records(tmpl, values)) {
    screen.write_record(record);
  }
}

}  // namespace

void Plotter::TRAXE(float xmin, float xmax, float ymin, float ymax) {
  kit_.initt(0);
  kit_.dwindo(xmin, xmax, ymin, ymax);
  kit_.twindo(kScreenWindow[0], kScreenWindow[1], kScreenWindow[2], kScreenWindow[3]);
  kit_.newpag();

  kit_.movea(xmin, ymin);
  kit_.drawa(xmax, ymin);
  kit_.drawa(xmax, ymax);
  kit_.drawa(xmin, ymax);
  kit_.drawa(xmin, ymin);

  const float dx = (xmax - xmin) * 0.05f;
  const float dy = (ymax - ymin) * 0.05f;
  kit_.chrsiz(1);

  // Horizontal axis: a tick every second step (the others are of zero length), 12 units down
  // from the bottom edge and 5 up from the top edge, and a label under each.
  std::array<FormatValue, 10> labels{};
  float xt = xmin;
  for (int i = 1; i <= 20; ++i) {
    int bottom = 0;
    int top = 0;
    if (i % 2 == 1) {
      labels[static_cast<std::size_t>((i + 1) / 2 - 1)] = xt;
      bottom = -12;
      top = 5;
    }
    kit_.movea(xt, ymin);
    kit_.drwrel(0, bottom);
    kit_.movea(xt, ymax);
    kit_.drwrel(0, top);
    xt = xt + dx;
  }
  kit_.movabs(kScreenWindow[0], kScreenWindow[2] - 12);
  kit_.anmode();
  screen_write(screen_, kXLabelTemplate, labels);

  // Vertical axis: ticks out of the left edge and into the frame from the right edge, each
  // label 27 units above the inner end of the right tick.
  float yt = ymin;
  for (int i = 1; i <= 20; ++i) {
    const int length = i % 2 == 1 ? -12 : 0;
    kit_.movea(xmin, yt);
    kit_.drwrel(length, 0);
    kit_.movea(xmax, yt);
    kit_.drwrel(length, 0);
    const float v = yt;
    yt = yt + dy;
    if (i % 2 == 1) {
      kit_.movrel(0, 27);
      kit_.anmode();
      const std::array<FormatValue, 1> value = {v};
      screen_write(screen_, kYLabelTemplate, value);
    }
  }
}

void Plotter::TRAXY(int np, std::span<const float> xs, std::span<const float> ys, int symbol) {
  const int count = std::min<int>(np, static_cast<int>(std::min(xs.size(), ys.size())));
  if (!xs.empty() && !ys.empty()) kit_.movea(xs[0], ys[0]);
  for (int j = 0; j < count; ++j) {
    plot(xs[static_cast<std::size_t>(j)], ys[static_cast<std::size_t>(j)], symbol);
  }
  kit_.home();
  kit_.anmode();
}

void Plotter::plot(float x, float y, int symbol) {
  switch (symbol) {
    case 67:  // "C"
      kit_.drawa(x, y);
      break;
    case 80:  // "P"
      kit_.dasha(x, y, 12);
      break;
    case 46:  // "."
      kit_.pointa(x, y);
      break;
    default:
      ABKAR(x, y, symbol);
      break;
  }
}

void Plotter::ABKAR(float x, float y, int symbol) {
  int ix = 0;
  int iy = 0;
  kit_.lvlcht();
  kit_.v2st(0, x, y, ix, iy);
  kit_.vecmod();
  kit_.xycnvt(ix, iy);
  switch (symbol) {
    case 128:  // a square
      kit_.movrel(4, 0);
      kit_.drwrel(0, 4);
      kit_.drwrel(-8, 0);
      kit_.drwrel(0, -8);
      kit_.drwrel(8, 0);
      kit_.drwrel(0, 4);
      break;
    case 129:  // a triangle
      kit_.movrel(0, -2);
      kit_.drwrel(3, 4);
      kit_.drwrel(-6, 0);
      kit_.drwrel(3, -4);
      break;
    case 130:  // a cross
      kit_.movrel(0, -4);
      kit_.drwrel(0, 8);
      kit_.movrel(0, -4);
      kit_.movrel(-4, 0);
      kit_.drwrel(8, 0);
      break;
    default: {  // the character of that code, centred on the point
      int w = 0;
      int h = 0;
      kit_.csize(w, h);
      kit_.movrel(2 - w / 3, 2 - h / 3);
      const std::array<std::int32_t, 1> code = {symbol};
      kit_.a1out(1, code);
      break;
    }
  }
}

void Plotter::AN() {
  const std::array<FormatValue, 3> codes = {std::string_view(" "), std::string_view("\x1b"),
                                            std::string_view("\x03")};
  screen_write(screen_, "(3a)", codes);
}

std::vector<int> draw_mask_picture(Plotter& plotter, platform::TekScreen& screen,
                                   const formats::Mask& mask, int n, std::string_view name) {
  const int nw = n / 8;
  std::vector<int> batches;
  plotter.TRAXE(0.0f, static_cast<float>(n) - 1.0f, 0.0f, static_cast<float>(n) - 1.0f);

  // The good cells, gathered as column and row numbers and drawn in batches.
  std::array<std::int16_t, kBatchCapacity> columns{};
  std::array<std::int16_t, kBatchCapacity> rows{};
  std::array<float, kBatchCapacity> xs{};
  std::array<float, kBatchCapacity> ys{};
  int count = 0;
  auto draw_batch = [&] {
    for (int i = 0; i < count; ++i) {
      xs[static_cast<std::size_t>(i)] = columns[static_cast<std::size_t>(i)];
      ys[static_cast<std::size_t>(i)] = rows[static_cast<std::size_t>(i)];
    }
    plotter.TRAXY(count, xs, ys, kMarkerPlus);
    batches.push_back(count);
    count = 0;
  };
  for (int y = 0; y < n; ++y) {
    for (int w = 1; w <= nw; ++w) {
      const std::int16_t word = mask.word(y * nw + w);
      for (int j = 1; j <= 8; ++j) {
        const std::int16_t entry = formats::kBitTable[static_cast<std::size_t>(j - 1)];
        if ((word & entry) == entry) continue;  // an eliminated cell
        columns[static_cast<std::size_t>(count)] = static_cast<std::int16_t>(8 * (w - 1) + j - 1);
        rows[static_cast<std::size_t>(count)] = static_cast<std::int16_t>(y);
        ++count;
        if (count == kBatchLimit) draw_batch();
      }
    }
  }
  draw_batch();

  const std::array<FormatValue, 3> legend = {static_cast<std::int32_t>(n),
                                             static_cast<std::int32_t>(n), name};
  screen_write(screen, kLegend, legend);
  return batches;
}

namespace {

// The window of SANS_GRAPHICS=window, kept from one picture to the next.
platform::PictureDisplay& picture_window() {
  static platform::PictureDisplay display("tessel");
  return display;
}

// The Tektronix screen of the picture, black on white, in the window (SANS_GRAPHICS=window
// only: the other modes never draw it a second time).
void show_in_window(const platform::TekScreen& screen) {
  if (platform::graphics_mode() != platform::GraphicsMode::window) return;
  const std::vector<std::uint8_t> grey = platform::render_tek_picture(screen.stream());
  std::vector<std::uint32_t> rgb(grey.size());
  for (std::size_t i = 0; i < grey.size(); ++i) rgb[i] = grey[i] * 0x010101u;
  picture_window().show_pixels(platform::kTekWidth, platform::kTekHeight, std::move(rgb));
}

}  // namespace

void visums(platform::Console& console, const formats::Mask& mask, int n, std::string_view name) {
  platform::TekScreen screen(console, platform::graphics_mode());
  screen.begin_picture();
  platform::TekKit kit(screen);
  Plotter plotter(kit, screen);
  draw_mask_picture(plotter, screen, mask, n, name);
  try {
    screen.show("tessel");
  } catch (const platform::IoError& error) {
    // A picture that cannot be written must not end the editing: the mask is not saved yet.
    platform::report_unwritten_picture("tessel", error);
  }
  // The picture stays until the operator presses RETURN (or a key in its window).
  const auto read_return = [&console] {
    std::array<char, 1> answer{};
    (void)runtime::fortran::read_console(console, "(A)", {std::span<char>(answer)});
    return '\r';
  };
  if (screen.is_picture()) {
    show_in_window(screen);
    picture_window().wait_key(console, read_return, platform::PictureDisplay::Answer::line);
  } else {
    read_return();
  }
  plotter.AN();
  runtime::fortran::clear_screen(console);
}

}  // namespace sans::mask_editor
