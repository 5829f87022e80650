// The record templates: their parsing and the characters of an A item.
#include "sans/runtime/fortran/record_templates.h"

#include <string>

namespace sans::runtime::fortran {

namespace detail {

void malformed_record_template(std::string_view text, std::string_view why,
                               std::size_t position) {
  throw TemplateError("modele de format incorrect (" + std::string(why) + ", position " +
                      std::to_string(position + 1) + ") : " + std::string(text));
}

}  // namespace detail

void parse_template(std::string_view tmpl) {
  (void)Template(tmpl);
}

void append_chars(std::vector<FormatValue>& values, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) values.emplace_back(text.substr(i, 1));
}

}  // namespace sans::runtime::fortran