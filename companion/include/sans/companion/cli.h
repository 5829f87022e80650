// The command line of `sans`: subcommands, their options, exit statuses.
//
// Exit statuses: 0 success, 1 a file refused (damaged, unknown, not the right kind, an output
// that exists), 2 a usage error. Messages go to standard error as "sans: ...".
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace CLI {
class App;
}

namespace sans::companion {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitUsage = 2;

// What a subcommand does once its options are parsed; returns the exit status.
using Action = std::function<int()>;

// Each subcommand adds itself to `app` and, in its callback, stores its work in `action`.
void register_info(CLI::App& app, Action& action);
void register_export(CLI::App& app, Action& action);
void register_centre(CLI::App& app, Action& action);
void register_image(CLI::App& app, Action& action);
void register_plot(CLI::App& app, Action& action);
void register_reduce(CLI::App& app, Action& action);
void register_guinier(CLI::App& app, Action& action);

// The argument and options of a command that reads one detector run, or one frame of an HDF5
// run file: RUN.DAT, --data PATH and --pixel-size MM[,MM] (sans centre, sans image).
void add_run_options(CLI::App& sub, std::string& run, std::string& data, std::string& pixel_size);

// A file that cannot be used: its message names the file and what is wrong. Exit status 1.
class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the command line and runs the chosen subcommand.
int main(int argc, char** argv);

}  // namespace sans::companion
