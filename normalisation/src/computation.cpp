#include "sans/normalisation/computation.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "sans/runtime/basic/basic_format.h"

namespace sans::normalisation {

namespace pf = sans::platform;
namespace basic = sans::runtime::basic;
using pf::checked_divide;

namespace {

// Stores an intermediate value as a point value; a value beyond a float is an overflow.
float to_point(double value) {
  if (!fits_single(value)) {
    throw pf::IoError(basic::basic_err::overflow, "", "valeur hors des limites");
  }
  return static_cast<float>(value);
}

double square(double x) {
  return x * x;
}

// A number in the number-to-text form without its leading blank.
std::string plain_text(double value) {
  return std::string(basic::trim_leading_blanks(basic::number_text(value)));
}

}  // namespace

SpectrumFile read_spectrum(basic::ItemReader& in) {
  const formats::SpectrumData data = formats::read_spectrum(in, kSpectrumReading);
  SpectrumFile file;
  file.header.title = data.items[1];
  file.header.prefactor = data.items[4];
  file.header.distance = data.items[6];
  file.header.wavelength = data.items[7];
  file.header.x0 = data.items[8];
  file.header.y0 = data.items[9];
  file.header.ring_width = data.items[10];
  file.monitor = data.monitor;
  file.time = data.time;
  file.concentration = data.concentration;
  file.points = data.points;
  file.q.assign(data.x.begin(), data.x.end());
  file.y.assign(data.y.begin(), data.y.end());
  file.error.assign(data.error.begin(), data.error.end());
  return file;
}

SpectrumFile read_spectrum_file(std::string_view dos_name) {
  basic::ItemReader in = basic::ItemReader::open(dos_name);
  return read_spectrum(in);
}

void Category::clear() {
  value.fill(0.0f);
  error.fill(0.0f);
  monitor_sum = 0;
  time_sum = 0;
  points = 0;
  slots.fill(Slot{});
  files = 0;
}

void Category::add(const SpectrumFile& file, std::string identifier) {
  if (files >= kSlots || file.points > kMaxPoints) {
    throw std::logic_error("Category::add: list or spectrum beyond its capacity");
  }
  const double m = file.monitor;
  for (int i = 0; i < file.points; ++i) {
    value[i] = to_point(value[i] + m * file.y[i]);
    error[i] = to_point(error[i] + square(m) * square(file.error[i]));
  }
  monitor_sum += m;
  time_sum += file.time;
  points = file.points;
  slots[files++] = Slot{std::move(identifier), m};
}

void normalise_cadmium(Category& cadmium) {
  for (int i = 0; i < cadmium.points; ++i) {
    cadmium.value[i] = to_point(checked_divide<double>(cadmium.value[i], cadmium.time_sum));
    cadmium.error[i] =
        to_point(checked_divide<double>(std::sqrt(cadmium.error[i]), cadmium.monitor_sum));
  }
}

void normalise(Category& category, const Category& cadmium, float transmission, float thickness) {
  const double divisor = category.monitor_sum * thickness * transmission;
  for (int i = 0; i < category.points; ++i) {
    const double counts = category.value[i] - double{cadmium.value[i]} * category.time_sum;
    category.value[i] = to_point(checked_divide(counts, divisor));
    category.error[i] =
        to_point(checked_divide<double>(std::sqrt(category.error[i]), category.monitor_sum));
  }
}

void set_reference_absent(Category& water) {
  water.value.fill(1.0f);
  water.error.fill(0.0f);
}

Result compute_result(const Category& water, const Category& empty_cell, const Category& background,
                      const Category& sample, const Category& cadmium,
                      const std::array<float, kMaxPoints>& q, const Factors& f) {
  Result result;
  result.points = sample.points;
  const double sample_scale = double{f.e_sample} * f.t_sample;
  const double background_scale = double{f.e_background} * f.t_background;
  for (int i = 0; i < sample.points; ++i) {
    const double s = sample.value[i];
    const double bf = background.value[i];
    const double a = s - double{f.fb} * bf;
    double b = double{f.fw} * (double{water.value[i]} - empty_cell.value[i]);
    if (b == 0) b = 0.0001;
    double d = double{water.value[i]} - empty_cell.value[i];
    if (d == 0) d = 0.0001;

    result.q[i] = q[i];
    result.intensity[i] = to_point(f.fn * a / b - f.bi);
    result.sample[i] = to_point(f.fn * s / b);
    result.background[i] = to_point(double{f.fn} * f.fb * bf / b);

    const double cd_error = cadmium.error[i];
    const double t1 = (square(checked_divide<double>(sample.error[i], sample_scale)) +
                       square(checked_divide<double>(background.error[i], background_scale))) /
                      square(d);
    const double t2 = square(
        cd_error * (checked_divide(1.0, background_scale) - checked_divide(1.0, sample_scale)) / d);
    const double a_over_d2 = a / square(d);
    const double t3 = (square(checked_divide<double>(water.error[i], f.t_water)) +
                       square(checked_divide<double>(empty_cell.error[i], f.t_empty))) *
                      square(a_over_d2);
    const double t4 =
        square(cd_error *
               (checked_divide<double>(1.0, f.t_water) - checked_divide<double>(1.0, f.t_empty)) *
               a_over_d2);
    result.error[i] = to_point(checked_divide<double>(std::sqrt(t1 + t2 + t3 + t4) * f.fn, f.fw));
  }
  return result;
}

std::string sum_text(double sum) {
  // A sum of 9 digits or more does not fit 8 digits: it is written with 3 significant digits
  // and an exponent ("1.20E+08"), which reads back as the sum instead of its last 8 digits.
  if (sum >= 1e8 && sum < 1e100) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2E", sum);
    return text;
  }
  std::string text = "00000000";
  text += plain_text(sum);
  return std::string(basic::right(text, 8));
}

std::string point_count_text(int points) {
  std::string text = "000";
  text += plain_text(points);
  return std::string(basic::right(text, 3));
}

}  // namespace sans::normalisation
