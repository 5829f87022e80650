// Hands a command line to the command interpreter.
#pragma once

#include <string_view>

namespace sans::platform {
class Console;
}

namespace sans::runtime::fortran {

// `command120` is the program's 120-character command text (trailing blanks allowed). "CLS"
// (case-blind, blanks around ignored) clears the screen of `console` directly. Any other command
// is run by the interpreter named by $SHELL (/bin/sh when unset) with "-c", the command and
// one appended blank; the program waits for it. Its result is ignored and a failure to run
// it is not reported.
void cmdlpr(sans::platform::Console& console, std::string_view command120);

// cmdlpr with "CLS": clears the screen.
void clear_screen(sans::platform::Console& console);

}  // namespace sans::runtime::fortran
