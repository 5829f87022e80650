// The report page of a reduced sample. Every figure is drawn by cairo in memory and placed as a
// data URI (each SVG keeps its own glyph definitions), so the page fetches nothing: the plots as
// SVG, the detector image, a picture of 16384 cells, as PNG.
#include "sans/companion/report_html.h"

#include <cmath>
#include <string>

#include "sans/companion/curve_plot.h"
#include "sans/companion/detector_picture.h"
#include "sans/companion/figure.h"
#include "sans/companion/spectra.h"

namespace sans::companion {

namespace {

// Works on what printable returns for the text, in one pass, so the ampersands it inserts are not
// escaped again: a<b becomes a&lt;b. The double quote is covered because the results also go into
// alt and data-key attributes. A single quote passes through unchanged, so attributes filled from
// here must be delimited by double quotes.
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

// Three bytes are packed into 24 bits and written as four six-bit digits from the top down, so the
// output length is a multiple of four. No line breaks are inserted, since the result sits inside
// an attribute. Empty input gives an empty string.
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // The bound adds to i instead of subtracting from size(), which is unsigned and would wrap for
  // inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // Plain char may be signed. Without the cast a byte such as 0x89 would be sign-extended and
    // its high bits would overwrite the neighbouring digits.
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  // The loop leaves zero, one or two bytes. One byte fills two digits, the second padded with zero
  // bits, and two signs complete the group: "M" gives "TQ==".
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    // Two bytes fill three digits and need one sign of padding: "Ma" gives "TWE=".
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
  // Any type other than "png" is labelled as SVG. The id below goes in as given, while alt is
  // escaped, so callers pass ids that are plain words.
  const std::string mime = type == "png" ? "image/png" : "image/svg+xml";
  return "<figure><img id=\"" + id + "\" alt=\"" + escape(alt) + "\" src=\"data:" + mime +
         ";base64," + base64(bytes) + "\"><figcaption>" + escape(alt) +
         "</figcaption></figure>\n";
}

// A row of the parameter tables: the key as the plan names it, its value.
std::string row(const std::string& key, const std::string& value, const std::string& unit = "") {
  // The key is written twice, as the heading and as data-key, so that a program reading the page
  // can find a value by its key. The unit cell is written even when empty, which keeps three cells
  // in the row.
  return "<tr><th>" + escape(key) + "</th><td data-key=\"" + escape(key) + "\">" + escape(value) +
         "</td><td>" + escape(unit) + "</td></tr>\n";
}

// The separator depends on whether anything has been collected yet, so there is no leading blank.
// An empty list becomes "(none)" and the table cell is not left blank.
std::string runs_text(const std::vector<std::string>& runs) {
  std::string out;
  for (const std::string& r : runs) out += (out.empty() ? "" : " ") + r;
  return out.empty() ? "(none)" : out;
}

}  // namespace

// Narrowing to float first sends the table values through the same formatting as the spectrum
// columns. Digits beyond single precision, about seven, are dropped.
std::string report_number(double value) {
  return float_text(static_cast<float>(value));
}

// Builds the whole page in one string, in reading order, and leaves storing it to the caller. The
// plan, sample, model, image and bad pointers are dereferenced without a test, so they must be
// set. The y and error columns of the spectrum must be as long as x.
std::string report_html(const ReportInput& in) {
  const Plan& plan = *in.plan;
  const SamplePlan& sample = *in.sample;
  const RegroupingPlan& g = plan.regrouping;
  const NormalisationPlan& n = plan.normalisation;
  const Spectrum& s = in.model->spectrum;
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
  PictureOptions picture;
  picture.centre = true;
  picture.x0 = in.x0;
  picture.y0 = in.y0;
  // The radii are drawn as they come. The caption speaks of every tenth ring, so that selection
  // has to be made by whoever fills ring_radii.
  picture.rings = in.ring_radii;
  page += "<h2>Figures</h2>\n";
  page += figure(draw_detector_picture(*in.image, *in.bad, picture, FigureFormat::png), "png",
                 "The first run of the sample with the mask, the beam centre and every tenth ring",
                 "detector");
  Curve curve;
  curve.label = in.title;
  curve.q.assign(s.x.begin(), s.x.end());
  curve.i.assign(s.y.begin(), s.y.end());
  curve.error.assign(s.error.begin(), s.error.end());
  page += figure(draw_curves({curve}, Representation::loglog, FigureFormat::svg), "svg",
                 "I(Q) with its error bars, log-log", "iq");
  // Without a usable fit this single full curve is what the Guinier plot shows. With one, the
  // vector is replaced below by the shortened curve and the fitted line.
  std::vector<Curve> guinier = {curve};
  const GuinierFit& f = in.guinier;
  if (f.ok) {
    // The fitted line over its range, drawn as closely spaced points.
    Curve line;
    line.label = "fit, Rg = " + report_number(f.rg) + " A";
    // The 41 points are evenly spaced in Q^2, the abscissa of this plot, and include both ends of
    // the range. For q_min 0.01 and q_max 0.03, Q^2 runs from 0.0001 to 0.0009 in steps of
    // 0.00002.
    for (int k = 0; k <= 40; ++k) {
      const double q2 = f.q_min * f.q_min + (f.q_max * f.q_max - f.q_min * f.q_min) * k / 40.0;
      line.q.push_back(std::sqrt(q2));
      line.i.push_back(std::exp(f.intercept + f.slope * q2));
      line.error.push_back(0);
    }
    // Only the points up to twice the range are shown, so that the straight part is seen.
    Curve near = curve;
    // The scan below stops at the first point beyond the limit, so it relies on Q being in
    // ascending order. With q_max 0.03, points up to 0.06 stay.
    const double limit = 2 * f.q_max;
    std::size_t keep = 0;
    while (keep < near.q.size() && near.q[keep] <= limit) ++keep;
    // The three columns are parallel and must be cut to the same length.
    near.q.resize(keep);
    near.i.resize(keep);
    near.error.resize(keep);
    guinier = {near, line};
  }
  page += figure(draw_curves(guinier, Representation::guinier, FigureFormat::svg), "svg",
                 "Guinier plot: ln I against Q^2, with the fitted line", "guinier");

  page += "<h2>Guinier analysis</h2>\n<table>\n";
  // When the fit failed the table has a single row with "none" and the reason. The ids i0,
  // i0_error, rg_error and q_range are then absent from the page.
  if (f.ok) {
    page += "<tr><th>Rg</th><td id=\"rg\">" + report_number(f.rg) + "</td><td>&plusmn; <span " +
            "id=\"rg_error\">" + report_number(f.rg_error) + "</span> A</td></tr>\n";
    page += "<tr><th>I(0)</th><td id=\"i0\">" + report_number(f.i0) + "</td><td>&plusmn; <span " +
            "id=\"i0_error\">" + report_number(f.i0_error) + "</span> " +
            escape(in.model->intensity_unit) + "</td></tr>\n";
    // The indices first and last count from zero and are printed from one: 0 and 11 read as points
    // 1 to 12.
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
  // A transmission is listed only if its runs exist. Otherwise the "(none)" of the runs row stands
  // alone, without a number that belongs to no measurement.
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
  // The centre is taken from the input, the same x0 and y0 that were drawn in the picture, and not
  // from the regrouping plan as the rows after it are.
  page += row("centre", report_number(in.x0) + ", " + report_number(in.y0), "cm");
  page += row("tilt", report_number(g.tilt), "degrees");
  page += row("ring_width", report_number(g.ring_width), "cm");
  page += row("distance", report_number(g.distance), "m");
  page += row("wavelength", report_number(g.wavelength), "A");
  page += row("prefactor", report_number(g.prefactor));
  page += row("mask", g.mask.empty() ? "(none)" : g.mask);
  // Wedges are numbered from one in the keys, so index 0 becomes "wedge 1". A plan without wedges
  // adds no row.
  for (std::size_t k = 0; k < g.wedges.size(); ++k) {
    page += row("wedge " + std::to_string(k + 1),
                "phi " + report_number(g.wedges[k].phi) + ", width " +
                    report_number(g.wedges[k].width),
                "degrees");
  }
  // The instrument section is optional, and without it these five rows are left out.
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
  // The path is escaped but the digest is inserted as it stands, which relies on it being
  // hexadecimal text.
  for (const InputFile& file : in.inputs) {
    page += "<tr><td>" + escape(file.path.string()) + "</td><td><code class=\"sha256\">" +
            file.sha256 + "</code></td></tr>\n";
  }
  page += "</table>\n<h2>Outputs</h2>\n<ul>\n";
  for (const std::string& o : in.outputs) page += "<li>" + escape(o) + "</li>\n";
  // The page adds itself to the list, so in.outputs must not name it or it would appear twice.
  page += "<li>" + escape(in.name) + ".html (this page)</li>\n</ul>\n";

  page += "<h2>I(Q)</h2>\n<details open><summary>" + std::to_string(s.x.size()) +
          " points (those without a measurement left out)</summary>\n<table id=\"points\">\n"
          "<tr><th>Q (1/A)</th><th>I (" + escape(in.model->intensity_unit) + ")</th><th>dI</th>" +
          (in.qdev.empty() ? "" : "<th>dQ</th>") + "</tr>\n";
  // The dQ cell depends on the same test as its heading, which keeps the columns aligned. A qdev
  // that is not empty is read at every index of x, so it must have at least as many entries.
  for (std::size_t i = 0; i < s.x.size(); ++i) {
    page += "<tr><td>" + float_text(s.x[i]) + "</td><td>" + float_text(s.y[i]) + "</td><td>" +
            float_text(s.error[i]) + "</td>" +
            (in.qdev.empty() ? "" : "<td>" + float_text(in.qdev[i]) + "</td>") + "</tr>\n";
  }
  page += "</table></details>\n</body></html>\n";
  return page;
}

}  // namespace sans::companion
