// The fields of the record templates: the numbers written under I, F, E and A items and the
// integers and reals read from I, F and E fields. Shared by the writer and the reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sans/runtime/fortran/record_templates.h"

namespace sans::runtime::fortran::fields {

// Appends the field of `value` right-justified in `width` characters, or `width` asterisks
// when it does not fit: Iw, Fw.d and Ew.d.
void append_integer(std::string& out, std::int32_t value, int width);
void append_fixed(std::string& out, float value, int width, int decimals);
void append_exponent(std::string& out, float value, int width, int decimals);
// The characters an A item writes of `value`.
std::string format_chars(const FormatValue& value, const detail::TemplateItem& item);
// The name of an item kind in error messages.
const char* kind_name(detail::ItemKind kind);

// An integer field: blanks are ignored, an all-blank field is 0; nullopt when it is not a
// number.
std::optional<std::int32_t> parse_integer(std::string_view field);
// A real field: blanks ignored, an all-blank field is 0; without a point the last `decimals`
// digits are the fraction; nullopt when it is not a number.
std::optional<float> parse_real(std::string_view field, int decimals);

}  // namespace sans::runtime::fortran::fields
