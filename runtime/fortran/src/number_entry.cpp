#include "sans/runtime/fortran/number_entry.h"

#include <cmath>
#include <span>
#include <string_view>

#include "sans/runtime/fortran/record_templates.h"

namespace sans::runtime::fortran {

namespace {

constexpr std::size_t kExamined = 80;  // columns of a line that are looked at
constexpr std::size_t kTokenSize = 21;
constexpr char kEndMark = '&';

// Character classes of a number: the position in "0123456789-.+E ,".
constexpr std::string_view kClasses = "0123456789-.+E ,";

}  // namespace

namespace {

enum class LineRead { converted, rejected, failed };

LineRead read_number_line(sans::platform::Console& console, int unit, ValueArray& x) {
  if (unit != 0) return LineRead::failed;
  std::array<char, 82> line;
  line.fill(' ');
  if (read_console(console, "(A)", {std::span<char>(line)}) != ReadStatus::ok) {
    return LineRead::failed;
  }
  return SFCHAN(console, line, x) ? LineRead::converted : LineRead::rejected;
}

}  // namespace

void ENCLA(sans::platform::Console& console, ValueArray& x) {
  // A line with a faulty number is never handed to the caller: after the message the
  // question (what was written since the last answer) is asked again. A read failure leaves
  // x as it was.
  const std::vector<std::string> question = console_question(console);
  while (read_number_line(console, 0, x) == LineRead::rejected) {
    write_console_records(console, question);
  }
}

bool SFENRN(sans::platform::Console& console, int unit, ValueArray& x) {
  return read_number_line(console, unit, x) != LineRead::failed;
}

bool SFCHAN(sans::platform::Console& console, std::array<char, 82>& line, ValueArray& x) {
  x.fill(0.0f);
  // The last character above the blank among columns 80 ... 1.
  std::size_t j = kExamined;
  while (j > 0 && static_cast<unsigned char>(line[j - 1]) <= ' ') --j;
  if (j == 0) return true;
  // Columns are 1-based here: column j is line[j - 1]. Every number is made to end with a
  // comma, and the end mark follows.
  line[j + 1] = kEndMark;
  if (line[j - 1] != ',') line[j] = ',';

  std::array<char, kTokenSize> token;
  token.fill('0');
  int count = 0;
  std::size_t m = 0;  // index of the next value
  std::size_t p = 0;  // column, 1-based
  while (true) {
    std::size_t t = 0;  // token position, 0-based
    bool ended = false;
    while (true) {
      ++p;
      if (p > kExamined) {
        ended = true;
        break;
      }
      char c = line[p - 1];
      token[t] = c;
      if (c == kEndMark) {
        ended = true;
        break;
      }
      if (c == ',') break;
      ++t;
      if (t >= kTokenSize) {
        write_console(console, "(/' ERREUR SFENRN : PLUS DE 20 CARACTERES DANS LE NOMBRE',I4)",
                      {count});
        return false;
      }
    }
    if (ended) break;
    int status = kConverted;
    SFENTN(2, token, x[m], status);
    if (status != kConverted) {
      x[m] = 0.0f;
      if (status == kSignMisplaced) {
        write_console(console, "(/' ERREUR SFENRN : SIGNE MAL PLACE DANS LE NOMBRE',I4/)", {count});
      } else if (status == kInvalidCharacter) {
        write_console(console, "(/' ERREUR SFENRN : CARACTERE INVALIDE DANS LE NOMBRE',I4/)",
                      {count});
      } else {
        write_console(console, "(/' ERREUR SFENRN : PLUS DE 20 CARACTERES DANS LE NOMBRE',I4)",
                      {count});
      }
      return false;
    }
    ++count;
    token.fill('0');
    ++m;
    if (m >= x.size()) break;
  }
  x[39] = static_cast<float>(count);
  return true;
}

void SFENTN(int /*mode*/, std::array<char, 21>& token, float& v, int& status) {
  float integer = 0.0f;
  float fraction = 0.0f;
  float exponent = 0.0f;
  float weight = 0.1f;
  float mantissa_sign = 1.0f;
  float exponent_sign = 1.0f;
  int part = 1;        // 1 integer part, 2 fraction, 3 exponent
  int sign_state = 1;  // 1 mantissa sign allowed, 2 exponent sign allowed, 3 no sign allowed
  v = 0.0f;
  status = kConverted;
  for (char c : token) {
    std::size_t cls = kClasses.find(c);
    if (cls == std::string_view::npos) {
      status = kInvalidCharacter;
      return;
    }
    if (cls <= 9) {
      auto d = static_cast<float>(cls);
      sign_state = 3;
      if (part == 1) {
        integer = 10.0f * integer + d;
      } else if (part == 2) {
        fraction = fraction + d * weight;
        weight = weight * 0.1f;
      } else {
        exponent = 10.0f * exponent + d;
      }
      continue;
    }
    switch (c) {
      case '-':
      case '+': {
        float sign = c == '-' ? -1.0f : 1.0f;
        if (sign_state == 1) {
          mantissa_sign = sign;
        } else if (sign_state == 2) {
          exponent_sign = sign;
        } else {
          status = kSignMisplaced;
          return;
        }
        break;
      }
      case '.':
        part = 2;
        sign_state = 3;
        break;
      case 'E':
        part = 3;
        sign_state = 2;
        break;
      case ' ':
        break;
      default: {  // the comma ends the number
        float mantissa = integer + fraction;
        if (part == 3 && mantissa != 0.0f) {
          v = mantissa * std::pow(10.0f, exponent_sign * exponent) * mantissa_sign;
        } else {
          v = mantissa * mantissa_sign;
        }
        return;
      }
    }
  }
  status = kTooLong;
}

char read_letter(sans::platform::Console& console) {
  char c = ' ';
  (void)read_console(console, "(A1)", {std::span<char>(&c, 1)});
  return c;
}

bool is_yes(char c) {
  return c == 'O' || c == 'o';
}

std::string read_chars(sans::platform::Console& console, std::size_t n) {
  std::string text(n, ' ');
  if (n == 0) return text;
  std::vector<FormatTarget> targets;
  targets.reserve(n);
  for (std::size_t i = 0; i < n; ++i) targets.emplace_back(std::span<char>(&text[i], 1));
  (void)read_console(console, "(" + std::to_string(n) + "A1)", targets);
  return text;
}

}  // namespace sans::runtime::fortran
