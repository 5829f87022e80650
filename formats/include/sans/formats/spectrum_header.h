// The header line of a spectrum file (13 comma-separated items, 115 characters when every item
// fits its field) and its point lines, each ended by CR LF. This is the one writer of that
// layout; read_spectrum (spectrum_file.h) is its one reader. The programs of the suite edit the
// numbers in one of two ways, kept byte for byte: rondelb and arcuat with fixed-point fields
// (F8.4, F6.2, I3, no leading zero; a point line " .1234E-01  .5678E+02  .1000E+01"), kopia,
// corrix and grafel with picture fields (###.####, ###.##, a zero-filled count; a point line
// "+.1234E-01,+.5678E+02,+.1000E+01").
#pragma once

#include <string>

namespace sans::formats {

enum class NumberEdit {
  fixed_point,  // rondelb, arcuat
  picture,      // kopia, corrix, grafel
};

struct SpectrumHeader {
  std::string name;        // item 1: 9 characters, "ZI0500.03"
  std::string title;       // item 2: 11 characters
  std::string monitor;     // item 3: 8 characters
  std::string time;        // item 4: 8 characters
  double prefactor = 0;    // item 5: monitor prefactor or mean radius (8 characters)
  std::string date_time;   // item 6: 18 characters, date then time
  double distance = 0;     // items 7 ... 11: 6 characters each
  double wavelength = 0;
  double x0 = 0;
  double y0 = 0;
  double ring_width = 0;
  double concentration = 0;  // item 12: 8 characters
  int points = 0;            // item 13: 3 characters (a picture edit keeps any further digits)
};

// The header line, CR LF included. Text items are cut or blank-filled to their width.
std::string spectrum_header_line(const SpectrumHeader& header, NumberEdit edit);

// One point line, CR LF included.
std::string spectrum_point_line(double x, double y, double error, NumberEdit edit);

}  // namespace sans::formats
