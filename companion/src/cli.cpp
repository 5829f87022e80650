/*
 * Builds the sans command line and runs the one command given. The register functions share one
 * Action, which the chosen subcommand's callback fills during the parse, as register_centre does.
 * The action is called only after the parse has succeeded, so a usage error and a refusal by the
 * work itself are caught apart and end with different exit statuses.
 */
#include "sans/companion/cli.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "sans/version.h"

namespace sans::companion {

void add_run_options(CLI::App& sub, std::string& run, std::string& data, std::string& pixel_size) {
  sub.add_option("RUN.DAT", run,
                 "raw detector run (a path or a DOS name), or an HDF5 run file of frames")
      ->required();
  sub.add_option("--data", data,
                 "PATH: the frame's dataset in an HDF5 run file (2D, or 3D summed over its "
                 "first axis), such as /entry/data/data");
  sub.add_option("--pixel-size", pixel_size,
                 "MM or MMX,MMY: the pixel size of a frame, mm (x along the columns)");
}

int main(int argc, char** argv) {
  CLI::App app{"sans: the files of the SANS reduction suite for today's tools", "sans"};
  app.set_version_flag("--version", std::string("sans ") + kSuiteVersion);
  app.require_subcommand(1);
  app.fallthrough(false);
  Action action;
  register_info(app, action);
  register_export(app, action);
  register_centre(app, action);
  register_image(app, action);
  register_plot(app, action);
  register_reduce(app, action);
  register_guinier(app, action);
  app.footer("sans help [COMMAND] shows the help of sans or of one of its commands.");
  // sans help [COMMAND]: the same text as --help.
  if (argc > 1 && std::string_view(argv[1]) == "help") {
    if (argc == 2) {
      std::cout << app.help();
      return kExitOk;
    }
    for (const CLI::App* sub : app.get_subcommands({})) {
      // argc is at least 3 here. Further words after a known command fail the test on argc and
      // reach the message below.
      if (sub->check_name(argv[2]) && argc == 3) {
        std::cout << sub->help("sans");
        return kExitOk;
      }
    }
    std::cerr << "sans: help: "
              << (argc == 3 ? "unknown command '" + std::string(argv[2]) + "'"
                            : std::string("one command at most"))
              << " (sans help lists the commands)\n";
    return kExitUsage;
  }
  // Checked before the parse so that the message names the unknown word; a first argument
  // beginning with - is left to CLI11.
  if (argc > 1 && argv[1][0] != '-') {
    bool known = false;
    for (const CLI::App* sub : app.get_subcommands({})) known = known || sub->check_name(argv[1]);
    if (!known) {
      std::cerr << "sans: unknown command '" << argv[1] << "' (sans --help lists the commands)\n";
      return kExitUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    // CLI11 reports help and version as exceptions derived from ParseError, so this handler must
    // stand before the next one or they would count as usage errors.
    return app.exit(e);  // --help, --version
  } catch (const CLI::ParseError& e) {
    // Every message begins with "sans:", the command named when one was given.
    const std::string command = argc > 1 && argv[1][0] != '-' ? std::string(argv[1]) : "";
    std::cerr << "sans: " << (command.empty() ? "" : command + ": ") << e.what() << " (sans help"
              << (command.empty() ? "" : " " + command) << " shows the usage)\n";
    return kExitUsage;
  }
  if (!action) return kExitUsage;
  try {
    return action();
  } catch (const Refused& e) {
    std::cerr << "sans: " << e.what() << "\n";
    return kExitRefused;
  } catch (const std::exception& e) {
    std::cerr << "sans: error: " << e.what() << "\n";
    return kExitRefused;
  }
}

}  // namespace sans::companion
