#include "sans/formats/spectrum_file.h"

#include <stdexcept>
#include <vector>

#include "sans/formats/spectrum_header.h"
#include "sans/platform/errors.h"
#include "sans/platform/file.h"
#include "sans/runtime/fortran/record_templates.h"

namespace sans::formats {

using runtime::fortran::read_internal;
using runtime::fortran::write_internal;

namespace {

// Writes the extension's two digits into characters 16 and 17 of the name.
void put_extension(std::string& name, std::int32_t tens, std::int32_t units) {
  name[15] = write_internal(1, "(I1)", {tens})[0];
  name[16] = write_internal(1, "(I1)", {units})[0];
}

}  // namespace

SpectrumWriteResult write_run_spectrum(std::string_view raw_name, std::int32_t points,
                                       std::span<const float> parameters,
                                       std::span<const float> x, std::span<const float> y,
                                       std::span<const float> error, char volume,
                                       const RawHeader& header) {
  const std::size_t count = points > 0 ? static_cast<std::size_t>(points) : 0;
  if (parameters.size() < 8) {
    throw std::out_of_range("write_run_spectrum: fewer than 8 parameters");
  }
  if (x.size() < count || y.size() < count || error.size() < count) {
    throw std::out_of_range("write_run_spectrum: fewer points than announced");
  }
  SpectrumWriteResult result;
  std::string name(raw_name.substr(0, 30));
  name.resize(30, ' ');
  name[0] = volume;
  name[17] = ' ';

  auto value = [&](int k) { return parameters[static_cast<std::size_t>(k - 1)]; };
  std::string points_text;
  points_text.reserve(34 * count);
  for (std::size_t i = 0; i < count; ++i) {
    points_text += spectrum_point_line(x[i], y[i], error[i], NumberEdit::fixed_point);
  }

  // The first extension whose name is free. The file gets its name only once it is whole, and
  // exclusively: when another program takes the name meanwhile, the spectrum is written again
  // under the next free extension.
  for (std::int32_t tens = 0; tens <= 9; ++tens) {
    for (std::int32_t units = 0; units <= 9; ++units) {
      put_extension(name, tens, units);
      sans::platform::File file;
      try {
        file = sans::platform::File::create_new(name);
      } catch (const sans::platform::IoError& e) {
        if (e.number() == sans::platform::err::file_already_exists) continue;
        throw;
      }
      read_internal(std::string_view(name).substr(15, 2), "(I2)", {&result.extension});
      result.spectrum_name = name.substr(8, 6);

      SpectrumHeader line;
      line.name = std::string(header.field(1, 6)) + "." +
                  write_internal(2, "(I2)", {result.extension});
      line.title = header.field(7, 17);
      line.monitor = header.field(31, 38);
      line.time = "  " + std::string(header.field(25, 30));
      line.prefactor = value(7);
      line.date_time = header.field(39, 56);
      line.distance = value(5);
      line.wavelength = value(6);
      line.x0 = value(2);
      line.y0 = value(3);
      line.ring_width = value(4);
      line.concentration = value(8);
      line.points = points;
      file.write(spectrum_header_line(line, NumberEdit::fixed_point));  // a failure ends the program

      try {
        if (!points_text.empty()) file.write(points_text);
        file.commit();
        return result;
      } catch (const sans::platform::IoError& e) {
        if (e.number() == sans::platform::err::file_already_exists) continue;
        // Not created: the unfinished file is dropped, nothing appears under the name.
        file.close();
        result.status = SpectrumWriteStatus::not_created;
        result.error = e;
        return result;
      }
    }
  }
  result.status = SpectrumWriteStatus::no_free_name;
  return result;
}

}  // namespace sans::formats
