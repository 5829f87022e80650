// Which points of a spectrum carry a measurement. The regrouping programs write a ring or a
// sector without good cells (under the beam stop, masked) as a point with I = 0 and error 0;
// a weighted fit would give such a point an infinite weight, so what goes to today's tools
// leaves it out.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace sans::companion {

// False for a point whose error is not above 0 (0, negative or not a number), true otherwise.
bool carries_measurement(float intensity, float error);

// The indices, in order, of the points of `intensity` and `error` (of one length) that carry a
// measurement.
std::vector<std::size_t> measured_points(std::span<const float> intensity,
                                         std::span<const float> error);

// The sentence a file's note holds when `left_out` points were left out ("" for none).
std::string left_out_note(std::size_t left_out);

}  // namespace sans::companion
