// A run of the ring detector as kopia reads it: ten header items (H1 ... H10) and four lines
// of eight counts, read as items. Each count line is one text item; its eight counts are the
// 8-character windows at columns 1, 10, 19, ... 64.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "sans/runtime/basic/item_reader.h"

namespace sans::formats {

inline constexpr int kRingHeaderFields = 10;
inline constexpr int kRingCountLines = 4;
inline constexpr int kRingCountsPerLine = 8;
inline constexpr int kRingCounts = kRingCountLines * kRingCountsPerLine;  // C(1) ... C(32)

// H1 ... H10 (index 0 ... 9) and the counts C(1) ... C(32) (index 0 ... 31).
struct RingRun {
  std::array<std::string, kRingHeaderFields> header;
  std::array<float, kRingCounts> counts{};
};

// Why a ring run cannot be read: a count window that is blank (the line is too short for its
// eight counts) or not a number. `line` is the count line (1 ... 4), `column` the window's
// first column, `window` its text.
struct RingRunFault {
  enum class Kind { none, count_line_short, count_not_numeric };
  Kind kind = Kind::none;
  int line = 0;
  std::size_t column = 0;
  std::string window;
};

struct RingRunReading {
  RingRun run;  // whole only when fault.kind is none
  RingRunFault fault;
  bool ok() const { return fault.kind == RingRunFault::Kind::none; }
};

// A number as single precision; beyond its range, the infinity of its sign (a cast would be
// undefined there). Counts and header numbers of a run both go through it.
float to_single(double value);

// Reads one ring run. A file that ends early throws the item reader's IoError 62; a count
// beyond single precision becomes the infinity of its sign.
RingRunReading read_ring_run(runtime::basic::ItemReader& in);

}  // namespace sans::formats
