#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "sans/runtime/fortran/conversions.h"

namespace sans::runtime::fortran {
namespace {

TEST(TruncateToInt, TowardZeroAndHeldAtTheEnds) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const struct {
    float typed;
    std::int32_t expected;
  } cases[] = {
      {2.9f, 2},
      {-1.5f, -1},
      {-0.5f, 0},
      {-1.0f, -1},
      // The largest float below 2^31 converts exactly; 2^31 and above are held at the end.
      {2147483520.0f, 2147483520},
      {2147483648.0f, kMax},
      {1e20f, kMax},
      {-2147483648.0f, kMin},
      {-1e20f, kMin},
      {std::numeric_limits<float>::infinity(), kMax},
      {-std::numeric_limits<float>::infinity(), kMin},
      {std::nanf(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_to_int(c.typed), c.expected) << c.typed;
}

}  // namespace
}  // namespace sans::runtime::fortran
