// sans plot: spectra, results and stored files as a figure (PNG, SVG or PDF).
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "sans/companion/cli.h"
#include "sans/companion/curve_plot.h"
#include "sans/companion/files.h"
#include "sans/companion/spectra.h"

namespace sans::companion {

namespace {

// At most one of the four representation flags is set, since register_plot makes them exclude each
// other. None set means the log-log axes.
struct PlotOptions {
  std::vector<std::string> files;
  std::string output;
  bool loglog = false, guinier = false, kratky = false, porod = false;
  bool force = false;
};

// What the x of a file is, for the axes it can be drawn on.
enum class XKind { q, phi, stored };

// A curve with the kind of its x, which the drawing itself does not need but run_plot uses to
// choose the axes and to refuse a mix.
struct Read {
  Curve curve;
  XKind x = XKind::q;
};

// One file through the suite's spectrum reader, as corrix and grafel read it (the same reading
// as `sans info` and `sans export`, with the same messages).
Read read_curve(const std::string& name) {
  const Spectrum spectrum = read_spectrum_text(name, read_input(name));
  Read r;
  const std::string title = header_item(spectrum, 1);
  const std::string base = shown_name(input_path(name).filename().string());
  // A file with the title "Latex" and the name LAT.TXT is labelled "Latex (LAT.TXT)", so that two
  // files of the same title can be told apart in the legend; without a title the name stands
  // alone.
  r.curve.label = title.empty() ? base : title + " (" + base + ")";
  // Only a result is marked absolute; this is what separates 1/cm from relative intensity on the
  // figure.
  r.curve.absolute = spectrum.origin == SpectrumOrigin::result;
  r.curve.q.assign(spectrum.x.begin(), spectrum.x.end());
  r.curve.i.assign(spectrum.y.begin(), spectrum.y.end());
  r.curve.error.assign(spectrum.error.begin(), spectrum.error.end());
  // A stored file holds the points of a representation it does not name (ln I against Q^2,
  // I Q^2 against Q, ...): its x is never taken for Q.
  if (spectrum.points == 0) {
    throw Refused(shown_name(name) + ": a spectrum without points: there is nothing to plot");
  }
  // The origin is tested before the abscissa, so a stored file is drawn as stored whatever its
  // abscissa is reported to be. A file that meets neither test keeps the default, q.
  if (spectrum.origin == SpectrumOrigin::stored) {
    r.x = XKind::stored;
  } else if (spectrum.abscissa() != Abscissa::q) {
    r.x = XKind::phi;
  }
  return r;
}

// Each text is a noun phrase, because run_plot sets it in the middle of a sentence: "... cannot
// share the axes of ...".
const char* x_kind_text(XKind x) {
  switch (x) {
    case XKind::q:
      return "an I(Q) spectrum or result";
    case XKind::phi:
      return "an I(phi) spectrum (its x is the angle of a sector in degrees)";
    case XKind::stored:
      return "a stored file of grafel (the points of a representation it does not name)";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so that a compiler
  // can warn when a new kind is not handled.
  return "";
}

// The output name is checked before a file is read, all files are read and compared before
// anything is drawn, and the output is written only when the figure is complete. A refusal on the
// way therefore leaves no output behind.
int run_plot(const PlotOptions& o) {
  // front() needs at least one file, which the required FILE option provides.
  const std::filesystem::path out =
      o.output.empty() ? output_beside(o.files.front(), ".png") : std::filesystem::path(o.output);
  FigureFormat format{};
  if (!figure_format_of(out, format)) {
    std::cerr << "sans: " << out.string() << ": the figure is written as .png, .svg or .pdf\n";
    return kExitUsage;
  }
  std::vector<Read> read;
  // One refused file stops the whole command, unlike sans info, which goes on with the others.
  for (const std::string& name : o.files) read.push_back(read_curve(name));
  // The first file decides the kind of the axes and the others are compared with it; the message
  // names the first file that differs.
  const XKind x = read.front().x;
  for (std::size_t k = 1; k < read.size(); ++k) {
    if (read[k].x != x) {
      throw Refused(shown_name(o.files[k]) + ": " + x_kind_text(read[k].x) +
                    " cannot share the axes of " + shown_name(o.files.front()) + ", " +
                    x_kind_text(x));
    }
  }
  // Tells an explicit --loglog from the default: the axes are the same for I(Q), but for the other
  // two kinds only the explicit flag is refused.
  const bool chosen = o.loglog || o.guinier || o.kratky || o.porod;
  if (x == XKind::phi && chosen) {
    throw Refused(shown_name(o.files.front()) +
                  ": an I(phi) spectrum is drawn as I against phi in degrees on linear axes; "
                  "--loglog, --guinier, --kratky and --porod are representations of I(Q)");
  }
  if (x == XKind::stored && chosen) {
    throw Refused(shown_name(o.files.front()) +
                  ": a stored file of grafel holds the points of the representation grafel "
                  "plotted, whose x need not be Q; it is drawn as stored (without --loglog, "
                  "--guinier, --kratky or --porod); draw the result it was made from instead");
  }
  // The kind of x goes first and the flags count only for I(Q). The last case covers both --loglog
  // and no flag at all.
  const Representation representation = x == XKind::phi      ? Representation::phi
                                        : x == XKind::stored ? Representation::as_stored
                                        : o.guinier          ? Representation::guinier
                                        : o.kratky           ? Representation::kratky
                                        : o.porod            ? Representation::porod
                                                             : Representation::loglog;
  std::vector<Curve> curves;
  // The curves are moved out, so the entries of read hold no usable curve from here on; the kind
  // of x was copied before.
  for (Read& r : read) curves.push_back(std::move(r.curve));
  std::string bytes;
  try {
    bytes = draw_curves(curves, representation, format);
  } catch (...) {
    // The caches are released on both ways out of the drawing, here before the exception goes on
    // to the caller unchanged.
    release_drawing_caches();
    throw;
  }
  release_drawing_caches();
  // All the files read are passed as inputs, so that write_output can tell an output that would
  // replace one of them.
  write_output(out, bytes, o.force, o.files);
  std::cout << out.string() << "\n";
  return kExitOk;
}

}  // namespace

void register_plot(CLI::App& app, Action& action) {
  auto options = std::make_shared<PlotOptions>();
  auto* sub = app.add_subcommand(
      "plot", "Draw spectra, results or stored files as a figure (PNG, SVG or PDF)");
  sub->add_option("FILE", options->files, "spectrum, result or stored files (paths or DOS names)")
      ->required();
  sub->add_option("-o,--output", options->output,
                  "output file; its extension .png, .svg or .pdf chooses the format (default: "
                  "the first FILE with .png added)")
      ->check(empty_output_name);
  auto* loglog = sub->add_flag("--loglog", options->loglog, "I against Q, log-log (default)");
  auto* guinier = sub->add_flag("--guinier", options->guinier, "Guinier: ln I against Q^2");
  auto* kratky = sub->add_flag("--kratky", options->kratky, "Kratky: I Q^2 against Q");
  auto* porod = sub->add_flag("--porod", options->porod, "Porod: I Q^4 against Q^4");
  const std::vector<CLI::Option*> kinds = {loglog, guinier, kratky, porod};
  // Every flag is set against the three others, and not against itself, which CLI11 does not
  // allow. Two flags together are then a usage error, and run_plot need not rank them.
  for (CLI::Option* a : kinds)
    for (CLI::Option* b : kinds)
      if (a != b) a->excludes(b);
  sub->add_flag("--force", options->force, "replace an existing output file");
  sub->footer(
      "Several files are overlaid, each in its colour, with a legend of their titles and "
      "names; error bars are drawn; I is in 1/cm for a result of corrix, relative otherwise. "
      "Points that carry no measurement (error 0) are left out, and on the log-log and "
      "Guinier axes those that cannot be shown (I <= 0). An I(phi) spectrum (arcuat) is drawn "
      "against phi in degrees on linear axes, a stored file of grafel as its x and y stand; "
      "neither takes a representation of I(Q). Exit status 0, 1 when a file is refused, 2 for "
      "a usage error.");
  // Only stores the work; the copy of the shared pointer keeps the options alive until the action
  // is run.
  sub->callback([options, &action] { action = [options] { return run_plot(*options); }; });
}

}  // namespace sans::companion
