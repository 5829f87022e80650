#include "sans/formats/spectrum_header.h"

#include <algorithm>
#include <string_view>

#include "sans/runtime/basic/basic_format.h"
#include "sans/runtime/fortran/record_templates.h"

namespace sans::formats {

namespace basic = sans::runtime::basic;
using runtime::fortran::FormatValue;
using runtime::fortran::write_internal;

namespace {

constexpr std::string_view kCrLf = "\r\n";

// A text item cut or blank-filled to its width.
void append_text(std::string& out, std::string_view text, std::size_t width) {
  const std::string_view kept = text.substr(0, std::min(text.size(), width));
  out += kept;
  out.append(width - kept.size(), ' ');
}

// A number of the header: 8 characters with 4 decimals, or 6 with 2.
void append_number(std::string& out, double value, bool wide, NumberEdit edit) {
  if (edit == NumberEdit::fixed_point) {
    const FormatValue number(static_cast<float>(value));
    out += wide ? write_internal(8, "(F8.4)", {number}) : write_internal(6, "(F6.2)", {number});
  } else {
    basic::append_using(out, wide ? std::string_view("###.####") : std::string_view("###.##"),
                        {value});
  }
}

void append_count(std::string& out, int points, NumberEdit edit) {
  if (edit == NumberEdit::fixed_point) {
    out += write_internal(3, "(I3)", {FormatValue(points)});
    return;
  }
  // Three digits as the layout has them; a larger count keeps all its digits rather than
  // losing its leading ones.
  const std::string digits = std::to_string(points);
  if (digits.size() < 3) out.append(3 - digits.size(), '0');
  out += digits;
}

}  // namespace

std::string spectrum_header_line(const SpectrumHeader& h, NumberEdit edit) {
  std::string out;
  out.reserve(120);
  append_text(out, h.name, 9);
  out += ',';
  append_text(out, h.title, 11);
  out += ',';
  append_text(out, h.monitor, 8);
  out += ',';
  append_text(out, h.time, 8);
  out += ',';
  append_number(out, h.prefactor, true, edit);
  out += ',';
  append_text(out, h.date_time, 18);
  out += ',';
  for (double value : {h.distance, h.wavelength, h.x0, h.y0, h.ring_width}) {
    append_number(out, value, false, edit);
    out += ',';
  }
  append_number(out, h.concentration, true, edit);
  out += ',';
  append_count(out, h.points, edit);
  out += kCrLf;
  return out;
}

std::string spectrum_point_line(double x, double y, double error, NumberEdit edit) {
  std::string out;
  if (edit == NumberEdit::fixed_point) {
    out = write_internal(32, "(E10.4,1X,E10.4,1X,E10.4)",
                         {FormatValue(static_cast<float>(x)), FormatValue(static_cast<float>(y)),
                          FormatValue(static_cast<float>(error))});
  } else {
    static const basic::UsingTemplate with_comma("+.####^^^^,");
    static const basic::UsingTemplate last("+.####^^^^");
    with_comma.append(out, {x, y});
    last.append(out, {error});
  }
  out += kCrLf;
  return out;
}

}  // namespace sans::formats
