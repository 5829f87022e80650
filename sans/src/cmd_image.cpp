// sans image: the picture of a raw detector run.
#include <CLI/CLI.hpp>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "sans/companion/cli.h"
#include "sans/companion/detector_image.h"
#include "sans/companion/detector_picture.h"
#include "sans/companion/files.h"

namespace sans::companion {

namespace {

struct ImageOptions {
  std::string run;
  std::string mask;
  std::string output;
  bool linear = false;
  std::vector<double> centre;
  std::vector<double> rings;
  bool force = false;
};

int run_image(const ImageOptions& o) {
  const std::filesystem::path out =
      o.output.empty() ? output_beside(o.run, ".png") : std::filesystem::path(o.output);
  FigureFormat format{};
  if (!figure_format_of(out, format) || format == FigureFormat::pdf) {
    std::cerr << "sans: " << out.string() << ": the picture is written as .png or .svg\n";
    return kExitUsage;
  }
  for (const double v : o.centre) {
    if (!std::isfinite(v)) {
      std::cerr << "sans: --centre: X0 and Y0 must be numbers of cm\n";
      return kExitUsage;
    }
  }
  for (const double r : o.rings) {
    if (!std::isfinite(r) || r <= 0) {
      std::cerr << "sans: --rings: every radius must be a number of cm above 0\n";
      return kExitUsage;
    }
  }
  const DetectorImage image = read_detector_image(o.run);
  std::vector<bool> bad;
  if (!o.mask.empty()) bad = read_cell_mask(o.mask, image.n);
  PictureOptions options;
  options.linear = o.linear;
  if (!o.centre.empty()) {
    options.centre = true;
    options.x0 = o.centre[0];
    options.y0 = o.centre[1];
    options.rings = o.rings;
  }
  const std::string bytes = draw_detector_picture(image, bad, options, format);
  release_drawing_caches();
  write_output(out, bytes, o.force);
  std::cout << out.string() << "\n";
  return kExitOk;
}

}  // namespace

void register_image(CLI::App& app, Action& action) {
  auto options = std::make_shared<ImageOptions>();
  auto* sub = app.add_subcommand("image", "Draw a raw detector run as a PNG or SVG picture");
  sub->add_option("RUN.DAT", options->run, "raw detector run (a path or a DOS name)")->required();
  sub->add_option("--mask", options->mask, "mask file: its bad cells are drawn grey");
  sub->add_flag("--linear", options->linear, "a linear colour scale (default: logarithmic)");
  auto* centre =
      sub->add_option("--centre", options->centre, "X0,Y0 in cm: a cross at the beam centre")
          ->delimiter(',')
          ->expected(2);
  sub->add_option("--rings", options->rings, "R1,R2,... in cm: circles around the centre")
      ->delimiter(',')
      ->needs(centre);
  sub->add_option("-o,--output", options->output,
                  "output file, .png or .svg (default: RUN.DAT.png beside the run)");
  sub->add_flag("--force", options->force, "replace an existing output file");
  sub->footer(
      "Counts go through the viridis colour map; the colour bar shows their values. Axes in "
      "cells (bottom, left) and cm (top, right), row 0 at the bottom. Exit status 0, 1 when a "
      "file is refused, 2 for a usage error.");
  sub->callback([options, &action] { action = [options] { return run_image(*options); }; });
}

}  // namespace sans::companion
