#include "sans/platform/console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>

#include "sans/platform/errors.h"
#include "sans/platform/file.h"
#include "sans/platform/signals.h"
#include "sans/version.h"

namespace sans::platform {

namespace {

Console* installed = nullptr;
std::string current_program;
// A note for the operator that the first screen would clear away: written after the first
// clearing, or before the first read when nothing is cleared.
std::string pending_note;

void write_pending_note(std::ostream& out) {
  if (pending_note.empty()) return;
  out.flush();
  std::cerr << pending_note;
  pending_note.clear();
}

bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

constexpr int kTimedOut = -1;
constexpr int kEnd = -2;
// The bytes of one key arrive together; a byte later than this starts another key.
constexpr int kKeyByteMs = 50;

// Whether bytes of standard input wait in the stdio buffer that std::cin reads through.
bool stdio_buffered() {
#if defined(__GLIBC__)
  return stdin->_IO_read_ptr < stdin->_IO_read_end;
#else
  return false;
#endif
}

// One byte of the terminal (0 ... 255), waiting at most `timeout_ms` (-1: as long as it
// takes); kTimedOut or kEnd (end of input or a broken terminal).
int read_terminal_byte(int timeout_ms) {
  if (stdio_buffered()) {
    const int c = std::cin.get();
    return c == EOF ? kEnd : c;
  }
  if (timeout_ms >= 0) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    if (ready == 0) return kTimedOut;
  }
  unsigned char byte = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    return kEnd;
  }
}

// Reads the continuation bytes of a multi-byte character whose first byte is `lead`.
void consume_continuation(int lead) {
  const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  for (int i = 0; i < more && read_terminal_byte(kKeyByteMs) >= 0; ++i) {
  }
}

// The rest of an escape sequence whose byte after ESC is `c`: CSI (ESC [ ... final byte), SS3
// (ESC O x), or ESC and one character (Alt with a key).
void consume_escape_sequence(int c) {
  if (c == 'O') {
    read_terminal_byte(kKeyByteMs);
  } else if (c == '[') {
    // Parameter and intermediate bytes up to the final byte; the Linux console's function
    // keys are ESC [ [ A ... ESC [ [ E.
    for (int count = 0; count < 32; ++count) {
      const int b = read_terminal_byte(kKeyByteMs);
      if (b < 0) break;
      if (count == 0 && b == '[') continue;
      if (b >= 0x40 && b <= 0x7E) break;
    }
  } else {
    consume_continuation(c);
  }
}

// One whole key from the terminal, read in raw mode.
char read_terminal_key() {
  RawKeyMode raw;
  const int c = read_terminal_byte(-1);
  if (c == kEnd || c == Console::kEndOfInputKey) throw EndOfInput();
  if (c == '\n') return '\r';
  if (c == 0x1B) {
    // Nothing right after it: the Escape key alone.
    const int next = read_terminal_byte(kKeyByteMs);
    if (next < 0) return 0x1B;
    consume_escape_sequence(next);
    return Console::kOtherKey;
  }
  if (c < 0x80) return static_cast<char>(c);
  consume_continuation(c);
  return Console::kOtherKey;
}

}  // namespace

std::string remove_escape_sequences(std::string_view line) {
  std::string kept;
  kept.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\x1b') {
      kept += line[i];
      continue;
    }
    // ESC alone (the Escape key at the end of the line) goes too.
    if (i + 1 >= line.size()) break;
    const char next = line[i + 1];
    if (next == '[') {
      // CSI: parameter and intermediate bytes up to the final byte (0x40 ... 0x7E); the Linux
      // console's function keys are ESC [ [ A ... ESC [ [ E.
      std::size_t j = i + 2;
      if (j < line.size() && line[j] == '[') ++j;
      while (j < line.size() && !(line[j] >= 0x40 && line[j] <= 0x7E)) ++j;
      i = j;  // the final byte, or the end of a cut sequence
    } else if (next == 'O') {
      i += 2;  // SS3 and its one character (F1 ... F4, keypad keys)
    } else {
      i += 1;  // ESC and one character (Alt with a key)
    }
  }
  return kept;
}

std::string_view program_name() {
  return current_program;
}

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
  if (terminal_) {
    question_ += text;
    // Only the end of a long output is a question: it is kept from a line start.
    if (question_.size() > kQuestionLimit) {
      std::size_t cut = question_.find('\n', question_.size() - kQuestionLimit);
      question_.erase(0, cut == std::string::npos ? question_.size() : cut + 1);
    }
  }
}

void Console::publish_question() {
  if (terminal_ && &out_ == &std::cout) set_redraw_text(question_);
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
  write_pending_note(out_);
  publish_question();
  std::string line;
  const bool read = static_cast<bool>(std::getline(in_, line));
  if (terminal_) {
    set_redraw_text({});
    question_.clear();
  }
  if (!read) throw EndOfInput();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // On a terminal the typed line and its Enter were echoed: the cursor is at column 1.
  column_ = 0;
  // The keys that are no text (arrows, function keys ...) are not part of the answer.
  if (line.find('\x1b') != std::string::npos) line = remove_escape_sequences(line);
  return line;
}

char Console::read_key() {
  end_record();
  flush();
  write_pending_note(out_);
  if (terminal_ && &in_ == &std::cin) {
    publish_question();
    struct Asked {
      Console& console;
      ~Asked() {
        set_redraw_text({});
        console.question_.clear();
      }
    } asked{*this};
    return read_terminal_key();
  }
  std::string line;
  if (!std::getline(in_, line)) throw EndOfInput();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line.empty() ? '\r' : line.front();
}

bool Console::key_waiting() {
  if (!terminal_ || &in_ != &std::cin) return false;
  if (stdio_buffered() || std::cin.rdbuf()->in_avail() > 0) return true;
  RawKeyMode raw;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

void Console::erase_line_end() {
  if (terminal_) out_ << "\x1b[K";  // the cursor stays where it is
}

void Console::clear_screen() {
  if (terminal_) write("\x1b[2J\x1b[H");
  column_ = 0;
  write_pending_note(out_);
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

namespace {

// The width of the terminal on standard output, 0 when it is not one or does not say.
int terminal_columns() {
  winsize size{};
  if (!::isatty(STDOUT_FILENO) || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// Whatever ended the program, the terminal is given back as it was found.
struct TerminalRestored {
  ~TerminalRestored() { restore_terminal(); }
};

}  // namespace

int run_program(std::string_view name, std::string_view help, int argc, char** argv,
                const std::function<void()>& body) {
  current_program = std::string(name);
  if (argc > 1) {
    std::string_view arg = argv[1];
    if (arg == "--version") {
      std::cout << name << " " << kSuiteVersion << "\n";
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      std::cout << help << "Options : -h, --help cette aide ; --version la version.\n";
      return 0;
    }
    std::cerr << name << ": argument inconnu : " << arg << " (essayez --help)\n";
    return 2;
  }
  install_signal_handlers();
  // A signal that ends the program drops what it was writing: not even a temporary is left.
  add_signal_cleanup(drop_unfinished_files);
  TerminalRestored restored;
  Console& console = Console::instance();
  if (const int columns = terminal_columns(); columns > 0 && columns < 80) {
    pending_note = std::string(name) + ": terminal de " + std::to_string(columns) +
                   " colonnes, les ecrans en demandent 80\n";
  }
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
    // On a terminal the note goes on a line of its own, not after the prompt.
    if (console.column() != 0 && ::isatty(STDOUT_FILENO)) console.write("\n");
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

int run_program(const Program& program, int argc, char** argv) {
  return run_program(program.name, program.help, argc, argv,
                     [&program] { program.run(Console::instance()); });
}

}  // namespace sans::platform
