// Writing under a record template: the records of the console, files, the printer and internal
// records.
#include "sans/runtime/fortran/record_templates.h"

#include <iterator>

#include "record_fields.h"
#include "sans/platform/console.h"
#include "sans/platform/file.h"
#include "sans/platform/printer.h"

namespace sans::runtime::fortran {

namespace {

using detail::ParsedTemplate;
using Kind = detail::ItemKind;
using Item = detail::TemplateItem;
using fields::append_exponent;
using fields::append_fixed;
using fields::append_integer;
using fields::format_chars;
using fields::kind_name;

// Builds records by walking the items of a template and taking one value for each data item.
// Characters gather in record_ until end_record closes it, either into records_ or onto the joined
// text. As next_ is not reset, one Writer serves for one run.
class Writer {
 public:
  // With `joined`, every record is appended to it followed by CR LF instead of being kept.
  Writer(const Template& tmpl, std::span<const FormatValue> values,
         std::string* joined = nullptr)
      : tmpl_(tmpl.text()), items_(tmpl.parsed().items), values_(values), joined_(joined) {}

  // The closing end_record is unconditional, so there is at least one record, even without values.
  // Values left after the last item start a new record at parsed.reversion: one integer item with
  // three values gives three records. With a joined text the returned vector is empty.
  std::vector<std::string> run(const ParsedTemplate& parsed) {
    bool going = walk(0, parsed.count);
    while (going && next_ < values_.size() && parsed.has_data) {
      std::size_t before = next_;
      end_record();
      going = walk(parsed.reversion, parsed.count);
      if (next_ == before) break;  // the reverted part takes no value: stop rather than loop
    }
    end_record();
    return std::move(records_);
  }

 private:
  std::string_view tmpl_;
  const std::array<Item, detail::kMaxTemplateItems>& items_;
  std::span<const FormatValue> values_;
  // Index of the next value, kept across repeats, groups and records.
  std::size_t next_ = 0;
  std::string record_;
  std::vector<std::string> records_;
  std::string* joined_ = nullptr;

  void end_record() {
    if (joined_ != nullptr) {
      joined_->append(record_);
      joined_->append("\r\n");
      record_.clear();
      return;
    }
    records_.push_back(std::move(record_));
    // A moved-from string has unspecified contents, so it is cleared before the next record is
    // built in it.
    record_.clear();
  }

  [[noreturn]] void mismatch(Kind kind) const {
    throw TemplateError(std::string("valeur de type incorrect pour le descripteur ") +
                        kind_name(kind) + " : " + std::string(tmpl_));
  }

  // Carries out the items [from, to) of one level; false when the values ran out at a data
  // item.
  bool walk(std::size_t from, std::size_t to) {
    // The items of a group are written by the recursive call, so the loop steps over them to the
    // group's last index.
    for (std::size_t i = from; i < to; i = items_[i].kind == Kind::group ? items_[i].last : i + 1) {
      const Item& item = items_[i];
      for (int r = 0; r < item.repeat; ++r) {
        switch (item.kind) {
          case Kind::text:
            append_text(item);
            break;
          case Kind::skip:
            record_.append(static_cast<std::size_t>(item.width), ' ');
            break;
          case Kind::slash:
            end_record();
            break;
          case Kind::group:
            if (!walk(item.first, item.last)) return false;
            break;
          default:
            // The walk stops here and not right after the last value, so texts, skips and slashes
            // up to the next data item are still written: an integer item of width 3, the text "
            // ok" and another integer item, given only the value 7, write "  7 ok".
            if (next_ >= values_.size()) return false;
            append_field(item, values_[next_++]);
            break;
        }
      }
    }
    return true;
  }

  // A quoted text of the template, each '' written as one apostrophe.
  void append_text(const Item& item) {
    // For a text item, first and last are character offsets into the template, whereas for a group
    // they are item indexes.
    const std::string_view quoted = tmpl_.substr(item.first, item.last - item.first);
    if (!item.doubled_quotes) {
      record_ += quoted;
      return;
    }
    for (std::size_t k = 0; k < quoted.size(); ++k) {
      record_ += quoted[k];
      // The character after an apostrophe is skipped unseen, which relies on apostrophes coming in
      // pairs: l''eau is written l'eau.
      if (quoted[k] == '\'') ++k;
    }
  }

  void append_field(const Item& item, const FormatValue& value) {
    switch (item.kind) {
      case Kind::integer:
        if (const auto* i = std::get_if<std::int32_t>(&value)) {
          append_integer(record_, *i, item.width);
          return;
        }
        // mismatch does not return, so control cannot fall into the next case. A real value under
        // an integer item ends here.
        mismatch(item.kind);
      case Kind::fixed:
      case Kind::exponent: {
        float f = 0;
        if (const auto* r = std::get_if<float>(&value)) {
          f = *r;
        } else if (const auto* i = std::get_if<std::int32_t>(&value)) {
          // Integers are accepted under the real items. A float holds 24 significant bits, so a
          // large value may be rounded: 16777217 becomes 16777216.
          f = static_cast<float>(*i);
        } else {
          mismatch(item.kind);
        }
        if (item.kind == Kind::fixed) {
          append_fixed(record_, f, item.width, item.decimals);
        } else {
          append_exponent(record_, f, item.width, item.decimals);
        }
        return;
      }
      default:
        record_ += format_chars(value, item);
        return;
    }
  }
};

}  // namespace

// The records own their characters, but a text value is only a view, so what it refers to must
// stay alive during the call.
std::vector<std::string> format_records(const Template& tmpl,
                                        std::span<const FormatValue> values) {
  const ParsedTemplate& parsed = tmpl.parsed();
  return Writer(tmpl, values).run(parsed);
}

std::vector<std::string> format_records(const Template& tmpl,
                                        std::initializer_list<FormatValue> values) {
  return format_records(tmpl, std::span<const FormatValue>(values.begin(), values.size()));
}

void write_console(sans::platform::Console& console, const Template& tmpl,
                   std::initializer_list<FormatValue> values) {
  write_console(console, tmpl, std::span<const FormatValue>(values.begin(), values.size()));
}

// All the records are formatted before the first is written, so a type mismatch throws with
// nothing shown on the console.
void write_console(sans::platform::Console& console, const Template& tmpl,
                   std::span<const FormatValue> values) {
  write_console_records(console, format_records(tmpl, values));
}

// Takes the records by value because they end up in the question. They must be written first: once
// moved from, the strings no longer hold a known text. Successive writes add to the same question
// until read_console clears it.
void write_console_records(sans::platform::Console& console, std::vector<std::string> records) {
  for (const std::string& record : records) console.write_record(record);
  // The question being asked, which a rejected answer asks again.
  std::vector<std::string>& question = console.question_records();
  question.insert(question.end(), std::make_move_iterator(records.begin()),
                  std::make_move_iterator(records.end()));
}

// Returns the console's own list and not a copy, so the contents change with the next write and
// vanish at the next read_console; copy them to keep them longer.
const std::vector<std::string>& console_question(sans::platform::Console& console) {
  return console.question_records();
}

void write_file(sans::platform::File& file, const Template& tmpl,
                std::initializer_list<FormatValue> values) {
  write_file(file, tmpl, std::span<const FormatValue>(values.begin(), values.size()));
}

void write_file(sans::platform::File& file, const Template& tmpl,
                std::span<const FormatValue> values) {
  // The records are formatted straight into the text written, each followed by CR LF.
  const ParsedTemplate& parsed = tmpl.parsed();
  std::string text;
  // The returned vector is ignored, since the records went into text. The file is touched only
  // after the whole walk, so an exception during formatting writes nothing.
  Writer(tmpl, values, &text).run(parsed);
  file.write(text);
}

void write_printer(sans::platform::Printer& printer, const Template& tmpl,
                   std::initializer_list<FormatValue> values) {
  write_printer(printer, tmpl, std::span<const FormatValue>(values.begin(), values.size()));
}

void write_printer(sans::platform::Printer& printer, const Template& tmpl,
                   std::span<const FormatValue> values) {
  // The vector returned by format_records lives until the loop ends, and it is complete before the
  // first line is printed.
  for (const std::string& record : format_records(tmpl, values)) printer.write_line(record);
}

std::string write_internal(std::size_t length, const Template& tmpl,
                           std::initializer_list<FormatValue> values) {
  return write_internal(length, tmpl, std::span<const FormatValue>(values.begin(), values.size()));
}

// Returns exactly length characters, padding with blanks on the right: a record "  7" with length
// 5 comes back as "  7  ".
std::string write_internal(std::size_t length, const Template& tmpl,
                           std::span<const FormatValue> values) {
  std::vector<std::string> records = format_records(tmpl, values);
  // A slash or a reversion yields more than one record, which throws the same error as a record
  // longer than length; nothing is cut off silently.
  if (records.size() != 1 || records.front().size() > length) {
    throw TemplateError("enregistrement interne trop court pour " + std::string(tmpl.text()));
  }
  std::string out = std::move(records.front());
  out.resize(length, ' ');
  return out;
}

}  // namespace sans::runtime::fortran
