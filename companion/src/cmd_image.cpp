// sans image: the picture of a raw detector run, or of the frame of any area detector.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sans/companion/cli.h"
#include "sans/companion/detector_image.h"
#include "sans/companion/detector_picture.h"
#include "sans/companion/files.h"

namespace sans::companion {

namespace {

// The most circles drawn around the centre.
constexpr std::size_t kMostRings = 64;

// The centre and the rings stay as text here and are parsed in run_image, so that a bad list is
// reported with its own reason and the usage status.
struct ImageOptions {
  std::string run;
  std::string mask;
  std::string data;
  std::string pixel_size;
  std::string output;
  bool linear = false;
  std::string centre_text;  // "X0,Y0"
  std::string rings_text;   // "R1,R2,..."
  bool force = false;
};

// A number of cm in messages.
std::string cm(double value) {
  char text[32];
  // Six significant digits, without trailing zeros: 45.254834 gives 45.2548 and 64.0 gives 64.
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// The numbers of a comma-separated list; false, with the reason, for an empty item or one that
// is not a number.
bool parse_list(const std::string& text, std::vector<double>& values, std::string& why) {
  // For "10,5" the first pass takes "10" and moves start to 3, the second finds no comma, takes
  // "5" and returns. A comma at the end, as in "10,", leaves an empty last item and is refused,
  // and so is an empty text; the callers skip the call when the option is empty.
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (item.empty()) {
      why = "an empty item in \"" + text + "\"";
      return false;
    }
    char* end = nullptr;
    const double value = std::strtod(item.c_str(), &end);
    // strtod stops at the first character it cannot use, so the end must be that of the item:
    // "5cm" stops at the c and is refused. The finite test turns away "inf", "nan" and a number
    // too large for a double, such as 1e999.
    if (end != item.c_str() + item.size() || !std::isfinite(value)) {
      why = "\"" + item + "\" is not a number";
      return false;
    }
    // Values read before a bad item stay in the list, so a caller must not use it after false.
    values.push_back(value);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// Gives back cairo's and fontconfig's caches when the command ends, drawn or not.
struct DrawingCaches {
  DrawingCaches() = default;
  // A copy would release the caches a second time when it went out of scope.
  DrawingCaches(const DrawingCaches&) = delete;
  DrawingCaches& operator=(const DrawingCaches&) = delete;
  ~DrawingCaches() { release_drawing_caches(); }
};

// Returns the status as well as printing, so that a check can end the command with a single return
// statement.
int usage(const std::string& message) {
  std::cerr << "sans: " << message << "\n";
  return kExitUsage;
}

// The checks run from cheap to costly: first those that need only the options, then those that
// need the detector's size, so after load_run. The output is written last, once the whole picture
// is in memory.
int run_image(const ImageOptions& o) {
  const std::filesystem::path out =
      o.output.empty() ? output_beside(o.run, ".png") : std::filesystem::path(o.output);
  FigureFormat format{};
  // The format is taken from the extension of the output name. PDF is a format the figure code
  // knows, but this command does not write it.
  if (!figure_format_of(out, format) || format == FigureFormat::pdf) {
    return usage(shown_name(out.string()) + ": the picture is written as .png or .svg");
  }
  std::vector<double> centre, rings;
  std::string why;
  // The reason stays empty when the items are good but their count is not: "1,2,3" parses and is
  // refused for its three values, with the bare message.
  if (!o.centre_text.empty() && (!parse_list(o.centre_text, centre, why) || centre.size() != 2)) {
    return usage("--centre: X0,Y0 in cm" + (why.empty() ? std::string() : ": " + why));
  }
  if (!o.rings_text.empty() && !parse_list(o.rings_text, rings, why)) {
    return usage("--rings: " + why);
  }
  for (const double r : rings) {
    if (r <= 0) return usage("--rings: every radius must be a number of cm above 0");
  }
  if (rings.size() > kMostRings) {
    return usage("--rings: " + std::to_string(rings.size()) + " circles; at most " +
                 std::to_string(kMostRings) + " are drawn");
  }
  // The two zeros are the pixel sizes along x and y; they are replaced only when --pixel-size is
  // given.
  RunChoice choice{o.run, o.data, 0, 0, o.mask};
  if (!o.pixel_size.empty()) {
    const std::string why = parse_pixel_size(o.pixel_size, choice.pixel_x, choice.pixel_y);
    if (!why.empty()) return usage("--pixel-size: " + why);
  }
  const LoadedRun loaded = load_run(choice);
  const DetectorImage& image = loaded.image;
  const std::vector<bool>& bad = loaded.bad;
  PictureOptions options;
  options.linear = o.linear;
  // The circles are handed to the drawing only in this branch, as they have no place without a
  // centre; the --rings option asks for --centre.
  if (!centre.empty()) {
    // The detector spans -pitch/2 ... (n - 1/2) pitch along each axis. A centre more than
    // the detector's width off it, or a circle that does not reach the detector from it, would
    // draw nothing on the picture.
    const double lo[2] = {-0.5 * image.pitch_x(), -0.5 * image.pitch_y()};
    // Cell centres lie at 0, pitch, 2 pitch and so on, hence the half cell at both ends. For 128
    // cells of 0.5 cm the span is -0.25 to 63.75 cm, 64 cm wide, and a centre from -64.25 to
    // 127.75 cm is accepted.
    const double hi[2] = {(image.nx() - 0.5) * image.pitch_x(),
                          (image.ny() - 0.5) * image.pitch_y()};
    for (int axis = 0; axis < 2; ++axis) {
      const double v = centre[static_cast<std::size_t>(axis)];
      const double width = hi[axis] - lo[axis];
      if (v < lo[axis] - width || v > hi[axis] + width) {
        return usage("--centre: " + cm(v) + " cm lies more than the detector's " +
                     (axis == 0 ? "width (" : "height (") + cm(width) + " cm) off the detector");
      }
    }
    // On each axis the edge farther from the centre is taken, and the two distances give the
    // farthest corner. With both axes from -0.25 to 63.75 cm and the centre at 31.75,31.75 this is
    // hypot(32, 32), about 45.25 cm, so a circle of 46 cm is refused. It also holds for a centre
    // off the detector.
    const double far = std::hypot(std::max(centre[0] - lo[0], hi[0] - centre[0]),
                                  std::max(centre[1] - lo[1], hi[1] - centre[1]));
    for (const double r : rings) {
      if (r > far) {
        return usage("--rings: a circle of " + cm(r) +
                     " cm lies beyond the detector (its farthest corner is " + cm(far) +
                     " cm from the centre)");
      }
    }
    options.centre = true;
    options.x0 = centre[0];
    options.y0 = centre[1];
    options.rings = rings;
  }
  std::string bytes;
  {
    // The inner block ends the life of this object as soon as the bytes are there, before the file
    // is written; its destructor also runs when the drawing throws.
    const DrawingCaches caches;
    try {
      bytes = draw_detector_picture(image, bad, options, format);
    } catch (const std::runtime_error& e) {
      // A failure of the drawing becomes a refusal that names the run.
      throw Refused(shown_name(o.run) + ": " + e.what());
    }
  }
  // The run and the mask are passed on as inputs, so that the output cannot replace them, even
  // with --force.
  std::vector<std::string> inputs = {o.run};
  if (!loaded.mask_file.empty()) inputs.push_back(loaded.mask_file);
  write_output(out, bytes, o.force, inputs);
  std::cout << out.string() << "\n";
  return kExitOk;
}

}  // namespace

void register_image(CLI::App& app, Action& action) {
  auto options = std::make_shared<ImageOptions>();
  auto* sub = app.add_subcommand(
      "image", "Draw a raw detector run, or a frame of an HDF5 run file, as a PNG or SVG picture");
  add_run_options(*sub, options->run, options->data, options->pixel_size);
  sub->add_option("--mask", options->mask,
                  "mask file: its bad cells are drawn grey; for a frame FILE.h5:/PATH, a "
                  "boolean dataset (true = bad pixel)");
  sub->add_flag("--linear", options->linear, "a linear colour scale (default: logarithmic)");
  auto* centre = sub->add_option("--centre", options->centre_text,
                                 "X0,Y0 in cm: a cross at the beam centre");
  // CLI11 reports --rings without --centre as a usage error during parsing, before run_image is
  // reached.
  sub->add_option("--rings", options->rings_text,
                  "R1,R2,... in cm: circles around the centre (at most 64, each reaching the "
                  "detector)")
      ->needs(centre);
  sub->add_option("-o,--output", options->output,
                  "output file, .png or .svg (default: RUN.DAT.png beside the run)")
      ->check(empty_output_name);
  sub->add_flag("--force", options->force, "replace an existing output file");
  sub->footer(
      "Counts go through the viridis colour map; the colour bar shows their values. Axes in "
      "cells (bottom, left) and cm (top, right), row 0 at the bottom. The output is a regular "
      "file: a device, a pipe, the run or the mask itself is never replaced, even with --force. "
      "Exit status 0, 1 when a file is refused, 2 for a usage error.");
  // The options are captured by value as a shared pointer and outlive this function; action is
  // captured by reference and must still exist when the command line is parsed.
  sub->callback([options, &action] { action = [options] { return run_image(*options); }; });
}

}  // namespace sans::companion
