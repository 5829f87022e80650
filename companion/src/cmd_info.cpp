// sans info [--json] FILE...: the kind of every file and what it holds, with names and units.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sans/companion/cli.h"
#include "sans/companion/describe.h"
#include "sans/companion/files.h"
#include "sans/companion/spectra.h"

namespace sans::companion {

namespace {

struct InfoOptions {
  bool json = false;
  std::vector<std::string> files;
};

int run_info(const InfoOptions& options) {
  int status = kExitOk;
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  bool first = true;
  for (const std::string& file : options.files) {
    try {
      const Description d = describe(file);
      if (options.json) {
        all.push_back(d.json);
      } else {
        if (!first) std::cout << "\n";
        std::cout << description_text(d);
        first = false;
      }
    } catch (const Refused& e) {
      // The other files are still described; the refusal is told on standard error, and in
      // the JSON document as an object with an "error" in place of the kind.
      std::cerr << "sans: " << e.what() << "\n";
      status = kExitRefused;
      if (options.json) all.push_back({{"file", shown_name(file)}, {"error", shown_name(e.what())}});
    }
  }
  if (options.json) std::cout << all.dump(2) << "\n";
  std::cout.flush();
  return status;
}

}  // namespace

void register_info(CLI::App& app, Action& action) {
  auto options = std::make_shared<InfoOptions>();
  auto* sub = app.add_subcommand("info", "Tell what each file of the suite is and holds");
  sub->footer(
      "The kind of each file is told from its content (raw run, mask, SREGV.P, SREGA.P, "
      "spectrum, result or stored file, column file, settings file, ring-detector run) and what "
      "it holds is shown with names and units. Exit status 1 when a file is damaged or unknown "
      "(the others are still described), 2 for a usage error.");
  sub->add_flag("--json", options->json,
                "one JSON document: an array with one object per file (\"file\", \"kind\" and "
                "the fields)");
  sub->add_option("FILE", options->files,
                  "files to describe: Linux paths, or DOS names such as C:\\DATA\\SREGV.P "
                  "resolved through SANS_DRIVES")
      ->required();
  sub->callback([&action, options] { action = [options] { return run_info(*options); }; });
}

}  // namespace sans::companion
