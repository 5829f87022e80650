#include "sans/plotting/transform.h"

#include <cmath>

#include "sans/runtime/basic/basic_format.h"

namespace sans::plotting {

namespace basic = sans::runtime::basic;

void Spectrum::add_point(double q, double i, double error) {
  x.push_back(q);
  y.push_back(i);
  e.push_back(error);
  xt.push_back(0);
  yt.push_back(0);
  yh.push_back(0);
  yl.push_back(0);
}

Representation representation_for_key(char key, std::string_view exponent_text) {
  Representation r;
  r.key = key;
  Coefficients& c = r.coefficients;
  switch (key) {
    case '2':
      r.title = " I en fonction de Q2";
      break;
    case '3':
      c.de = -1;
      r.title = " 1/I en fonction de Q2";
      break;
    case '4':
      c.ga = 2;
      r.title = " IQ2 en fonction de Q2";
      break;
    case '5':
      c.de = -1;
      r.concentration_as_c3 = true;
      r.title = " C/I en fonction de Q2";
      break;
    case '6':
      c.al = 1;
      c.ga = 2;
      r.title = " IQ2 en fonction de Q";
      break;
    case '7':
      c.ga = 4;
      c.al = 4;
      r.title = " IQ4 en fonction de Q4";
      break;
    case '8':
      c.al = 1;
      c.ga = 1;
      r.title = " IQ en fonction de Q";
      break;
    case '9': {
      double a = basic::numeric_value(exponent_text);
      c.ga = a;
      c.al = a;
      r.title = " IQ^a en fonction de Q^a : a=" + std::string(exponent_text);
      break;
    }
    case '0':
      c.al = 1;
      break;
    default:
      c.al = 1;
      r.title = " I en fonction de Q";
      break;
  }
  return r;
}

std::optional<double> checked_power(double base, double exponent) {
  if (exponent == 0) return 1.0;
  double v = std::pow(base, exponent);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

namespace {

// One side of the transform, C * Q^P * I^R + D, or nullopt when a power fails.
std::optional<double> side(double c, double q, double p, double i, double r, double d) {
  std::optional<double> qp = checked_power(q, p);
  std::optional<double> ir = checked_power(i, r);
  if (!qp || !ir) return std::nullopt;
  double v = c * *qp * *ir + d;
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

int transform_spectra(std::vector<Spectrum>& spectra, Coefficients& c, bool concentration_as_c3,
                      int points_to_suppress) {
  int count = 0;
  for (Spectrum& s : spectra) {
    if (concentration_as_c3) c.c3 = s.concentration;
    for (int i = first_point(points_to_suppress); i < s.size(); ++i) {
      const double q = s.x[i];
      if (q == 0) s.y[i] = 0;
      const double in = s.y[i];
      if (in <= 0 && c.be < 0) {
        s.xt[i] = kMarked;
      } else {
        std::optional<double> xt = side(c.c1, q, c.al, in, c.be, c.c2);
        if (!xt) throw PowerError();
        s.xt[i] = *xt;
      }
      if (in <= 0 && c.de < 0) {
        s.xt[i] = kMarked;
        continue;
      }
      std::optional<double> yt = side(c.c3, q, c.ga, in, c.de, c.c4);
      if (!yt) throw PowerError();
      s.yt[i] = *yt;
      std::optional<double> yh = side(c.c3, q, c.ga, in + s.e[i], c.de, c.c4);
      std::optional<double> yl = side(c.c3, q, c.ga, in - s.e[i], c.de, c.c4);
      s.yh[i] = yh.value_or(*yt);
      s.yl[i] = yl.value_or(*yt);
      ++count;
    }
  }
  return count;
}

std::string formula_line(const Coefficients& c) {
  auto t = [](double v) { return basic::number_text(v); };
  std::string x = " X= " + t(c.c1) + "*(Q**" + t(c.al) + ") * (I**" + t(c.be) + ") +" + t(c.c2);
  std::string y = " Y= " + t(c.c3) + "*(Q**" + t(c.ga) + ") * (I**" + t(c.de) + ") +" + t(c.c4);
  return x + "     " + y;
}

namespace {

double logarithm(double v, LogBase base) {
  if (base == LogBase::natural) return std::log(v);
  return static_cast<float>(std::log(v) / std::log(10.0));
}

}  // namespace

void apply_scales(std::vector<Spectrum>& spectra, char option, LogBase base,
                  int points_to_suppress) {
  for (Spectrum& s : spectra) {
    for (int i = first_point(points_to_suppress); i < s.size(); ++i) {
      if (log_x(option)) {
        s.xt[i] = s.xt[i] <= 0 ? kMarked : logarithm(s.xt[i], base);
      }
      if (log_y(option)) {
        if (s.yt[i] <= 0) {
          s.xt[i] = kMarked;
        } else {
          s.yt[i] = logarithm(s.yt[i], base);
          s.yh[i] = s.yh[i] > 0 ? logarithm(s.yh[i], base) : s.yt[i];
          s.yl[i] = s.yl[i] > 0 ? logarithm(s.yl[i], base) : s.yt[i];
        }
      }
    }
  }
}

}  // namespace sans::plotting
