// The console: standard input and standard output.
//
// Standard output is exactly the screen of the original. On a terminal, clearing and cursor
// moves use ANSI sequences; on a pipe or a file the screen is a plain, deterministic
// transcript. Input is one line per answer; end of input throws EndOfInput, which
// run_program() turns into one line on standard error and exit status 3.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sans::platform {

// End of standard input: the program ends at once with status 3.
class EndOfInput : public std::exception {
 public:
  const char* what() const noexcept override { return "fin des donnees en entree"; }
};

// Ends the program with `status`; `line`, when not empty, is written as the last screen line
// ("Stop - Program terminated.", or a stop code such as "10").
class StopProgram : public std::exception {
 public:
  StopProgram(int status, std::string line) : status_(status), line_(std::move(line)) {}
  int status() const { return status_; }
  const std::string& line() const { return line_; }
  const char* what() const noexcept override { return "stop"; }

 private:
  int status_;
  std::string line_;
};

class StandardInput;

class Console {
 public:
  // What read_key() returns for a key that is no ASCII character: an escape sequence (arrows,
  // function keys, Home, End ...) or a multi-byte character, read whole. No question lists it.
  static constexpr char kOtherKey = '\0';
  // Ctrl-D at a single-key question on a terminal: the end of input, as at a line question.
  static constexpr char kEndOfInputKey = 0x04;

  // The console of a program run on standard input and output (a terminal when both are).
  // Standard input is read through the console's own buffer, so that it knows what waits.
  Console();
  // A console on streams (tests, captures): lines only, never single keys from a terminal.
  Console(std::istream& in, std::ostream& out, bool terminal);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  bool is_terminal() const { return terminal_; }

  // Writes one record whose first character is carriage control: blank (or any other
  // character) a new line, '0' an empty line first, '1' a new page, '+' back to the start of
  // the current line. The record stays open until the next record or the next read.
  void write_record(std::string_view record);
  // Ends the line left open by write_record(), if any.
  void end_record();

  // Writes text as it is (UTF-8); '\n' ends a line.
  void write(std::string_view text);
  void flush();

  // Characters (not bytes) written on the current line so far.
  int column() const { return column_; }

  // Reads one line, without its line end (CR LF or LF), and without the escape sequences of
  // the keys that are no text (remove_escape_sequences). A record left open is ended first.
  // Throws EndOfInput at end of input. On a terminal, what was written since the last read
  // (the question) is written again when the program is continued after a stop (Ctrl-Z, fg).
  std::string read_line();
  // Reads one key press: on a terminal one whole key without Enter (kOtherKey for a key that
  // is no ASCII character), from a pipe the first character of the next line ('\r' for an
  // empty line). Throws EndOfInput at end of input, and at Ctrl-D on a terminal.
  char read_key();
  // True when a key or a line is waiting to be read (terminal only; a pipe answers false).
  bool key_waiting();
  // True when a read would not wait: a line or the end of input is there (what the console
  // holds or standard input offers; a console on streams always answers true).
  bool input_waiting();

  // Clears the screen (ANSI on a terminal; nothing in a transcript).
  void clear_screen();
  // Moves the cursor to a 1-based row and column (terminal only).
  void move_cursor(int row, int column);
  // A short beep (terminal only).
  void beep();
  // Erases the line from the cursor to its end (terminal only): an answer asked again in
  // place then shows only what is typed now.
  void erase_line_end();

  // A note for the operator on standard error that the first screen would clear away: written
  // after the first clearing, or before the first read when nothing is cleared.
  void set_pending_note(std::string note) { pending_note_ = std::move(note); }

  // The records the record templates' layer wrote since it last read an answer: the question
  // being asked, which a refused answer asks again. That layer keeps them here, with the
  // console they were written on.
  std::vector<std::string>& question_records() { return question_records_; }

 private:
  std::unique_ptr<StandardInput> standard_;  // set for the console on standard input
  std::istream& in_;
  std::ostream& out_;
  bool terminal_;
  bool record_open_ = false;
  int column_ = 0;
  // On a terminal, the text written since the last answer was read.
  std::string question_;
  static constexpr std::size_t kQuestionLimit = 4096;
  std::string pending_note_;
  std::vector<std::string> question_records_;
  void write_pending_note();
  void track(std::string_view text);
  // Hands the question to the handler of SIGCONT for the time of a read.
  void publish_question();
};

// The line without the escape sequences of non-text keys: CSI (ESC [ ... final byte, also the
// Linux console's ESC [ [ x), SS3 (ESC O x), ESC with one character, and an ESC that ends the
// line. Everything else is kept byte for byte.
std::string remove_escape_sequences(std::string_view line);

// Runs a program body on `console` with the suite's conventions: `--help`, `-h` (writes `help`,
// then the line of the options, the same for every program) and `--version`; the signal handlers of
// signals.h and the terminal restored at every end; a note on standard error when the terminal is
// narrower than the 80 columns of the screens; the exit status of StopProgram, status 3 at end of
// input, the I/O layer's report for an uncaught IoError.
int run_program(std::string_view name, std::string_view help, int argc, char** argv,
                Console& console, const std::function<void(Console&)>& body);

// A program of the suite, as its library exposes it (kProgram of its folder's program.h).
struct Program {
  std::string_view name;  // rondelb, arcuat, ...
  std::string_view help;  // the text of --help
  // The whole dialogue on `console`; it ends by returning or by throwing StopProgram or
  // EndOfInput.
  void (*run)(Console& console);
};
// run_program above with the program's name, help and dialogue, on the console of standard
// input and output.
int run_program(const Program& program, int argc, char** argv);

// The name run_program() was given, for the notes on standard error; empty outside the six
// programs.
std::string_view program_name();

}  // namespace sans::platform
