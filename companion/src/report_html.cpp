// The report page of a reduced sample; it fetches nothing. The plots are SVG drawn by cairo and
// placed as data URIs (each keeps its own glyph definitions); the detector image is an inline
// SVG around the cells as a PNG of one pixel per cell, which the browser scales up without
// smoothing, so that a report costs little to write.
#include "sans/companion/report_html.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "sans/companion/curve_plot.h"
#include "sans/companion/detector_picture.h"  // kMaskedGrey
#include "sans/companion/figure.h"
#include "sans/companion/spectra.h"

namespace sans::companion {

namespace {

// Runs on what printable() leaves of the text and replaces the four characters that matter in HTML
// text and double-quoted attributes. A single quote passes unchanged, so the result must not go
// inside a single-quoted attribute.
std::string escape(std::string_view text) {
  std::string out;
  for (char c : printable(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Turns each group of three bytes into four characters of six bits, then pads a remainder of one
// or two bytes with equals signs so that the length is a multiple of four. Empty input gives an
// empty string.
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // The test adds to i instead of subtracting from size(), which is unsigned and would wrap round
  // for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to unsigned char are needed because plain char may be signed: a byte such as 0xFF
    // would then widen to a negative number and overwrite the bits of its neighbours. The bytes of
    // "Man" give 0x4D616E, whose six-bit parts 19, 22, 5 and 46 are written "TWFu".
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  // Here i is the number of bytes already written, a multiple of three. One byte left over fills
  // two characters, the second padded with four zero bits: "M" becomes "TQ==".
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    // Two bytes left over fill three characters, the last padded with two zero bits: "Ma" becomes
    // "TWE=".
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// A figure as a data URI: `type` "svg" or "png".
std::string figure(const std::string& bytes, const std::string& type, const std::string& alt,
                   const std::string& id) {
  // Any type other than "png" is labelled as SVG, so a new format needs its own case here. The alt
  // text serves as the caption too and is escaped; the id is inserted as it is and must be a plain
  // identifier.
  const std::string mime = type == "png" ? "image/png" : "image/svg+xml";
  return "<figure><img id=\"" + id + "\" alt=\"" + escape(alt) + "\" src=\"data:" + mime +
         ";base64," + base64(bytes) + "\"><figcaption>" + escape(alt) +
         "</figcaption></figure>\n";
}

// The cells of a run, one pixel each (row 0 at the bottom), through the colour map of the
// companion's detector pictures: a logarithmic scale from 1 (or the smallest count above 0) to
// the largest count of the cells in use, masked cells grey.
std::string cells_png(const DetectorImage& image, const std::vector<bool>& bad, double& lo,
                      double& hi) {
  // The range found here is handed back through lo and hi, because detector_svg labels the colour
  // bar with it. An empty bad means no mask; otherwise it needs an entry for each count, in the
  // same order as image.counts.
  const int n = image.n;
  lo = 0;
  hi = 0;
  bool any = false;
  for (std::size_t k = 0; k < image.counts.size(); ++k) {
    const double c = image.counts[k];
    // Counts of zero or below have no logarithm, and masked cells would stretch the scale, so
    // neither takes part in the range.
    if ((!bad.empty() && bad[k]) || c <= 0) continue;
    lo = any ? std::min(lo, c) : c;
    hi = any ? std::max(hi, c) : c;
    any = true;
  }
  // The lower end is kept at 1 or more, so its logarithm is not negative. When no cell qualifies,
  // lo becomes 1 and the next line makes hi 2.
  lo = std::max(any ? lo : 1.0, 1.0);
  // Keeps the two ends apart, since the colour scale divides by the difference of their
  // logarithms. If every counted cell holds 5, the range becomes 5 to 6 and those cells take the
  // lowest colour.
  if (hi <= lo) hi = lo + 1;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, n, n);
  // Cairo requires a flush before the pixels are touched directly and a mark_dirty afterwards, or
  // it may work from stale contents.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < n; ++y) {
    // Image rows run downwards, so detector row 0 goes to the last one: with n = 128, y = 0 lands
    // in row 127. Rows are stepped by the stride cairo reports, which may include padding, and not
    // by n pixels.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(n - 1 - y) * stride);
    for (int x = 0; x < n; ++x) {
      const std::size_t k = image.index(x, y);
      const double c = image.counts[k];
      // Position on the logarithmic scale: with lo = 1 and hi = 10000, a count of 100 gives 0.5.
      // The first branch also keeps zero and negative counts away from log10.
      const double t =
          c <= lo ? 0.0 : (std::log10(c) - std::log10(lo)) / (std::log10(hi) - std::log10(lo));
      // A masked cell may hold more than hi and so have t above 1, but the mask is tested first
      // and viridis is not called for it.
      const Rgb colour = !bad.empty() && bad[k] ? kMaskedGrey : viridis(t);
      auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(255 * v)); };
      // In CAIRO_FORMAT_RGB24 a pixel is a 32-bit word in native byte order with red in bits 16 to
      // 23, green in 8 to 15, blue in 0 to 7 and the top byte unused. The components must lie in 0
      // to 1, or they would spill into each other.
      row[x] = byte(colour.r) << 16 | byte(colour.g) << 8 | byte(colour.b);
    }
  }
  cairo_surface_mark_dirty(surface);
  std::string png;
  // Cairo delivers the PNG in pieces through a C callback. The lambda captures nothing, so that it
  // converts to a function pointer, and reaches the string through the closure argument.
  const cairo_status_t status = cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* bytes, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  // The surface is released before the status is tested, so the exception below does not leak it.
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cairo: cannot write a PNG");
  return png;
}

// Two decimals are enough for drawing coordinates; measured values on the page go through
// report_number instead.
std::string number(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", v);
  return buffer;
}

// The detector image: the cells, a frame with ticks in cm, the beam centre as a cross, the
// rings as circles, a colour bar.
std::string detector_svg(const DetectorImage& image, const std::vector<bool>& bad, double x0,
                         double y0, const std::vector<double>& radii) {
  constexpr double left = 60, top = 40, size = 512;
  const int n = image.n;
  const double pitch = image.pitch();
  const double cell = size / n;
  // Centimetres to drawing units, with 0 cm at the middle of cell 0, hence the half cell. With n =
  // 128 a cell is 4 units wide, so x = 63.5 pitches gives 60 + 64 * 4 = 316, the middle of the
  // frame.
  auto px = [&](double x_cm) { return left + (x_cm / pitch + 0.5) * cell; };
  // The same for y, turned over because SVG's y grows downwards: 63.5 pitches gives 40 + 64 * 4 =
  // 296.
  auto py = [&](double y_cm) { return top + (n - 0.5 - y_cm / pitch) * cell; };
  double lo = 0, hi = 0;
  // Has to come before the colour bar is written, as it sets the lo and hi printed beside it.
  const std::string png = cells_png(image, bad, lo, hi);
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"detector\" width=\"700\" height=\"610\" "
      "viewBox=\"0 0 700 610\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<text x=\"" + number(left) + "\" y=\"24\" font-size=\"14\">Run " +
         escape(image.run_number()) + "  " + escape(image.title()) + "  " +
         escape(image.sample()) + " (" + std::to_string(n) + " x " + std::to_string(n) +
         ")</text>\n";
  svg += "<image x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" + number(size) +
         "\" height=\"" + number(size) +
         "\" preserveAspectRatio=\"none\" style=\"image-rendering:pixelated\" "
         "href=\"data:image/png;base64," + base64(png) + "\"/>\n";
  svg += "<rect x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" + number(size) +
         "\" height=\"" + number(size) + "\" fill=\"none\" stroke=\"black\"/>\n";
  const double extent = n * pitch;
  // The small allowance keeps the last tick when the extent is a multiple of 8 cm but rounding
  // leaves it slightly short.
  for (double v = 0; v <= extent + 1e-9; v += 8) {
    const double x = left + v / pitch * cell, y = top + size - v / pitch * cell;
    svg += "<line x1=\"" + number(x) + "\" y1=\"" + number(top + size) + "\" x2=\"" + number(x) +
           "\" y2=\"" + number(top + size + 5) + "\" stroke=\"black\"/>";
    // v goes up in whole steps of 8, so cutting the text at the decimal point loses nothing:
    // "16.00" is shown as "16".
    svg += "<text x=\"" + number(x) + "\" y=\"" + number(top + size + 18) +
           "\" text-anchor=\"middle\">" + number(v).substr(0, number(v).find('.')) + "</text>";
    svg += "<line x1=\"" + number(left - 5) + "\" y1=\"" + number(y) + "\" x2=\"" + number(left) +
           "\" y2=\"" + number(y) + "\" stroke=\"black\"/>";
    svg += "<text x=\"" + number(left - 8) + "\" y=\"" + number(y + 4) +
           "\" text-anchor=\"end\">" + number(v).substr(0, number(v).find('.')) + "</text>\n";
  }
  svg += "<text x=\"" + number(left + size / 2) + "\" y=\"" + number(top + size + 36) +
         "\" text-anchor=\"middle\">X (cm)</text>\n";
  svg += "<text transform=\"translate(18 " + number(top + size / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">Y (cm)</text>\n";
  for (double r : radii) {
    svg += "<circle cx=\"" + number(px(x0)) + "\" cy=\"" + number(py(y0)) + "\" r=\"" +
           number(r / pitch * cell) + "\" fill=\"none\" stroke=\"white\" stroke-opacity=\"0.7\"/>\n";
  }
  // Two relative strokes of 16 units, each starting 8 before the centre, so that they cross on it.
  svg += "<path d=\"M" + number(px(x0) - 8) + " " + number(py(y0)) + "h16M" + number(px(x0)) + " " +
         number(py(y0) - 8) + "v16\" stroke=\"red\" stroke-width=\"2\"/>\n";
  // The colour bar, its lowest colour at the bottom.
  svg += "<defs><linearGradient id=\"viridis\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
  // Eleven stops sample the colour map at steps of 0.1, and the browser blends between them. Using
  // the same viridis function as the cells keeps the bar and the picture in agreement.
  for (int i = 0; i <= 10; ++i) {
    const Rgb c = viridis(i / 10.0);
    char stop[96];
    std::snprintf(stop, sizeof stop, "<stop offset=\"%.1f\" stop-color=\"rgb(%d,%d,%d)\"/>",
                  i / 10.0, static_cast<int>(std::lround(255 * c.r)),
                  static_cast<int>(std::lround(255 * c.g)), static_cast<int>(std::lround(255 * c.b)));
    svg += stop;
  }
  svg += "</linearGradient></defs>\n";
  const double bar_x = left + size + 40;
  svg += "<rect x=\"" + number(bar_x) + "\" y=\"" + number(top) + "\" width=\"20\" height=\"" +
         number(size) + "\" fill=\"url(#viridis)\" stroke=\"black\"/>\n";
  svg += "<text x=\"" + number(bar_x + 26) + "\" y=\"" + number(top + 10) + "\">" +
         std::to_string(std::llround(hi)) + "</text>";
  svg += "<text x=\"" + number(bar_x + 26) + "\" y=\"" + number(top + size) + "\">" +
         std::to_string(std::llround(lo)) + "</text>";
  svg += "<text x=\"" + number(bar_x) + "\" y=\"" + number(top - 8) + "\">counts (log)</text>\n";
  svg += "</svg>\n";
  return svg;
}

// A row of the parameter tables: the key as the plan names it, its value.
std::string row(const std::string& key, const std::string& value, const std::string& unit = "") {
  // The key appears both as the visible heading and in the data-key attribute, so rewording a key
  // also changes what a script would look the value up by. An absent unit still gets its cell,
  // which keeps three columns.
  return "<tr><th>" + escape(key) + "</th><td data-key=\"" + escape(key) + "\">" + escape(value) +
         "</td><td>" + escape(unit) + "</td></tr>\n";
}

std::string runs_text(const std::vector<std::string>& runs) {
  std::string out;
  for (const std::string& r : runs) out += (out.empty() ? "" : " ") + r;
  return out.empty() ? "(none)" : out;
}

}  // namespace

// The value is narrowed to float first, so the tables show single-precision digits in the same
// format as the list of points.
std::string report_number(double value) {
  return float_text(static_cast<float>(value));
}

// Builds the whole page in memory and returns it; writing it out is left to the caller. The plan,
// sample, model, image and bad pointers are followed without a test, so each must be set.
std::string report_html(const ReportInput& in) {
  const Plan& plan = *in.plan;
  const SamplePlan& sample = *in.sample;
  const RegroupingPlan& g = plan.regrouping;
  const NormalisationPlan& n = plan.normalisation;
  const ModelPoints& s = in.points;
  const std::string unit = plain_intensity_unit(in.model->absolute);
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" +
      escape(in.name) + " - sans reduce</title>\n<style>\n"
      "body{font-family:sans-serif;margin:1.5em;max-width:70em}"
      "table{border-collapse:collapse;margin:.5em 0}"
      "th,td{border:1px solid #bbb;padding:.15em .5em;text-align:left}"
      "figure{display:inline-block;margin:.5em}img{max-width:34em}"
      "code{font-size:90%}\n</style></head><body>\n";
  page += "<h1>" + escape(in.name) + ": <span id=\"title\">" + escape(in.title) + "</span></h1>\n";
  page += "<p>Reduced by sans reduce (SANS reduction suite <span id=\"version\">" +
          escape(in.version) + "</span>) on <span id=\"date\">" + escape(in.date) +
          "</span> from the plan " + escape(plan.file) +
          ": rondelb's isotropic regrouping followed by corrix's normalisation.</p>\n";

  // The figures.
  page += "<h2>Figures</h2>\n";
  // The drawing is placed inline, so its ids "detector" and "viridis" belong to the page as a
  // whole and must not be used again elsewhere in it. The caption is fixed text: ring_radii has to
  // hold every tenth ring for it to be true.
  page += "<figure>" + detector_svg(*in.image, *in.bad, in.x0, in.y0, in.ring_radii) +
          "<figcaption>The first run of the sample with the mask (grey), the beam centre and "
          "every tenth ring</figcaption></figure>\n";
  Curve curve;
  curve.label = in.title;
  curve.absolute = in.model->absolute;  // the figures name the unit of I the table names
  curve.q.assign(s.q.begin(), s.q.end());
  curve.i.assign(s.intensity.begin(), s.intensity.end());
  curve.error.assign(s.error.begin(), s.error.end());
  page += figure(draw_curves({curve}, Representation::loglog, FigureFormat::svg), "svg",
                 "I(Q) with its error bars, log-log", "iq");
  // Without a successful fit the plot shows the full measured curve alone.
  std::vector<Curve> guinier = {curve};
  const GuinierFit& f = in.guinier;
  if (f.ok) {
    // The fitted line over its range, drawn as closely spaced points.
    Curve line;
    line.label = "fit, Rg = " + report_number(f.rg) + " A";
    line.absolute = curve.absolute;
    for (int k = 0; k <= 40; ++k) {
      // The 41 points are evenly spaced in Q^2, the axis of the plot. For a range of 0.01 to 0.03,
      // k = 20 gives 0.0001 + 0.0008 / 2 = 0.0005, that is Q of about 0.0224.
      const double q2 = f.q_min * f.q_min + (f.q_max * f.q_max - f.q_min * f.q_min) * k / 40.0;
      line.q.push_back(std::sqrt(q2));
      line.i.push_back(std::exp(f.intercept + f.slope * q2));
      line.error.push_back(0);
    }
    // Only the points up to twice the range are shown, so that the straight part is seen.
    Curve near = curve;
    // Counting stops at the first Q above the limit, so the points must be in ascending Q. With
    // q_max = 0.03, those up to 0.06 stay. The three arrays are then cut to the same length to
    // keep their entries paired.
    const double limit = 2 * f.q_max;
    std::size_t keep = 0;
    while (keep < near.q.size() && near.q[keep] <= limit) ++keep;
    near.q.resize(keep);
    near.i.resize(keep);
    near.error.resize(keep);
    guinier = {near, line};
  }
  page += figure(draw_curves(guinier, Representation::guinier, FigureFormat::svg), "svg",
                 "Guinier plot: ln I against Q^2, with the fitted line", "guinier");

  page += "<h2>Guinier analysis</h2>\n<table>\n";
  if (f.ok) {
    page += "<tr><th>Rg</th><td id=\"rg\">" + report_number(f.rg) + "</td><td>&plusmn; <span " +
            "id=\"rg_error\">" + report_number(f.rg_error) + "</span> A</td></tr>\n";
    page += "<tr><th>I(0)</th><td id=\"i0\">" + report_number(f.i0) + "</td><td>&plusmn; <span " +
            "id=\"i0_error\">" + report_number(f.i0_error) + "</span> " +
            escape(unit) + "</td></tr>\n";
    // first and last count from 0 and are shown counting from 1: 0 and 14 read "points 1 to 15".
    page += "<tr><th>Q range</th><td id=\"q_range\">" + report_number(f.q_min) + " to " +
            report_number(f.q_max) + "</td><td>1/A, points " + std::to_string(f.first + 1) +
            " to " + std::to_string(f.last + 1) + " (" + std::to_string(f.points) +
            "), Q Rg &le; " + report_number(f.qrg_max) + "</td></tr>\n";
  } else {
    page += "<tr><th>Rg</th><td id=\"rg\">none</td><td>" + escape(f.why) + "</td></tr>\n";
  }
  page += "</table>\n";

  page += "<h2>Sample and transmissions</h2>\n<table>\n";
  page += row("name", sample.name);
  page += row("runs", runs_text(sample.runs));
  page += row("transmission", report_number(sample.transmission));
  page += row("thickness", report_number(sample.thickness), "mm");
  page += row("concentration", report_number(sample.concentration));
  page += row("cadmium", runs_text(n.cadmium));
  page += row("water", runs_text(n.water.runs));
  // A transmission is listed only when there are runs it applies to; the empty cell and the
  // background follow the same rule.
  if (!n.water.runs.empty()) page += row("water_transmission", report_number(n.water.transmission));
  page += row("empty_cell", runs_text(n.empty_cell.runs));
  if (!n.empty_cell.runs.empty()) {
    page += row("empty_cell_transmission", report_number(n.empty_cell.transmission));
  }
  page += row("background", runs_text(n.background.runs));
  if (!n.background.runs.empty()) {
    page += row("background_transmission", report_number(n.background.transmission));
    page += row("background_thickness", report_number(n.background.thickness), "mm");
  }
  page += row("factor", report_number(n.factor));
  page += row("water_factor", report_number(n.water_factor));
  page += row("background_factor", report_number(n.background_factor));
  page += row("incoherent", report_number(n.incoherent));
  page += "</table>\n<h2>Regrouping</h2>\n<table>\n";
  page += row("centre", report_number(in.x0) + ", " + report_number(in.y0), "cm");
  page += row("tilt", report_number(g.tilt), "degrees");
  page += row("ring_width", report_number(g.ring_width), "cm");
  page += row("distance", report_number(g.distance), "m");
  page += row("wavelength", report_number(g.wavelength), "A");
  page += row("prefactor", report_number(g.prefactor));
  page += row("mask", g.mask.empty() ? "(none)" : g.mask);
  for (std::size_t k = 0; k < g.wedges.size(); ++k) {
    page += row("wedge " + std::to_string(k + 1),
                "phi " + report_number(g.wedges[k].phi) + ", width " +
                    report_number(g.wedges[k].width),
                "degrees");
  }
  // The instrument description is optional in a plan, and without it these rows are left out
  // altogether.
  if (plan.instrument) {
    const Instrument& i = *plan.instrument;
    page += row("wavelength_spread", report_number(i.wavelength_spread));
    page += row("source_aperture", report_number(i.source_aperture), "mm");
    page += row("sample_aperture", report_number(i.sample_aperture), "mm");
    page += row("collimation_length", report_number(i.collimation_length), "m");
    page += row("detector_resolution", report_number(i.detector_resolution), "mm");
  }
  page += "</table>\n<h2>Inputs</h2>\n<table id=\"inputs\">\n<tr><th>file</th><th>SHA-256</th>"
          "</tr>\n";
  // The path is escaped but the digest is not, so sha256 must be plain hexadecimal text.
  for (const InputFile& file : in.inputs) {
    page += "<tr><td>" + escape(file.path.string()) + "</td><td><code class=\"sha256\">" +
            file.sha256 + "</code></td></tr>\n";
  }
  page += "</table>\n<h2>Outputs</h2>\n<ul>\n";
  for (const std::string& o : in.outputs) page += "<li>" + escape(o) + "</li>\n";
  // The page adds itself to the list, so in.outputs should not name it too.
  page += "<li>" + escape(in.name) + ".html (this page)</li>\n</ul>\n";

  page += "<h2>I(Q)</h2>\n<details open><summary>" + std::to_string(s.q.size()) +
          " points (those without a measurement left out)</summary>\n<table id=\"points\">\n"
          "<tr><th>Q (1/A)</th><th>I (" + escape(unit) + ")</th><th>dI</th>" +
          (s.qdev.empty() ? "" : "<th>dQ</th>") + "</tr>\n";
  // Intensity and error are read at the index of q and need at least as many entries. qdev is
  // either empty, which drops the dQ column from heading and rows alike, or just as long.
  for (std::size_t i = 0; i < s.q.size(); ++i) {
    page += "<tr><td>" + float_text(s.q[i]) + "</td><td>" + float_text(s.intensity[i]) +
            "</td><td>" + float_text(s.error[i]) + "</td>" +
            (s.qdev.empty() ? "" : "<td>" + float_text(s.qdev[i]) + "</td>") + "</tr>\n";
  }
  page += "</table></details>\n</body></html>\n";
  return page;
}

}  // namespace sans::companion
