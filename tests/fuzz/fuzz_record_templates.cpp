// The record template parser, the writer and the reader of internal records. Input: a first
// line holding the template, then bytes that choose the values or the text to read.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "sans/runtime/fortran/record_templates.h"

namespace {

using sans::runtime::fortran::FormatTarget;
using sans::runtime::fortran::FormatValue;
using sans::runtime::fortran::TemplateError;

// Repeat counts and widths can ask for output of any size (nested groups multiply their
// counts), which the programs' constant templates never do; such templates are only parsed.
// The bound: no number above 999 and no product of the counts of the enclosing groups and of
// an item above 10000. Blanks outside quotes are insignificant, also inside a number.
bool small_counts(std::string_view tmpl) {
  std::vector<long> groups{1};
  long number = -1;
  bool quoted = false;
  for (char c : tmpl) {
    if (c == '\'') quoted = !quoted;
    if (quoted || c == ' ') continue;
    if (c >= '0' && c <= '9') {
      number = (number < 0 ? 0 : number) * 10 + (c - '0');
      if (number > 999) return false;
      continue;
    }
    const long count = number < 1 ? 1 : number;  // a zero (decimals before a group) counts as 1
    number = -1;
    if (groups.back() * count > 10000) return false;
    if (c == '(') {
      groups.push_back(groups.back() * count);
    } else if (c == ')') {
      if (groups.size() > 1) groups.pop_back();
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sans::fuzz::Input in(data, size);
  const std::string tmpl(in.until('\n', 96));
  try {
    sans::runtime::fortran::parse_template(tmpl);
  } catch (const TemplateError&) {
    return 0;
  }
  if (!small_counts(tmpl)) return 0;

  // Values of every kind, taken from the input: integers, reals of any bit pattern (NaN and
  // infinities included) and short texts.
  std::vector<std::string> texts;
  texts.reserve(12);
  std::vector<FormatValue> values;
  for (int i = 0; i < 12 && !in.empty(); ++i) {
    const std::uint8_t kind = in.byte();
    if (kind % 3 == 0) {
      const std::uint32_t bits = in.u16() | (std::uint32_t{in.u16()} << 16);
      values.emplace_back(static_cast<std::int32_t>(bits));
    } else if (kind % 3 == 1) {
      const std::uint32_t bits = in.u16() | (std::uint32_t{in.u16()} << 16);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      values.emplace_back(f);
    } else {
      texts.emplace_back(in.until('\0', kind % 17));
      values.emplace_back(std::string_view(texts.back()));
    }
  }
  try {
    (void)sans::runtime::fortran::format_records(tmpl, values);
  } catch (const TemplateError&) {
  }
  try {
    (void)sans::runtime::fortran::write_internal(in.byte(), tmpl, values);
  } catch (const TemplateError&) {
  }

  // Reading the rest of the input as an internal record into destinations of every kind.
  std::int32_t i1 = 0, i2 = 0;
  float f1 = 0;
  char chars[8];
  const std::uint8_t order = in.byte();
  std::vector<FormatTarget> targets;
  for (int k = 0; k < 4; ++k) {
    switch ((order >> (2 * k)) & 3) {
      case 0:
        targets.emplace_back(&i1);
        break;
      case 1:
        targets.emplace_back(&i2);
        break;
      case 2:
        targets.emplace_back(&f1);
        break;
      default:
        targets.emplace_back(std::span<char>(chars, 1 + (order & 7)));
        break;
    }
  }
  const std::string text(in.rest());
  try {
    (void)sans::runtime::fortran::read_internal(text, tmpl, targets);
  } catch (const TemplateError&) {
  }
  return 0;
}
