// Reading under a record template: the console's lines and internal records.
#include "sans/runtime/fortran/record_templates.h"

#include <cstring>
#include <functional>
#include <optional>

#include "record_fields.h"
#include "sans/platform/console.h"

namespace sans::runtime::fortran {

namespace {

using detail::ParsedTemplate;
using Kind = detail::ItemKind;
using Item = detail::TemplateItem;
using fields::kind_name;
using fields::parse_integer;
using fields::parse_real;

using NextLine = std::function<std::optional<std::string>()>;

// Walks the items of a template along the input lines and stores what it reads through the
// targets. The method run fetches lines with advance, walk steps through the items, and field or
// read_chars cut characters out with take. The position lives in line_, column_ and next_; next_
// is not reset, so one Reader serves for one run.
class Reader {
 public:
  Reader(const Template& tmpl, std::span<const FormatTarget> targets, NextLine next_line)
      : tmpl_(tmpl.text()),
        items_(tmpl.parsed().items),
        targets_(targets),
        next_line_(std::move(next_line)) {}

  // A line is fetched before the first item, so even an empty target list consumes one. When the
  // items run out before the targets, a new line is read and the walk resumes at parsed.reversion:
  // a template of one integer item with three targets reads three lines.
  ReadStatus run(const ParsedTemplate& parsed) {
    if (!advance()) return ReadStatus::end;
    Step step = walk(0, parsed.count);
    while (step == Step::go && next_ < targets_.size() && parsed.has_data) {
      std::size_t before = next_;
      if (!advance()) return ReadStatus::end;
      step = walk(parsed.reversion, parsed.count);
      // A pass that filled no target would gain nothing by being repeated; the targets left over
      // keep their old values.
      if (next_ == before) break;
    }
    // Both go and done give ok, so ok does not prove that every target was filled. Targets stored
    // before an error or an end keep their new values.
    return step == Step::error ? ReadStatus::error
           : step == Step::end ? ReadStatus::end
                               : ReadStatus::ok;
  }

 private:
  // go: the range was walked to its end; done: a data item found no target left; error: a field
  // did not parse; end: a line was needed and none came.
  enum class Step { go, done, error, end };

  std::string_view tmpl_;
  const std::array<Item, detail::kMaxTemplateItems>& items_;
  std::span<const FormatTarget> targets_;
  NextLine next_line_;
  std::size_t next_ = 0;
  std::string line_;
  std::size_t column_ = 0;

  bool advance() {
    std::optional<std::string> line = next_line_();
    if (!line) return false;
    line_ = std::move(*line);
    column_ = 0;
    return true;
  }

  // The next `width` characters of the line, blanks past its end.
  std::string take(std::size_t width) {
    std::string out;
    // Skipped items can carry column_ past the end of the line, where substr would throw. The line
    // "12" taken with width 5 gives "12" and three blanks; a field wholly past the end is all
    // blanks, which the number parsers read as 0.
    if (column_ < line_.size()) out = line_.substr(column_, width);
    out.resize(width, ' ');
    column_ += width;
    return out;
  }

  [[noreturn]] void mismatch(Kind kind) const {
    throw TemplateError(std::string("destination de type incorrect pour le descripteur ") +
                        kind_name(kind) + " : " + std::string(tmpl_));
  }

  Step walk(std::size_t from, std::size_t to) {
    // The recursive call runs the items of a group, so the step then jumps to its last: a group at
    // index 0 with first 1 and last 3 walks items 1 and 2, and the loop goes on at 3.
    for (std::size_t i = from; i < to; i = items_[i].kind == Kind::group ? items_[i].last : i + 1) {
      const Item& item = items_[i];
      for (int r = 0; r < item.repeat; ++r) {
        switch (item.kind) {
          case Kind::text:
            column_ += item.width;  // the text's length once written
            break;
          case Kind::skip:
            column_ += static_cast<std::size_t>(item.width);
            break;
          case Kind::slash:
            // A slash placed before the next data item is carried out even when the targets are
            // used up, so the result can be end although every target was stored.
            if (!advance()) return Step::end;
            break;
          case Kind::group: {
            Step step = walk(item.first, item.last);
            if (step != Step::go) return step;
            break;
          }
          default:
            if (next_ >= targets_.size()) return Step::done;
            if (!field(item, targets_[next_++])) return Step::error;
            break;
        }
      }
    }
    return Step::go;
  }

  // A target of the wrong type throws, whereas characters that are not a number return false and
  // leave the target untouched. Unlike the writer, this converts nothing between integer and real.
  bool field(const Item& item, const FormatTarget& target) {
    switch (item.kind) {
      case Kind::integer: {
        auto* out = std::get_if<std::int32_t*>(&target);
        if (out == nullptr) mismatch(item.kind);
        auto value = parse_integer(take(static_cast<std::size_t>(item.width)));
        if (!value) return false;
        **out = *value;
        return true;
      }
      case Kind::fixed:
      case Kind::exponent: {
        auto* out = std::get_if<float*>(&target);
        if (out == nullptr) mismatch(item.kind);
        // The decimals count only when the field has no point: with 2 decimals, "125" stores 1.25
        // and "1.5" stores 1.5.
        auto value = parse_real(take(static_cast<std::size_t>(item.width)), item.decimals);
        if (!value) return false;
        **out = *value;
        return true;
      }
      default:
        read_chars(item, target);
        return true;
    }
  }

  // Numeric targets count as four characters. For a length of 4, a field "ABCDEF" of width 6
  // stores "CDEF", and "AB" of width 2 stores "AB" and two blanks.
  void read_chars(const Item& item, const FormatTarget& target) {
    std::size_t length = 4;
    if (const auto* span = std::get_if<std::span<char>>(&target)) length = span->size();
    std::size_t width = item.has_width ? static_cast<std::size_t>(item.width) : length;
    std::string field = take(width);
    // A field wider than the item gives its rightmost characters, a narrower one is padded.
    std::string chars =
        width >= length ? field.substr(width - length) : field + std::string(length - width, ' ');
    if (const auto* span = std::get_if<std::span<char>>(&target)) {
      std::memcpy(span->data(), chars.data(), length);
      return;
    }
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
      // The first character goes to the lowest byte, the order four_bytes uses for writing, so "A"
      // and three blanks become 0x20202041. The unsigned char cast keeps characters above 127 from
      // spreading sign bits over the other bytes.
      bits |= std::uint32_t{static_cast<unsigned char>(chars[static_cast<std::size_t>(i)])}
              << (8 * i);
    }
    if (auto* const* i = std::get_if<std::int32_t*>(&target)) {
      **i = static_cast<std::int32_t>(bits);
    } else {
      // The bit pattern is copied as it is; an assignment would convert the integer to a numeric
      // value instead.
      std::memcpy(std::get<float*>(target), &bits, sizeof bits);
    }
  }
};

}  // namespace

ReadStatus read_console(sans::platform::Console& console, const Template& tmpl,
                        std::initializer_list<FormatTarget> targets) {
  return read_console(console, tmpl,
                      std::span<const FormatTarget>(targets.begin(), targets.size()));
}

ReadStatus read_console(sans::platform::Console& console, const Template& tmpl,
                        std::span<const FormatTarget> targets) {
  const ParsedTemplate& parsed = tmpl.parsed();
  // The question ends as soon as an answer is asked for, whatever status the read returns; records
  // written afterwards start a new one.
  console.question_records().clear();
  return Reader(tmpl, targets,
                [&console]() -> std::optional<std::string> { return console.read_line(); })
      .run(parsed);
}

ReadStatus read_internal(std::string_view text, const Template& tmpl,
                         std::initializer_list<FormatTarget> targets) {
  return read_internal(text, tmpl, std::span<const FormatTarget>(targets.begin(), targets.size()));
}

ReadStatus read_internal(std::string_view text, const Template& tmpl,
                         std::span<const FormatTarget> targets) {
  const ParsedTemplate& parsed = tmpl.parsed();
  bool given = false;
  return Reader(tmpl, targets,
                [&]() -> std::optional<std::string> {
                  // The text is the only record. A slash or a reversion that asks for a second one
                  // gets nullopt, and the read returns end.
                  if (given) return std::nullopt;
                  given = true;
                  return std::string(text);
                })
      .run(parsed);
}

}  // namespace sans::runtime::fortran
