// The REAL to INTEGER conversion of the Fortran programs (INT, or an assignment of a REAL to
// an INTEGER variable), for the numbers typed on a line of ENCLA.
#pragma once

#include <cstdint>

namespace sans::runtime::fortran {

// Truncates toward zero. A value beyond the 32-bit range is held at its end (the largest
// float below 2^31, 2147483520, still converts exactly); NaN gives 0.
std::int32_t truncate_to_int(float v);

}  // namespace sans::runtime::fortran
