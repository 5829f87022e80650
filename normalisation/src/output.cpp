#include "sans/normalisation/output.h"

#include <algorithm>
#include <string>

#include "sans/formats/spectrum_header.h"
#include "sans/runtime/basic/basic_format.h"

namespace sans::normalisation {

namespace basic = sans::runtime::basic;

namespace {

constexpr std::string_view kCrLf = "\r\n";

// Characters of a UTF-8 text (continuation bytes are not counted).
int character_count(std::string_view text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

float value_of(std::string_view text) {
  return static_cast<float>(basic::numeric_value(text));
}

// One line of the file list: label at column 3, identifier at column 31, the monitor in
// units of 10000.
void append_file_line(std::string& out, std::string_view label, std::string_view prefix,
                      const Slot& slot) {
  std::string line = "  ";
  line += label;
  if (character_count(line) < 30) line.append(30 - character_count(line), ' ');
  line += prefix;
  line += slot.identifier;
  line += "  Mon=";
  basic::append_using(line, "##.###", {slot.monitor / 10000.0});
  out += line;
}

// The files of one category, from slot 1 until the first empty slot; `extras` appends the
// fields that follow the monitor.
template <typename Extras>
void append_category(std::string& out, std::string_view label, std::string_view prefix,
                     const Category& category, Extras extras) {
  for (int j = 0; j < category.files && !category.slots[j].identifier.empty(); ++j) {
    append_file_line(out, label, prefix, category.slots[j]);
    extras(out);
    out += kCrLf;
  }
}

}  // namespace

ResultNames result_names(std::string_view prefix, std::string_view number_part, int k) {
  std::string kk = "0" + std::to_string(k);
  kk = std::string(basic::right(kk, 2));
  ResultNames names;
  names.result = std::string(prefix) + std::string(number_part) + "." + kk;
  names.column = std::string(prefix) + std::string(number_part) + ".E" + kk;
  names.short_name = std::string(number_part) + "." + kk;
  return names;
}

std::string result_file_text(const ResultHeader& h, const Result& result) {
  using formats::NumberEdit;
  formats::SpectrumHeader header;
  header.name = h.name;
  header.title = h.title;
  header.monitor = h.monitor_text;
  header.time = h.time_text;
  header.prefactor = value_of(h.sample.prefactor);
  header.date_time = std::string(h.date) + std::string(h.time);
  header.distance = value_of(h.sample.distance);
  header.wavelength = value_of(h.sample.wavelength);
  header.x0 = value_of(h.sample.x0);
  header.y0 = value_of(h.sample.y0);
  header.ring_width = value_of(h.sample.ring_width);
  header.concentration = h.concentration;
  header.points = result.points;
  std::string out = formats::spectrum_header_line(header, NumberEdit::picture);
  for (int i = 0; i < result.points; ++i) {
    out += formats::spectrum_point_line(result.q[i], result.intensity[i], result.error[i],
                                        NumberEdit::picture);
  }
  return out;
}

std::string column_file_text(const Result& result) {
  std::string out;
  const basic::UsingTemplate column("#.####^^^^ ");
  for (int i = 0; i < result.points; ++i) {
    column.append(out, {result.q[i], result.intensity[i], result.error[i]});
    out += kCrLf;
  }
  return out;
}

std::string report_text(const ReportContent& c) {
  const Factors& f = c.factors;
  std::string out;
  out +=
      "\x1b"
      "x";
  out += '\0';
  out +=
      "\x1b"
      "g"
      "\x0c";
  out += kCrLf;

  const int indent = std::max(0, 41 - character_count(c.title) / 2);
  out.append(static_cast<std::size_t>(indent), ' ');
  out += "SPECTRE ";
  out += c.result_name;
  out += ": ";
  out += c.title;
  out += kCrLf;
  out += kCrLf;

  auto factor_line = [&out](std::string_view label, std::string_view value) {
    out += "  ";
    out += label;
    out += value;
    out += kCrLf;
  };
  factor_line("Longueur d'onde (A): L= ", c.sample.wavelength);
  factor_line("Distance (m):        D= ", c.sample.distance);
  factor_line("Concentration:       c= ", basic::number_form(f.concentration));
  factor_line("Bruit incoherent:   BI= ", basic::number_form(f.bi));
  factor_line("Facteur norm.        F= ", basic::number_form(f.fn));
  factor_line("Facteur:            FW= ", basic::number_form(f.fw));
  factor_line("Facteur:            FB= ", basic::number_form(f.fb));
  out += kCrLf;

  auto transmission = [](float t) {
    return [t](std::string& line) {
      line += "  Tr=";
      basic::append_using(line, "#.####", {t});
    };
  };
  auto transmission_thickness = [](float t, float e) {
    return [t, e](std::string& line) {
      line += "  Tr=";
      basic::append_using(line, "#.####", {t});
      line += "  Ep=";
      basic::append_using(line, "#.####", {e});
    };
  };
  append_category(out, "Cadmium", c.prefix, c.cadmium, [](std::string&) {});
  append_category(out, "Eau (ou Vanadium)", c.prefix, c.water, transmission(f.t_water));
  append_category(out, "Cellule (ou faisceau) vide", c.prefix, c.empty_cell,
                  transmission(f.t_empty));
  append_category(out, "Bruit de fond echantillon", c.prefix, c.background,
                  transmission_thickness(f.t_background, f.e_background));
  append_category(out, "Echantillon", c.prefix, c.sample_list,
                  transmission_thickness(f.t_sample, f.e_sample));
  out += kCrLf;

  out += "  ECH=(FN/FW)*(I(ech)/MTe)/(W-CV)";
  out += std::string(10, ' ');
  out += "BF=(FN*FB/FW)*(I(bf)/MTe)/(W-CV)";
  out += std::string(10, ' ');
  out += "I=ECH-BF-BI";
  out += kCrLf;
  out += kCrLf;
  out += " N      Q          I         ";
  out += "  ECH         BF           C/I      ERR ABS";
  out += kCrLf;
  out += kCrLf;

  const Result& r = c.result;
  for (int i = 0; i < r.points; ++i) {
    basic::append_using(out, "##", {i + 1});
    out += "  ";
    basic::append_using(out, ".####^^^^", {r.q[i]});
    out += "  ";
    basic::append_using(out, "+.####^^^^", {r.intensity[i]});
    out += "  ";
    basic::append_using(out, "+.####^^^^", {r.sample[i]});
    out += "  ";
    basic::append_using(out, "+.####^^^^", {r.background[i]});
    out += "  ";
    if (r.intensity[i] != 0) {
      basic::append_using(out, "+.####^^^^", {double{f.concentration} / r.intensity[i]});
    } else {
      out += "**********";
    }
    out += "  ";
    basic::append_using(out, ".####^^^^", {r.error[i]});
    out += kCrLf;
  }
  out += kCrLf;
  out += "  ";
  out += c.date;
  out += ' ';
  out += c.time;
  out += kCrLf;
  out += kCrLf;
  out += kCrLf;
  out += kCrLf;
  return out;
}

}  // namespace sans::normalisation
