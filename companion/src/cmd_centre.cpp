// sans centre: the beam centre of a raw run, in the coordinates rondelb and arcuat take, or of
// the frame of any area detector in an HDF5 run file, in those of a plan of sans reduce.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "sans/companion/beam_centre.h"
#include "sans/companion/cli.h"
#include "sans/companion/detector_image.h"

namespace sans::companion {

namespace {

struct CentreOptions {
  std::string run;
  std::string mask;
  std::string data;
  std::string pixel_size;
  bool json = false;
  bool direct = false;
  bool scattering = false;
};

// format must hold exactly one conversion, for a double. Text beyond 63 characters is cut by
// snprintf, never written past the buffer.
std::string number(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

int run_centre(const CentreOptions& o) {
  RunChoice choice{o.run, o.data, 0, 0, o.mask};
  if (!o.pixel_size.empty()) {
    // parse_pixel_size returns the reason as text, empty when the value is good. It is answered
    // here and not thrown as Refused, because main would then exit with kExitRefused in place of
    // the usage status.
    const std::string why = parse_pixel_size(o.pixel_size, choice.pixel_x, choice.pixel_y);
    if (!why.empty()) {
      std::cerr << "sans: --pixel-size: " << why << "\n";
      return kExitUsage;
    }
  }
  const LoadedRun loaded = load_run(choice);
  const DetectorImage& image = loaded.image;
  const std::vector<bool>& bad = loaded.bad;
  const CentreMethod asked = o.direct       ? CentreMethod::direct
                             : o.scattering ? CentreMethod::scattering
                                            : CentreMethod::automatic;
  BeamCentre centre;
  try {
    centre = find_centre(image, bad, asked);
  } catch (const NoBeam& e) {
    // When the other method finds a beam, say so.
    std::string hint;
    // Only a method the user forced gets a hint. The other method is run just to see whether it
    // throws, and its centre is dropped; the user still gets a refusal.
    if (asked != CentreMethod::automatic) {
      const CentreMethod other =
          asked == CentreMethod::direct ? CentreMethod::scattering : CentreMethod::direct;
      try {
        find_centre(image, bad, other);
        hint = std::string(" (") + method_name(other) + " finds one: try --" + method_name(other) +
               ")";
      } catch (const NoBeam&) {
      }
    }
    throw Refused((image.is_frame() ? image.source : o.run) + ": " + e.what() + hint);
  }
  const double px = image.pitch_x(), py = image.pitch_y();
  // The centre is found in cells counted from 0 and shown in cm, so position and sigma are scaled
  // by the same pitch: column 63.5 at a pitch of 0.5 cm would be X0 = 31.75 cm.
  const double x0 = centre.x * px, y0 = centre.y * py;
  const double sx = centre.sigma_x * px, sy = centre.sigma_y * py;
  // JSON replaces the whole text answer, with the same keys for runs and frames. The method is one
  // of method_name's fixed words, so it needs no escaping.
  if (o.json) {
    std::cout << "{\"x0\":" << number("%.5f", x0) << ",\"y0\":" << number("%.5f", y0)
              << ",\"sigma_x0\":" << number("%.5f", sx) << ",\"sigma_y0\":" << number("%.5f", sy)
              << ",\"method\":\"" << method_name(centre.method) << "\"}\n";
    return kExitOk;
  }
  std::cout << "X0 = " << number("%.4f", x0) << " cm +- " << number("%.4f", sx) << " cm   (column "
            << number("%.3f", centre.x) << " counted from 0)\n"
            << "Y0 = " << number("%.4f", y0) << " cm +- " << number("%.4f", sy) << " cm   (row "
            << number("%.3f", centre.y) << " counted from 0)\n";
  // Tested before the plain direct case, which would match it too and report the centre as that of
  // a Gaussian fit.
  if (centre.method == CentreMethod::direct && centre.centre_of_mass) {
    std::cout << "method: direct beam (centre of mass of the spot: a Gaussian fits it poorly, "
              << "chi-square " << number("%.1f", centre.fit_quality)
              << " times what counting noise gives)\n";
  } else if (centre.method == CentreMethod::direct) {
    std::cout << "method: direct beam (centre of mass, then a 2D Gaussian fit; spot width "
              << number("%.2f", centre.width_x) << " x " << number("%.2f", centre.width_y)
              << (image.is_frame() ? " pixels)\n" : " cells)\n");
  } else {
    std::cout << "method: scattering (point symmetry of the counts about the centre)\n";
  }
  // A frame's centre belongs in a plan, so the output ends here, before the answers for rondelb
  // and arcuat.
  if (image.is_frame()) {
    std::cout << "plan of sans reduce: centre = [" << number("%.4f", x0) << ", "
              << number("%.4f", y0) << "]   ([regrouping], for frames of " << image.nx() << " x "
              << image.ny() << " pixels)\n";
    return kExitOk;
  }
  // Three decimals here against four above: 31.7512 cm is offered as 31.751.
  const std::string ax = number("%.3f", x0), ay = number("%.3f", y0);
  std::cout << "rondelb answers: 2," << ax << " and 3," << ay << "   (arcuat: 6," << ax << " and 7,"
            << ay << ")\n";
  return kExitOk;
}

}  // namespace

// The options live in a shared_ptr because CLI11 keeps references to the members and fills them
// after this function has returned; the callback's copy keeps them alive until the action has run.
void register_centre(CLI::App& app, Action& action) {
  auto options = std::make_shared<CentreOptions>();
  auto* sub = app.add_subcommand(
      "centre",
      "Find the beam centre X0, Y0 (cm) of a raw detector run, in the coordinates rondelb "
      "and arcuat take, or of a frame of any area detector in an HDF5 run file");
  add_run_options(*sub, options->run, options->data, options->pixel_size);
  sub->add_option("--mask", options->mask,
                  "mask file of the bad cells (made by tessel); for a frame FILE.h5:/PATH, a "
                  "boolean dataset (true = bad pixel)");
  sub->add_flag("--json", options->json,
                "print {\"x0\", \"y0\", \"sigma_x0\", \"sigma_y0\", \"method\"} as JSON");
  auto* direct = sub->add_flag("--direct", options->direct,
                               "a direct or attenuated beam: centre of mass and Gaussian fit");
  auto* scattering =
      sub->add_flag("--scattering", options->scattering,
                    "a sample run behind a beam stop: the centre of symmetry of the counts");
  // CLI11 makes the exclusion mutual, so giving both is a usage error in either order.
  direct->excludes(scattering);
  sub->footer(
      "Without --direct or --scattering the kind of run is recognised: a run whose counts are "
      "concentrated in a few cells is a direct beam. Cells of the mask never count; nor, on a "
      "scattering run, cells without counts (dead, or under the beam stop), nor a frame's "
      "pixels of negative value (gaps, dead pixels). A frame's centre is measured from the "
      "centre of pixel (0, 0), x along the columns, as a plan of sans reduce gives it. Exit "
      "status 0, 1 when a file is refused or no beam is found, 2 for a usage error.");
  // The callback just stores the work; main runs it after the parse, so a refused run is not
  // reported as a bad command line.
  sub->callback([options, &action] { action = [options] { return run_centre(*options); }; });
}

}  // namespace sans::companion
