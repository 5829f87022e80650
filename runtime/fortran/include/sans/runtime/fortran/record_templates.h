// Record templates: the text formatter through which the console programs write their screen
// lines, printer lines and text files and read their answers.
//
// A template such as "(1X,' FICHIER  ',A6,'   EXT.= ',I2,' CREE',/)" turns a list of values
// into records (text lines). Supported items: quoted texts ('' is an apostrophe inside; two
// quoted texts separated only by blanks are two texts), nX, /, Iw, Fw.d, Ew.d, A and Aw, a
// repeat count before an item or a parenthesised group. Blanks outside quotes are
// insignificant, letters may be lower case, commas between items are optional, and a string
// may hold several templates one after the other: the template ends at the parenthesis that
// closes its first one.
//
// A template written in the program as a literal is parsed by the compiler (Template's
// consteval constructor): a malformed one does not compile. A template known only at run time
// (a std::string_view or std::string) is parsed when it is used, by the same parser.
//
// Output rules: a value that does not fit its field, or a real that is not finite, fills the
// field with asterisks; reals are rounded to nearest (halves away from zero); F and E write
// no digit before the point when the integer part is 0 (".5000"); E writes "-.dddE+ee" (a
// three-digit exponent replaces the letter E). When the values run out, writing stops at the
// next data item or at the end of the template; when the template ends and values remain,
// the record ends and writing resumes at the last group at the outermost level (the whole
// template when there is none).
//
// A text item (std::string_view) is written with A as its characters; an integer or real
// item written with A gives its 4 bytes (little-endian memory order), as for the two halves
// of a mask name kept in two reals. F and E accept integer values too.
//
// Misuse by the program (a malformed template, a value of the wrong kind for its item, an
// internal record too short) throws TemplateError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sans/runtime/fortran/template_parser.h"

namespace sans::platform {
class Console;
class File;
class Printer;
}  // namespace sans::platform

namespace sans::runtime::fortran {

// A malformed template, or a template used with values or destinations of the wrong kind.
class TemplateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// One value written through a template.
using FormatValue = std::variant<std::int32_t, float, std::string_view>;

// One destination read through a template. A span receives exactly its size in characters
// (blanks where the line is short); an int32/float read with A receives 4 bytes.
using FormatTarget = std::variant<std::int32_t*, float*, std::span<char>>;

enum class ReadStatus { ok, error, end };

// A record template and its parsed items.
class Template {
 public:
  // A literal of the program, or a constant: parsed, and checked, by the compiler.
  consteval Template(const char* text) : Template(std::string_view(text), 0) {}
  // Text known at run time: parsed here; throws TemplateError when it is malformed.
  constexpr Template(std::string_view text) : Template(text, 0) {}
  Template(const std::string& text) : Template(std::string_view(text), 0) {}

  constexpr std::string_view text() const { return text_; }
  constexpr const detail::ParsedTemplate& parsed() const { return parsed_; }

 private:
  constexpr Template(std::string_view text, int)
      : text_(text), parsed_(detail::TemplateParser(text).parse()) {}

  std::string_view text_;
  detail::ParsedTemplate parsed_;
};

// Parses a template known at run time; throws TemplateError when it is malformed.
void parse_template(std::string_view tmpl);

// The records written by the template for the values, first character included.
std::vector<std::string> format_records(const Template& tmpl, std::span<const FormatValue> values);
std::vector<std::string> format_records(const Template& tmpl,
                                        std::initializer_list<FormatValue> values);

// Each record to the console; its first character is carriage control.
void write_console(sans::platform::Console& console, const Template& tmpl,
                   std::initializer_list<FormatValue> values = {});
void write_console(sans::platform::Console& console, const Template& tmpl,
                   std::span<const FormatValue> values);
// Records already formatted, written as write_console() writes them.
void write_console_records(sans::platform::Console& console, std::vector<std::string> records);
// The records written by write_console() on the console since the last read_console() from
// it: the question being asked.
const std::vector<std::string>& console_question(sans::platform::Console& console);

// Each record unchanged, first character included, followed by CR LF (text files).
void write_file(sans::platform::File& file, const Template& tmpl,
                std::initializer_list<FormatValue> values = {});
void write_file(sans::platform::File& file, const Template& tmpl,
                std::span<const FormatValue> values);

// Each record unchanged followed by CR LF on the printer.
void write_printer(sans::platform::Printer& printer, const Template& tmpl,
                   std::initializer_list<FormatValue> values = {});
void write_printer(sans::platform::Printer& printer, const Template& tmpl,
                   std::span<const FormatValue> values);

// Writes into an internal record of `length` characters: filled from the left and padded
// with blanks. A template that writes more than one record or more than `length` characters
// throws TemplateError.
std::string write_internal(std::size_t length, const Template& tmpl,
                           std::initializer_list<FormatValue> values);
std::string write_internal(std::size_t length, const Template& tmpl,
                           std::span<const FormatValue> values);

// Reads typed lines through the template: the first line at once, the next one at each / and
// at each return to the reverted group; the rest of a line after the last item is ignored.
// Iw reads an integer field (blanks ignored, an all-blank field is 0); a field that is not an
// integer gives ReadStatus::error. End of input throws sans::platform::EndOfInput.
ReadStatus read_console(sans::platform::Console& console, const Template& tmpl,
                        std::initializer_list<FormatTarget> targets);
ReadStatus read_console(sans::platform::Console& console, const Template& tmpl,
                        std::span<const FormatTarget> targets);

// Reads from an internal record (one line); going past it gives ReadStatus::end.
ReadStatus read_internal(std::string_view text, const Template& tmpl,
                         std::initializer_list<FormatTarget> targets);
ReadStatus read_internal(std::string_view text, const Template& tmpl,
                         std::span<const FormatTarget> targets);

// Appends the characters of `text` as separate one-character values, for items such as 6A1
// that take one character each.
void append_chars(std::vector<FormatValue>& values, std::string_view text);

}  // namespace sans::runtime::fortran
