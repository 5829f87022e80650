// sans info: not written yet.
#include <CLI/CLI.hpp>

#include "sans/companion/cli.h"

namespace sans::companion {

void register_info(CLI::App& app, Action& action) {
  auto* sub = app.add_subcommand("info", "(not available yet)");
  sub->callback([&action] { action = [] { return kExitUsage; }; });
}

}  // namespace sans::companion
