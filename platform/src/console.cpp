#include "sans/platform/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "sans/platform/errors.h"
#include "sans/version.h"

namespace sans::platform {

namespace {

Console* installed = nullptr;

bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Puts the terminal into non-canonical mode for one key press and restores it afterwards.
class RawKeyMode {
 public:
  RawKeyMode() {
    if (::tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios raw = saved_;
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
  }
  ~RawKeyMode() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  RawKeyMode(const RawKeyMode&) = delete;
  RawKeyMode& operator=(const RawKeyMode&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

Console& Console::instance() {
  if (installed != nullptr) return *installed;
  static Console standard(std::cin, std::cout, ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO));
  return standard;
}

void Console::install(Console* console) {
  installed = console;
}

Console::Console(std::istream& in, std::ostream& out, bool terminal)
    : in_(in), out_(out), terminal_(terminal) {}

void Console::track(std::string_view text) {
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      column_ = 0;
    } else if (!is_continuation_byte(c)) {
      ++column_;
    }
  }
}

void Console::write(std::string_view text) {
  out_ << text;
  track(text);
}

void Console::write_record(std::string_view record) {
  char control = record.empty() ? ' ' : record.front();
  std::string_view shown = record.empty() ? record : record.substr(1);
  if (control == '+') {
    write("\r");
  } else {
    if (record_open_) write("\n");
    if (control == '0') {
      write("\n");
    } else if (control == '1') {
      clear_screen();
    }
  }
  write(shown);
  record_open_ = true;
}

void Console::end_record() {
  if (record_open_) write("\n");
  record_open_ = false;
}

void Console::flush() {
  out_.flush();
}

std::string Console::read_line() {
  end_record();
  flush();
  std::string line;
  if (!std::getline(in_, line)) throw EndOfInput();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // On a terminal the typed line and its Enter were echoed: the cursor is at column 1.
  column_ = 0;
  return line;
}

char Console::read_key() {
  end_record();
  flush();
  if (terminal_ && &in_ == &std::cin) {
    RawKeyMode raw;
    int c = std::cin.get();
    if (c == EOF) throw EndOfInput();
    if (c == '\n') c = '\r';
    return static_cast<char>(c);
  }
  std::string line;
  if (!std::getline(in_, line)) throw EndOfInput();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line.empty() ? '\r' : line.front();
}

bool Console::key_waiting() {
  if (!terminal_ || &in_ != &std::cin) return false;
  if (std::cin.rdbuf()->in_avail() > 0) return true;
  RawKeyMode raw;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

void Console::clear_screen() {
  if (terminal_) write("\x1b[2J\x1b[H");
  column_ = 0;
}

void Console::move_cursor(int row, int column) {
  if (!terminal_) return;
  write("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
  column_ = column - 1;
}

void Console::beep() {
  if (terminal_) {
    out_ << '\a';
    out_.flush();
  }
}

int run_program(std::string_view name, int argc, char** argv, const std::function<void()>& body) {
  if (argc > 1) {
    std::string_view arg = argv[1];
    if (arg == "--version") {
      std::cout << name << " " << kSuiteVersion << "\n";
      return 0;
    }
    if (arg == "--help") {
      std::cout << name
                << " : programme a dialogue, sans argument. Les reponses sont lues sur l'entree\n"
                   "standard, une ligne par reponse.\n"
                   "Environnement : SANS_DRIVES (repertoire des lecteurs), SANS_PRINTER,\n"
                   "SANS_GRAPHICS (png, tek, window), SANS_PICTURES.\n";
      return 0;
    }
    std::cerr << name << ": argument inconnu : " << arg << " (essayez --help)\n";
    return 2;
  }
  Console& console = Console::instance();
  try {
    body();
    console.end_record();
    console.flush();
    return 0;
  } catch (const StopProgram& stop) {
    console.end_record();
    if (!stop.line().empty()) console.write(stop.line() + "\n");
    console.flush();
    return stop.status();
  } catch (const EndOfInput&) {
    console.end_record();
    console.flush();
    std::cerr << name << ": fin des donnees en entree, arret du programme\n";
    return 3;
  } catch (const IoError& error) {
    console.end_record();
    console.write(std::string(error.what()) + "\n");
    console.flush();
    return 2;
  } catch (const std::exception& error) {
    console.end_record();
    console.flush();
    std::cerr << name << ": erreur interne : " << error.what() << "\n";
    return 70;
  }
}

}  // namespace sans::platform
