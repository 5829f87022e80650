#include "sans/runtime/fortran/conversions.h"

#include <cmath>
#include <limits>

namespace sans::runtime::fortran {

std::int32_t truncate_to_int(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace sans::runtime::fortran
