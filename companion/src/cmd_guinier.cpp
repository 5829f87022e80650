// sans guinier FILE [--json]: the Guinier analysis of a spectrum, result or stored file, as the
// report of sans reduce shows it.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "sans/companion/cli.h"
#include "sans/companion/files.h"
#include "sans/companion/guinier.h"
#include "sans/companion/measured_points.h"
#include "sans/companion/report_html.h"
#include "sans/companion/spectra.h"

namespace sans::companion {

namespace {

// CLI11 writes into these fields while it parses the command line. The struct is held by a shared
// pointer, because the option bindings and the stored action use it after register_guinier has
// returned.
struct GuinierOptions {
  std::string file;
  bool json = false;
};

int run_guinier(const GuinierOptions& o) {
  const Spectrum s = read_spectrum_text(o.file, read_input(o.file));
  if (s.abscissa() != Abscissa::q) throw Refused(o.file + ": its x is not Q: " + s.not_q_reason);
  // The points that carry a measurement, as the exports hold them.
  std::vector<float> q, i, e;
  // The three lists are filled together, so that index n in each is the same point of the fit.
  for (std::size_t k : measured_points(s.y, s.error)) {
    q.push_back(s.x[k]);
    i.push_back(s.y[k]);
    e.push_back(s.error[k]);
  }
  const GuinierFit f = guinier_fit(q, i, e);
  if (o.json) {
    // An ordered_json writes its keys in the order they are set here. The numbers of the fit are
    // there only when "ok" is true; otherwise "why" takes their place.
    nlohmann::ordered_json j;
    j["file"] = printable(o.file);
    j["ok"] = f.ok;
    if (f.ok) {
      j["rg"] = f.rg;
      j["rg_error"] = f.rg_error;
      j["i0"] = f.i0;
      j["i0_error"] = f.i0_error;
      j["q_min"] = f.q_min;
      j["q_max"] = f.q_max;
      j["qrg_max"] = f.qrg_max;
      j["points"] = f.points;
      j["slope"] = f.slope;
      j["intercept"] = f.intercept;
    } else {
      j["why"] = f.why;
    }
    std::cout << j.dump(2) << "\n";
  } else if (f.ok) {
    std::cout << o.file << ": Rg = " << report_number(f.rg) << " +- " << report_number(f.rg_error)
              << " A, I(0) = " << report_number(f.i0) << " +- " << report_number(f.i0_error)
              << ", over Q = " << report_number(f.q_min) << " to " << report_number(f.q_max)
              << " 1/A (" << f.points << " points, Q Rg <= " << report_number(f.qrg_max)
              << ")\n";
  } else {
    std::cout << o.file << ": no Guinier range: " << f.why << "\n";
  }
  // A file without a Guinier range is still reported on standard output, as text or JSON; the exit
  // status alone tells a script that the fit failed.
  return f.ok ? kExitOk : kExitRefused;
}

}  // namespace

void register_guinier(CLI::App& app, Action& action) {
  auto o = std::make_shared<GuinierOptions>();
  auto* sub = app.add_subcommand("guinier", "The Guinier analysis of a spectrum: Rg and I(0)");
  sub->add_option("FILE", o->file, "a spectrum, result or stored file (path or DOS name)")
      ->required();
  sub->add_flag("--json", o->json, "write the fit as a JSON document");
  sub->footer(
      "ln I against Q^2 is fitted by a straight line weighted by (I/dI)^2, from the first point "
      "with an error over the longest range whose last point has Q Rg <= 1.3. Exit status 0, 1 "
      "when the file is refused or has no Guinier range, 2 for a usage error.");
  // Parsing only stores the work, and run_guinier starts when the caller runs the action. The
  // lambda holds its own copy of the shared pointer, which keeps the options alive until then.
  sub->callback([&action, o] { action = [o] { return run_guinier(*o); }; });
}

}  // namespace sans::companion
