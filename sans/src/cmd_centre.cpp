// sans centre: not written yet.
#include <CLI/CLI.hpp>

#include "sans/companion/cli.h"

namespace sans::companion {

void register_centre(CLI::App& app, Action& action) {
  auto* sub = app.add_subcommand("centre", "(not available yet)");
  sub->callback([&action] { action = [] { return kExitUsage; }; });
}

}  // namespace sans::companion
