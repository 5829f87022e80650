// Reading text files item by item, as corrix, grafel and kopia read spectrum files, settings
// files and ring-detector runs.
//
// Items are separated by commas or line ends (CR LF, LF or CR). Before an item, blanks and
// line ends are skipped.
//   - A text item ends at a comma or at the line end; its inner and trailing blanks are
//     kept ("TITLE      " stays 11 characters). A text item that starts with a double quote
//     runs to the closing quote (it may hold commas); what follows up to the separator is
//     dropped.
//   - A numeric item also ends at a blank; blanks after it are skipped, then one comma or
//     one line end is taken as its separator. An empty numeric item (",,") is 0; anything
//     that is not a number throws IoError with basic_err::type_mismatch (13).
//   - Reading an item or a line when nothing but blanks and line ends is left throws IoError
//     with err::input_past_end (62), which the programs' recovery catches like any file error.
// A character 26 (Ctrl-Z) ends the file, as on the original system.
//
// Usage:
//   ItemReader in = ItemReader::open("C:\\DATA\\ZI0500.00");   // IoError 53 if missing
//   std::string name = in.read_text();                         // item 1
//   ...
//   double q = in.read_number(), i = in.read_number(), e = in.read_number();
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "sans/platform/file.h"

namespace sans::runtime::basic {

class ItemReader {
 public:
  // Reads over a text held in memory; `name` is the DOS name given in errors.
  explicit ItemReader(std::string text, std::string name = {});
  // Reads the rest of an open file at once (the file can be closed afterwards).
  explicit ItemReader(platform::File& file);
  // Opens a file by its DOS name, reads it and closes it. Throws IoError (53, 76, 71, ...).
  static ItemReader open(std::string_view dos_name);

  // The next text item.
  std::string read_text();
  // The next numeric item.
  double read_number();
  // The rest of the current line as it stands (blanks kept), and the line end; at the start
  // of a line, the whole line. Throws IoError 62 when no character is left.
  std::string read_line();

  // True when no character is left (the end of the file).
  bool at_end() const { return pos_ >= end_; }
  // Where the last item read ended, for a reader that must tell a whole file from a cut one:
  // 0 when a separator (comma or line end) followed it; else the item ran up to the end of
  // the file, and this is the line that holds it, counted from 1.
  std::size_t unended_line() const { return unended_line_; }
  // The characters of that line (blanks included), 0 when the item was ended.
  std::size_t unended_width() const { return unended_width_; }
  // The item the last failed read_number() refused (type mismatch), as it stood in the file;
  // empty before any such failure.
  const std::string& rejected_item() const { return rejected_item_; }
  const std::string& name() const { return name_; }

 private:
  std::string text_;
  std::string name_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;  // the first Ctrl-Z, or the size
  std::size_t unended_line_ = 0;
  std::size_t unended_width_ = 0;
  std::string rejected_item_;

  void note_end_of_item();

  void skip_to_item();
  void take_separator();
  [[noreturn]] void past_end() const;
};

}  // namespace sans::runtime::basic
