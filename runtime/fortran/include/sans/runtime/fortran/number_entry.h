// Keyboard number entry: one typed line split at commas into up to 39 numbers.
//
// ENCLA reads a line from the console through SFENRN, which hands it to SFCHAN; SFCHAN cuts
// it into tokens ended by commas and converts each with SFENTN, a character-by-character
// state machine over the classes "0123456789-.+E ,". The caller receives 40 values: values
// 1 ... k the numbers (the others 0) and value 40 the count k. Only columns 1 ... 80 of a line
// are examined. A faulty number writes its message on the console; the numbers before it are
// kept, the rest and the count are 0.
//
// Also the single-letter answers, read with "(A1)", and "(nA1)" character answers.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace sans::platform {
class Console;
}

namespace sans::runtime::fortran {

// Values 1 ... 39 at indices 0 ... 38; the count at index 39.
using ValueArray = std::array<float, 40>;

// SFENTN conversion status.
inline constexpr int kConverted = 0;
inline constexpr int kTooLong = 1;
inline constexpr int kSignMisplaced = 2;
inline constexpr int kInvalidCharacter = 3;

// Reads one number line from `console`. A line with a faulty number is refused: after its
// message the records written to the console since the last answer (the question) are
// written again and another line is read. End of input throws sans::platform::EndOfInput (the
// program ends); x is then unchanged.
void ENCLA(sans::platform::Console& console, ValueArray& x);

// Reads one line of `unit` (0 = the console, the only unit) with "(A)" and converts it.
// false is the failure return (a read error or another unit), with x unchanged.
bool SFENRN(sans::platform::Console& console, int unit, ValueArray& x);

// Splits the line (columns 1 ... 80; columns 81, 82 and the one after the last character
// receive the end marks) and converts its numbers into x. false when a number is faulty (its
// message is written on `console`, x holds the numbers before it and a count of 0).
bool SFCHAN(sans::platform::Console& console, std::array<char, 82>& line, ValueArray& x);

// Converts one token ending with a comma. mode is 2 in every call.
void SFENTN(int mode, std::array<char, 21>& token, float& v, int& status);

// A one-letter answer: the first character of the typed line, a blank for an empty line.
char read_letter(sans::platform::Console& console);
// "O" or "o".
bool is_yes(char c);
// The first n characters of the typed line, padded with blanks.
std::string read_chars(sans::platform::Console& console, std::size_t n);

}  // namespace sans::runtime::fortran
