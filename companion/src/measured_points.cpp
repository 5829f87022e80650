/*
 * Decides which points of a spectrum a fit may use: a predicate tests one intensity with its
 * error, the filter turns two columns into the ascending indices that pass it, and the note words
 * how many were dropped.
 */
#include "sans/companion/measured_points.h"

#include <cmath>
#include <stdexcept>

namespace sans::companion {

bool carries_measurement(float intensity, float error) {
  // A NaN error fails the comparison and an infinite one fails isfinite, so (3, 0), (3, NaN) and
  // (NaN, 1) are all refused.
  return error > 0 && std::isfinite(error) && std::isfinite(intensity);
}

std::vector<std::size_t> measured_points(std::span<const float> intensity,
                                         std::span<const float> error) {
  if (intensity.size() != error.size()) {
    throw std::logic_error("measured_points: intensity and error differ in length");
  }
  std::vector<std::size_t> kept;
  kept.reserve(intensity.size());
  for (std::size_t i = 0; i < intensity.size(); ++i) {
    if (carries_measurement(intensity[i], error[i])) kept.push_back(i);
  }
  return kept;
}

std::string left_out_note(std::size_t left_out) {
  if (left_out == 0) return {};
  const std::string n = std::to_string(left_out);
  return n + (left_out == 1 ? " point carries" : " points carry") +
         " no measurement (error 0: a ring or sector without good cells, written with I = 0 "
         "and error 0) and " +
         (left_out == 1 ? "is" : "are") + " left out, since a fit would give " +
         (left_out == 1 ? "it" : "them") + " an infinite weight.";
}

}  // namespace sans::companion
