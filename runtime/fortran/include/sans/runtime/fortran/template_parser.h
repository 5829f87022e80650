// The parser of record templates (record_templates.h), usable by the compiler: a template
// written in a program is parsed, and a malformed one refused, when the program is compiled;
// one known only at run time is parsed by the same code when it is used.
//
// A parsed template is a flat table of items: a group's items follow it, and the group gives
// the index past its last one, so that walking the template needs no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sans::runtime::fortran::detail {

enum class ItemKind : std::uint8_t { text, skip, slash, integer, fixed, exponent, chars, group };

struct TemplateItem {
  ItemKind kind = ItemKind::text;
  bool has_width = false;       // A with a width
  bool doubled_quotes = false;  // a text holding '' (one apostrophe each)
  std::uint16_t repeat = 1;
  std::uint16_t width = 0;     // nX count, Iw/Fw/Ew/Aw width; a text's length once written
  std::uint16_t decimals = 0;  // F and E
  std::uint16_t first = 0;     // text: offset of its first character; group: its first item
  std::uint16_t last = 0;      // text: offset past its last character; group: past its last item
};

// Far above what a template of the programs uses (the largest has about 60 items).
inline constexpr std::size_t kMaxTemplateItems = 96;
inline constexpr int kMaxField = 4096;          // far above any width a template uses
inline constexpr std::size_t kMaxTemplateLength = 65535;

struct ParsedTemplate {
  std::array<TemplateItem, kMaxTemplateItems> items{};
  std::uint16_t count = 0;      // items used, nested ones included
  std::uint16_t reversion = 0;  // index of the last outermost group (0: the whole template)
  bool has_data = false;
};

constexpr bool is_data(ItemKind kind) {
  return kind == ItemKind::integer || kind == ItemKind::fixed || kind == ItemKind::exponent ||
         kind == ItemKind::chars;
}

// Throws TemplateError naming the fault and its place. Not constexpr: a malformed template
// parsed by the compiler stops the compilation at the call of this function.
[[noreturn]] void malformed_record_template(std::string_view text, std::string_view why,
                                            std::size_t position);

class TemplateParser {
 public:
  explicit constexpr TemplateParser(std::string_view text) : text_(text) {}

  constexpr ParsedTemplate parse() {
    if (text_.size() > kMaxTemplateLength) malformed("modele trop long");
    skip_blanks();
    if (!take('(')) malformed("il manque la parenthese ouvrante");
    parse_list();
    for (std::size_t i = 0; i < parsed_.count; i = next(i)) {
      if (parsed_.items[i].kind == ItemKind::group) parsed_.reversion = static_cast<std::uint16_t>(i);
    }
    for (std::size_t i = 0; i < parsed_.count; ++i) {
      if (is_data(parsed_.items[i].kind)) parsed_.has_data = true;
    }
    return parsed_;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  ParsedTemplate parsed_{};

  // Not constexpr (see malformed_record_template).
  [[noreturn]] void malformed(std::string_view why) const {
    malformed_record_template(text_, why, pos_);
  }

  // The index of the item after items[i] at its own level.
  constexpr std::size_t next(std::size_t i) const {
    return parsed_.items[i].kind == ItemKind::group ? parsed_.items[i].last : i + 1;
  }

  constexpr void skip_blanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }
  constexpr bool at_end() {
    skip_blanks();
    return pos_ >= text_.size();
  }
  constexpr char peek() {
    skip_blanks();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  constexpr bool take(char c) {
    if (peek() == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  static constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
  static constexpr char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

  // Digits, blanks between them being insignificant; -1 when there is none.
  constexpr int number() {
    if (!is_digit(peek())) return -1;
    int value = 0;
    while (is_digit(peek())) {
      value = value * 10 + (text_[pos_] - '0');
      if (value > kMaxField) malformed("nombre trop grand");
      ++pos_;
    }
    return value;
  }

  constexpr TemplateItem& add() {
    if (parsed_.count == kMaxTemplateItems) malformed("trop d'elements dans le modele");
    return parsed_.items[parsed_.count++];
  }

  // The items up to and including the closing parenthesis.
  constexpr void parse_list() {
    while (true) {
      if (at_end()) malformed("il manque la parenthese fermante");
      if (take(')')) return;
      if (take(',')) continue;  // commas between items are optional
      parse_item();
    }
  }

  constexpr void parse_item() {
    const int count = number();
    if (count == 0) malformed("repetition nulle");
    const char c = peek();
    if (c == '\'') {
      if (count > 0) malformed("repetition devant un texte");
      quoted();
      return;
    }
    ++pos_;
    const std::size_t index = parsed_.count;
    TemplateItem& item = add();
    item.repeat = static_cast<std::uint16_t>(count > 0 ? count : 1);
    switch (upper(c)) {
      case '(':
        item.kind = ItemKind::group;
        item.first = static_cast<std::uint16_t>(index + 1);
        parse_list();
        item.last = parsed_.count;
        return;
      case '/':
        item.kind = ItemKind::slash;
        return;
      case 'X':
        // nX: the count is the number of blanks.
        item.kind = ItemKind::skip;
        item.width = item.repeat;
        item.repeat = 1;
        return;
      case 'I':
        item.kind = ItemKind::integer;
        item.width = width();
        return;
      case 'F':
      case 'E': {
        item.kind = upper(c) == 'F' ? ItemKind::fixed : ItemKind::exponent;
        item.width = width();
        if (!take('.')) malformed("il manque le point du descripteur");
        const int d = number();
        if (d < 0) malformed("il manque le nombre de decimales");
        item.decimals = static_cast<std::uint16_t>(d);
        return;
      }
      case 'A': {
        item.kind = ItemKind::chars;
        const int w = number();
        if (w == 0) malformed("largeur nulle");
        if (w > 0) {
          item.width = static_cast<std::uint16_t>(w);
          item.has_width = true;
        }
        return;
      }
      default:
        --pos_;
        malformed("descripteur inconnu");
    }
  }

  constexpr std::uint16_t width() {
    const int w = number();
    if (w <= 0) malformed("largeur manquante");
    return static_cast<std::uint16_t>(w);
  }

  // A quoted text; '' inside it is one apostrophe. The opening quote is next.
  constexpr void quoted() {
    ++pos_;
    TemplateItem& item = add();
    item.kind = ItemKind::text;
    item.first = static_cast<std::uint16_t>(pos_);
    std::uint16_t length = 0;
    while (true) {
      if (pos_ >= text_.size()) malformed("texte non termine");
      const char c = text_[pos_++];
      if (c == '\'') {
        if (pos_ < text_.size() && text_[pos_] == '\'') {
          item.doubled_quotes = true;
          ++length;
          ++pos_;
          continue;
        }
        item.last = static_cast<std::uint16_t>(pos_ - 1);
        item.width = length;
        return;
      }
      ++length;
    }
  }
};

}  // namespace sans::runtime::fortran::detail
