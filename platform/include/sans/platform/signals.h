// The signals a program at a terminal meets, and the terminal's settings around them.
//
// install_signal_handlers() (called by run_program) remembers the settings of the terminal on
// standard input and takes over:
//   SIGINT, SIGTERM, SIGHUP  the registered cleanups run, the terminal gets back the settings
//                            it had at start, and the program ends with _exit(128 + signal);
//   SIGTSTP                  the terminal gets back the line mode, then the program stops;
//   SIGCONT                  the raw key mode is set again when a key was being read, and the
//                            question being asked (set_redraw_text) is written again (only
//                            when the program is in the foreground: a program continued in the
//                            background leaves the terminal to the shell);
//   SIGXFSZ                  ignored: a write beyond a file-size limit fails with EFBIG,
//                            which the file layer reports as a full disk.
//
// The raw key mode (one key without echo or Enter) is taken and given back through
// RawKeyMode, so that a signal always knows which settings to restore.
#pragma once

#include <termios.h>

#include <string_view>

namespace sans::platform {

// Installs the handlers once; later calls do nothing.
void install_signal_handlers();

// A cleanup run when SIGINT, SIGTERM or SIGHUP ends the program, in the order of registration.
// It runs inside a signal handler: it may only call async-signal-safe functions (unlink, close,
// write ...). At most 16 cleanups; more are ignored (false is returned).
bool add_signal_cleanup(void (*cleanup)() noexcept);

// The text written again at SIGCONT (the question being asked; empty: nothing). At most its
// last 8192 bytes are kept.
void set_redraw_text(std::string_view text);

// Gives the terminal on standard input back the settings it had when the handlers were
// installed, if they were changed. Used at every end of a program.
void restore_terminal();

// The terminal on standard input without line editing and echo, for one key (or a test for a
// waiting key); the settings before are restored when it ends, also at a stop or an ending
// signal. Does nothing when standard input is not a terminal.
class RawKeyMode {
 public:
  RawKeyMode();
  ~RawKeyMode();
  RawKeyMode(const RawKeyMode&) = delete;
  RawKeyMode& operator=(const RawKeyMode&) = delete;

  bool active() const { return active_ || outer_; }

 private:
  termios saved_{};
  bool active_ = false;
  bool outer_ = false;  // an enclosing RawKeyMode already holds the terminal
};

}  // namespace sans::platform
