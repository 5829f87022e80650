// sans plot: not written yet.
#include <CLI/CLI.hpp>

#include "sans/companion/cli.h"

namespace sans::companion {

void register_plot(CLI::App& app, Action& action) {
  auto* sub = app.add_subcommand("plot", "(not available yet)");
  sub->callback([&action] { action = [] { return kExitUsage; }; });
}

}  // namespace sans::companion
