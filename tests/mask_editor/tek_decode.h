// A Tektronix 4010 as the tests see it: decodes a code stream into the characters shown in
// alpha mode (with their positions), the visible vectors and the batches of markers.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sans::mask_editor::testing_tek {

// What a Tek 4010 shows of a code stream: the characters written in alpha mode with their
// positions, the visible vectors, and where the batches of markers end (the beam sent home
// and alpha mode entered).
struct Shown {
  struct Char {
    char c;
    int x, y;
    int batch;
  };
  std::vector<Char> chars;
  std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> vectors;
  int homes = 0;
  int erases = 0;
};

// `cr_at_line_end`: the terminal receives CR LF at each line end and, like a 4014, leaves
// graph mode on CR with the beam at the left margin.
inline Shown decode(const std::string& s, bool cr_at_line_end = false) {
  Shown shown;
  bool graph = false, dark = false, after_low_y = false, just_moved_home = false;
  int hy = 0, ly = 0, hx = 0, x = 0, y = 767;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const bool was_home_move = just_moved_home;
    just_moved_home = false;
    if (c == 0x1B) {
      if (i + 1 < s.size() && s[i + 1] == 0x0C) {
        ++shown.erases;
        graph = false;
        x = 0;
        y = 767;
      }
      ++i;
    } else if (c == 0x1D) {
      graph = dark = true;
      after_low_y = false;
    } else if (c == 0x1F) {
      graph = false;
      if (was_home_move) ++shown.homes;
    } else if (c == '\n') {
      if (!graph || cr_at_line_end) {
        graph = false;
        x = 0;
        y -= 22;
      }
    } else if (c < 0x20) {
    } else if (graph) {
      if ((c & 0x60) == 0x20) {
        (after_low_y ? hx : hy) = c & 0x1F;
      } else if ((c & 0x60) == 0x60) {
        ly = c & 0x1F;
        after_low_y = true;
      } else {
        const int nx = hx * 32 + (c & 0x1F), ny = hy * 32 + ly;
        if (!dark) shown.vectors.push_back({{x, y}, {nx, ny}});
        just_moved_home = dark && nx == 0 && ny == 767;
        dark = after_low_y = false;
        x = nx;
        y = ny;
      }
    } else {
      shown.chars.push_back({static_cast<char>(c), x, y, shown.homes});
      x += 14;
      if (x + 14 > 1024) {
        x = 0;
        y -= 22;
      }
    }
  }
  return shown;
}

}  // namespace sans::mask_editor::testing_tek
