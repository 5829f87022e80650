#include "sans/platform/console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <istream>
#include <streambuf>
#include <string>

#include "sans/platform/errors.h"
#include "sans/platform/file.h"
#include "sans/platform/signals.h"
#include "sans/version.h"

namespace sans::platform {

// Standard input read by the console itself: the bytes of a line or of piped answers that
// one read of the descriptor brought and no answer has taken yet stay here, so that the
// console knows what waits. The buffer is as large as the C library's would be.
class StandardInput : public std::streambuf {
 public:
  StandardInput() : stream(this) { stream.tie(&std::cout); }

  std::istream stream;

  // Bytes read from the descriptor and not taken yet.
  std::size_t held() const { return static_cast<std::size_t>(egptr() - gptr()); }

  // The next held byte, 0 ... 255 (held() > 0).
  int take() { return sbumpc(); }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, buffer_, sizeof buffer_);
      if (n > 0) {
        setg(buffer_, buffer_, buffer_ + n);
        return traits_type::to_int_type(*gptr());
      }
      if (n < 0 && errno == EINTR) continue;
      return traits_type::eof();
    }
  }

 private:
  char buffer_[4096];
};

namespace {

std::string current_program;

bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

constexpr int kTimedOut = -1;
constexpr int kEnd = -2;
// The bytes of one key arrive together; a byte later than this starts another key.
constexpr int kKeyByteMs = 50;

// One byte of the terminal (0 ... 255), waiting at most `timeout_ms` (-1: as long as it
// takes); kTimedOut or kEnd (end of input or a broken terminal). A byte the console already
// holds comes first; otherwise exactly one byte is taken from the descriptor.
int read_terminal_byte(StandardInput& input, int timeout_ms) {
  if (input.held() > 0) return input.take();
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
void consume_continuation(StandardInput& input, int lead) {
  const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  for (int i = 0; i < more && read_terminal_byte(input, kKeyByteMs) >= 0; ++i) {
  }
}

// The rest of an escape sequence whose byte after ESC is `c`: CSI (ESC [ ... final byte), SS3
// (ESC O x), or ESC and one character (Alt with a key).
void consume_escape_sequence(StandardInput& input, int c) {
  if (c == 'O') {
    read_terminal_byte(input, kKeyByteMs);
  } else if (c == '[') {
    // Parameter and intermediate bytes up to the final byte; the Linux console's function
    // keys are ESC [ [ A ... ESC [ [ E.
    for (int count = 0; count < 32; ++count) {
      const int b = read_terminal_byte(input, kKeyByteMs);
      if (b < 0) break;
      if (count == 0 && b == '[') continue;
      if (b >= 0x40 && b <= 0x7E) break;
    }
  } else {
    consume_continuation(input, c);
  }
}

// One whole key from the terminal, read in raw mode.
char read_terminal_key(StandardInput& input) {
  RawKeyMode raw;
  const int c = read_terminal_byte(input, -1);
  if (c == kEnd || c == Console::kEndOfInputKey) throw EndOfInput();
  if (c == '\n') return '\r';
  if (c == 0x1B) {
    // Nothing right after it: the Escape key alone.
    const int next = read_terminal_byte(input, kKeyByteMs);
    if (next < 0) return 0x1B;
    consume_escape_sequence(input, next);
    return Console::kOtherKey;
  }
  if (c < 0x80) return static_cast<char>(c);
  consume_continuation(input, c);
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

Console::Console()
    : standard_(std::make_unique<StandardInput>()),
      in_(standard_->stream),
      out_(std::cout),
      terminal_(::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) {}

Console::Console(std::istream& in, std::ostream& out, bool terminal)
    : in_(in), out_(out), terminal_(terminal) {}

Console::~Console() = default;

void Console::write_pending_note() {
  if (pending_note_.empty()) return;
  out_.flush();
  std::cerr << pending_note_;
  pending_note_.clear();
}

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
  if (terminal_ && standard_) set_redraw_text(question_);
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
  write_pending_note();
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
  write_pending_note();
  if (terminal_ && standard_) {
    publish_question();
    struct Asked {
      Console& console;
      ~Asked() {
        set_redraw_text({});
        console.question_.clear();
      }
    } asked{*this};
    return read_terminal_key(*standard_);
  }
  std::string line;
  if (!std::getline(in_, line)) throw EndOfInput();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line.empty() ? '\r' : line.front();
}

bool Console::key_waiting() {
  if (!terminal_ || !standard_) return false;
  if (standard_->held() > 0) return true;
  RawKeyMode raw;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

bool Console::input_waiting() {
  if (!standard_) return true;  // a stream in memory holds all it will ever hold
  if (standard_->held() > 0) return true;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void Console::erase_line_end() {
  if (terminal_) out_ << "\x1b[K";  // the cursor stays where it is
}

void Console::clear_screen() {
  if (terminal_) write("\x1b[2J\x1b[H");
  column_ = 0;
  write_pending_note();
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
                Console& console, const std::function<void(Console&)>& body) {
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
  if (const int columns = terminal_columns(); columns > 0 && columns < 80) {
    console.set_pending_note(std::string(name) + ": terminal de " + std::to_string(columns) +
                             " colonnes, les ecrans en demandent 80\n");
  }
  try {
    body(console);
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
  Console console;
  return run_program(program.name, program.help, argc, argv, console, program.run);
}

}  // namespace sans::platform
