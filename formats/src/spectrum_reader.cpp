// The reader of spectrum files (declared in spectrum_file.h beside the writer of regrouped
// spectra).
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "sans/formats/spectrum_file.h"
#include "sans/runtime/basic/basic_format.h"

namespace sans::formats {

namespace pf = sans::platform;
namespace basic = sans::runtime::basic;

namespace {

// A point value of a checked reading: a value beyond a float is an overflow.
double single_point(double value) {
  if (!fits_single(value)) {
    throw pf::IoError(basic::basic_err::overflow, "", "valeur hors des limites");
  }
  return static_cast<float>(value);
}

// A number in the number-to-text form without its leading blank.
std::string plain_text(double value) {
  return std::string(basic::trim_leading_blanks(basic::number_text(value)));
}

[[noreturn]] void too_many_points(const basic::ItemReader& in, double announced, int max_points) {
  throw SpectrumFileError(kSubscriptOutOfRange, in.name(),
                          "Spectre " + in.name() + " : " + plain_text(announced) +
                              " points annonces, " + std::to_string(max_points) + " au plus");
}

// The header items and the points of an unchecked reading.
void read_as_read(basic::ItemReader& in, int max_points, SpectrumData& file) {
  for (std::string& item : file.items) item = in.read_text();
  file.concentration = in.read_number();
  const double announced = in.read_number();
  if (!(announced >= 0 && announced <= max_points)) too_many_points(in, announced, max_points);
  file.points = static_cast<int>(std::lround(announced));
  for (int i = 0; i < file.points; ++i) {
    file.x.push_back(in.read_number());
    file.y.push_back(in.read_number());
    file.error.push_back(in.read_number());
  }
}

// A numeric header item kept as text, taken as a number as the item reader takes one: the
// characters up to the first blank, none giving 0.
double header_number(const basic::ItemReader& in, const std::string& text) {
  const std::string_view item = std::string_view(text).substr(0, text.find_first_of(" \t"));
  if (item.empty()) return 0;
  const std::optional<double> value = basic::parse_number(item);
  if (!value) {
    throw SpectrumFileError(basic::basic_err::type_mismatch, in.name(),
                            "nombre attendu : " + std::string(item), 0, true, std::string(item));
  }
  return *value;
}

// The same, checked; a file that ends early is explained.
void read_checked(basic::ItemReader& in, const SpectrumReading& reading, SpectrumData& file) {
  const int max_points = reading.max_points;
  bool header_read = false;
  int point = 0;  // data lines read so far, for the message of a short file
  // A numeric header item: read as a number, or as its text kept in header_text.
  auto number_item = [&](std::size_t item) {
    if (!reading.header_text) return in.read_number();
    file.header_text[item] = in.read_text();
    return header_number(in, file.header_text[item]);
  };
  try {
    for (std::size_t item = 0; item < file.items.size(); ++item) {
      if (item == 2) {
        file.monitor = number_item(item);
      } else if (item == 3) {
        file.time = number_item(item);
      } else {
        file.items[item] = in.read_text();
        if (reading.header_text) file.header_text[item] = file.items[item];
      }
    }
    file.concentration = number_item(11);
    const double announced = std::round(number_item(12));
    if (!(announced >= 0 && announced <= max_points)) too_many_points(in, announced, max_points);
    file.points = static_cast<int>(announced);
    header_read = true;
    file.x.resize(file.points);
    file.y.resize(file.points);
    file.error.resize(file.points);
    for (; point < file.points; ++point) {
      file.x[point] = single_point(in.read_number());
      file.y[point] = single_point(in.read_number());
      file.error[point] = single_point(in.read_number());
    }
  } catch (const SpectrumFileError&) {
    throw;
  } catch (const pf::IoError& error) {
    if (error.number() != pf::err::input_past_end) throw;
    std::string explanation = "Spectre " + in.name() + " incomplet : ";
    if (!header_read) {
      explanation += "l'en-tete n'a pas ses 13 articles";
    } else {
      explanation +=
          std::to_string(file.points) + " points annonces, " + std::to_string(point) + " lus";
    }
    throw SpectrumFileError(pf::err::input_past_end, in.name(), std::move(explanation), 0,
                            !header_read);
  }
}

// A file that ends inside the last line read, without its line end, was cut: the last field
// read may be shorter than it was written (".2236E-01" cut to ".2236"). A point line of the
// full width, or a header line followed by points, holds whole fields even without its line
// end.
void refuse_cut_line(const basic::ItemReader& in, int points) {
  const std::size_t line = in.unended_line();
  if (line == 0) return;
  if (points > 0 && in.unended_width() >= kPointLineWidth) return;
  throw SpectrumFileError(pf::err::input_past_end, in.name(),
                          "Spectre " + in.name() + " incomplet : ligne " + std::to_string(line) +
                              " coupee (" + std::to_string(in.unended_width()) + " caracteres" +
                              (points > 0 ? " sur " + std::to_string(kPointLineWidth) : "") + ")",
                          line);
}

}  // namespace

bool fits_single(double value) {
  return std::isfinite(value) && std::abs(value) <= std::numeric_limits<float>::max();
}

SpectrumData read_spectrum(basic::ItemReader& in, const SpectrumReading& reading) {
  SpectrumData file;
  read_spectrum(in, reading, file);
  return file;
}

void read_spectrum(basic::ItemReader& in, const SpectrumReading& reading, SpectrumData& file) {
  if (reading.checked) {
    read_checked(in, reading, file);
  } else {
    read_as_read(in, reading.max_points, file);
  }
  refuse_cut_line(in, file.points);
}

}  // namespace sans::formats
