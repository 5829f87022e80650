// sans_reduction: the suite's files and the frames of area detectors, its beam-centre finder,
// its isotropic regrouping and its exports for Python and notebooks. Every file is read by the
// suite's own readers (those of `sans`), every number computed by its own computation modules;
// this file only converts arrays, paths and errors. The GIL is released while files are read
// and numbers computed.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "reduction.h"
#include "sans/companion/beam_centre.h"
#include "sans/companion/cli.h"
#include "sans/companion/describe.h"
#include "sans/companion/detector_image.h"
#include "sans/companion/files.h"
#include "sans/companion/resolution.h"
#include "sans/companion/spectra.h"
#include "sans/formats/raw_file.h"
#include "sans/formats/spectrum_file.h"
#include "sans/platform/errors.h"
#include "sans/version.h"

namespace py = pybind11;
namespace co = sans::companion;
namespace fs = std::filesystem;

namespace {

// ---- Errors -------------------------------------------------------------------------------

// An input that is not there: raised as FileNotFoundError (an OSError) naming it.
struct MissingFile {
  std::string path;
};
// An input that is a directory: raised as IsADirectoryError.
struct DirectoryGiven {
  std::string path;
};

// The text of a path argument: a str or any os.PathLike.
std::string path_text(const py::handle& path) {
  return py::module_::import("os").attr("fspath")(path).cast<std::string>();
}

// Raises FileNotFoundError or IsADirectoryError before a reader is asked, so that a missing
// file is an OSError and a file that cannot be used as it is a ValueError.
void check_input(const std::string& name) {
  std::error_code ec;
  const fs::file_status status = fs::status(co::input_path(name), ec);
  if (!fs::exists(status)) throw MissingFile{name};
  if (fs::is_directory(status)) throw DirectoryGiven{name};
}

void raise_os_error(PyObject* type, int number, const std::string& path) {
  py::object error = py::reinterpret_steal<py::object>(
      PyObject_CallFunction(type, "isO", number, std::strerror(number), py::str(path).ptr()));
  if (!error) throw py::error_already_set();
  PyErr_SetObject(type, error.ptr());
}

// ---- Values -------------------------------------------------------------------------------

py::object to_python(const nlohmann::ordered_json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
      return py::none();
    case nlohmann::json::value_t::boolean:
      return py::bool_(j.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return py::int_(j.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return py::int_(j.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return py::float_(j.get<double>());
    case nlohmann::json::value_t::string:
      return py::str(j.get<std::string>());
    case nlohmann::json::value_t::array: {
      py::list list;
      for (const auto& item : j) list.append(to_python(item));
      return list;
    }
    case nlohmann::json::value_t::object: {
      py::dict dict;
      for (const auto& [key, value] : j.items()) dict[py::str(key)] = to_python(value);
      return dict;
    }
    default:
      return py::none();
  }
}

// A read-only array over `data`, kept alive by `owner` (no copy).
template <typename T>
py::array view(const T* data, std::vector<py::ssize_t> shape, const py::handle& owner) {
  py::array_t<T> array(std::move(shape), data, owner);
  array.attr("setflags")(py::arg("write") = false);
  return array;
}
template <typename T>
py::array view(const std::vector<T>& values, const py::handle& owner) {
  return view(values.data(), {static_cast<py::ssize_t>(values.size())}, owner);
}

// The description of `name` as `sans info --json` gives it.
py::dict describe(const std::string& name) {
  check_input(name);
  co::Description d;
  {
    py::gil_scoped_release release;
    d = co::describe(name);
  }
  return to_python(d.json);
}

// ---- The objects ----------------------------------------------------------------------------

struct SpectrumFile {
  std::string source;
  co::Spectrum spectrum;
  py::dict header;
};

struct RawRun {
  std::string source;
  co::DetectorImage image;
  py::dict header;
  std::optional<std::int32_t> monitor;
};

struct Centre {
  co::BeamCentre centre;
  double pitch_x = 0.5, pitch_y = 0.5;  // cm
};

struct Regrouped {
  sans::python::RingSpectrum spectrum;
};

struct Reduction {
  sans::python::SampleReduction r;
};

// Counts given to find_centre or regroup: a raw run of read_raw, or a square array of 64 or 128
// cells a side whose values are whole numbers 0 ... limit.
struct Counts {
  int n = 0;
  std::vector<std::uint32_t> values;  // index y * n + x
  std::optional<std::int32_t> monitor;
};

Counts counts_of(const py::handle& counts, double limit) {
  Counts out;
  if (py::isinstance<RawRun>(counts)) {
    const RawRun& raw = counts.cast<const RawRun&>();
    out.n = raw.image.n;
    out.values = raw.image.counts;
    out.monitor = raw.monitor;
    return out;
  }
  const auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(counts);
  if (!array) throw py::type_error("counts: a raw run of read_raw or a 2D array of counts");
  if (array.ndim() != 2 || array.shape(0) != array.shape(1) ||
      (array.shape(0) != 64 && array.shape(0) != 128)) {
    throw py::value_error(
        "counts: a 128 x 128 or 64 x 64 array (rows y, columns x); a frame of any area detector "
        "takes pixel_size=");
  }
  out.n = static_cast<int>(array.shape(0));
  const double* data = array.data();
  out.values.resize(static_cast<std::size_t>(array.size()));
  for (std::size_t k = 0; k < out.values.size(); ++k) {
    const double v = data[k];
    if (!(v >= 0 && v <= limit) || v != std::floor(v)) {
      throw py::value_error("counts: whole numbers from 0 to " +
                            std::to_string(static_cast<std::uint64_t>(limit)) + " only");
    }
    out.values[k] = static_cast<std::uint32_t>(v);
  }
  return out;
}

// A mask given as None, a path of a mask file, or a bool array of the counts' shape.
std::vector<bool> mask_of(const py::handle& mask, int n) {
  if (mask.is_none()) return {};
  if (py::isinstance<py::str>(mask) || py::hasattr(mask, "__fspath__")) {
    const std::string name = path_text(mask);
    check_input(name);
    py::gil_scoped_release release;
    return co::read_cell_mask(name, n);
  }
  const auto array = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(mask);
  if (!array || array.ndim() != 2 || array.shape(0) != n || array.shape(1) != n) {
    throw py::value_error("mask: None, a mask file, or a bool array of the counts' shape (" +
                          std::to_string(n) + " x " + std::to_string(n) + ")");
  }
  return std::vector<bool>(array.data(), array.data() + array.size());
}

// The mask of a frame of nx x ny pixels: None, "FILE:/DATASET" (a boolean dataset of an HDF5
// file, true = bad pixel) or a bool array of the frame's shape.
std::vector<bool> frame_mask_of(const py::handle& mask, int nx, int ny) {
  if (mask.is_none()) return {};
  if (py::isinstance<py::str>(mask) || py::hasattr(mask, "__fspath__")) {
    const std::string spec = path_text(mask);
    const std::size_t split = spec.rfind(":/");
    if (split != std::string::npos && split > 0) check_input(spec.substr(0, split));
    py::gil_scoped_release release;
    return co::read_frame_mask(spec, nx, ny);
  }
  const auto array = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(mask);
  if (!array || array.ndim() != 2 || array.shape(0) != ny || array.shape(1) != nx) {
    throw py::value_error("mask: None, \"FILE:/DATASET\" or a bool array of the counts' shape (" +
                          std::to_string(ny) + " x " + std::to_string(nx) + ")");
  }
  return std::vector<bool>(array.data(), array.data() + array.size());
}

// pixel_size=: None, or the pixel size in mm, a number or a pair (x, y), above 0.
std::optional<std::pair<double, double>> pixel_size_of(const py::handle& size) {
  if (size.is_none()) return std::nullopt;
  constexpr const char* kWhat = "pixel_size: the pixel size in mm, a number or a pair (x, y)";
  double x = 0, y = 0;
  try {
    if (py::isinstance<py::sequence>(size) && !py::isinstance<py::str>(size)) {
      const auto pair = py::reinterpret_borrow<py::sequence>(size);
      if (py::len(pair) != 2) throw py::type_error(kWhat);
      x = pair[0].cast<double>();
      y = pair[1].cast<double>();
    } else {
      x = y = size.cast<double>();
    }
  } catch (const py::cast_error&) {
    throw py::type_error(kWhat);
  }
  if (!(x > 0 && y > 0 && std::isfinite(x) && std::isfinite(y))) {
    throw py::value_error(std::string(kWhat) + ", above 0");
  }
  return std::make_pair(x, y);
}

co::CentreMethod method_of(const std::string& kind) {
  if (kind == "auto") return co::CentreMethod::automatic;
  if (kind == "direct") return co::CentreMethod::direct;
  if (kind == "scattering") return co::CentreMethod::scattering;
  throw py::value_error("kind: \"direct\", \"scattering\" or \"auto\", not \"" + kind + "\"");
}

// ---- The functions ------------------------------------------------------------------------

py::object read_spectrum(const py::object& path) {
  const std::string name = path_text(path);
  py::dict header = describe(name);
  if (header["kind"].cast<std::string>() != "spectrum") {
    throw co::Refused(name + ": a " + header["kind"].cast<std::string>() +
                      " file, not a spectrum file");
  }
  SpectrumFile file{name, {}, header};
  {
    py::gil_scoped_release release;
    file.spectrum = co::read_spectrum_text(name, co::read_suite_file(name));
  }
  return py::cast(std::move(file));
}

py::object read_raw(const py::object& path) {
  const std::string name = path_text(path);
  py::dict header = describe(name);
  if (header["kind"].cast<std::string>() != "raw") {
    throw co::Refused(name + ": a " + header["kind"].cast<std::string>() +
                      " file, not a raw detector run");
  }
  RawRun run{name, {}, header, std::nullopt};
  {
    py::gil_scoped_release release;
    run.image = co::read_detector_image(name);
    sans::formats::RawHeader raw_header;
    std::copy(run.image.header.begin(), run.image.header.end(), raw_header.chars.begin());
    run.monitor = sans::formats::monitor_count(raw_header);
  }
  return py::cast(std::move(run));
}

py::array read_mask(const py::object& path, std::optional<int> n) {
  const std::string name = path_text(path);
  check_input(name);
  if (n && *n != 64 && *n != 128) throw py::value_error("n: 128 or 64");
  std::vector<bool> bad;
  int size = 0;
  {
    py::gil_scoped_release release;
    size = n.value_or(0);
    if (size == 0) {
      // A mask file says nothing of its detector, but its length does (the record framing of
      // 8 or 2 records); any other length is refused by the reader as not a whole mask.
      std::error_code ec;
      const auto bytes = fs::file_size(co::input_path(name), ec);
      size = bytes == 1042 ? 64 : 128;
    }
    bad = co::read_cell_mask(name, size);
  }
  py::array_t<bool> out({size, size});
  bool* data = out.mutable_data();
  for (std::size_t k = 0; k < bad.size(); ++k) data[k] = bad[k];
  return out;
}

py::array read_frame(const py::object& path, const std::string& data) {
  const std::string name = path_text(path);
  check_input(name);
  sans::python::FrameValues frame;
  {
    py::gil_scoped_release release;
    frame = sans::python::read_frame(name, data);
  }
  py::array_t<double> out({frame.ny, frame.nx});
  std::copy(frame.values.begin(), frame.values.end(), out.mutable_data());
  return out;
}

// The centre of a frame of any area detector: counts a 2D array of whole counts (negative
// values are bad pixels), pixels of `size` mm.
Centre frame_centre(const py::object& counts, const py::object& mask, co::CentreMethod method,
                    std::pair<double, double> size) {
  if (py::isinstance<RawRun>(counts)) {
    throw py::value_error(
        "pixel_size: the cells of a raw run are those of its detector; pixel_size is for frames");
  }
  const auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(counts);
  if (!array || array.ndim() != 2 || array.shape(0) < 1 || array.shape(1) < 1) {
    throw py::value_error("counts: a 2D array of counts (rows y, columns x)");
  }
  const int ny = static_cast<int>(array.shape(0)), nx = static_cast<int>(array.shape(1));
  const std::vector<double> values(array.data(), array.data() + array.size());
  std::vector<bool> bad = frame_mask_of(mask, nx, ny);
  Centre out;
  py::gil_scoped_release release;
  std::vector<bool> marked;
  const co::DetectorImage image =
      co::frame_image(values, nx, ny, size.first / 10.0, size.second / 10.0, "counts", marked);
  co::add_bad_cells(bad, marked);
  out.pitch_x = image.pitch_x();
  out.pitch_y = image.pitch_y();
  out.centre = co::find_centre(image, bad, method);
  return out;
}

py::object find_centre(const py::object& counts, const py::object& mask, const std::string& kind,
                       const py::object& pixel_size) {
  const co::CentreMethod method = method_of(kind);
  if (const auto size = pixel_size_of(pixel_size)) {
    return py::cast(frame_centre(counts, mask, method, *size));
  }
  Counts c = counts_of(counts, 4294967295.0);
  const std::vector<bool> bad = mask_of(mask, c.n);
  Centre out;
  out.pitch_x = out.pitch_y = c.n == 64 ? 1.0 : 0.5;
  {
    py::gil_scoped_release release;
    out.centre = sans::python::find_centre(c.n, std::move(c.values), bad, method);
  }
  return py::cast(out);
}

// A parameter in single precision, as rondelb holds it. A finite number beyond its range is
// refused; an infinity or a NaN stays one (rondelb's own check then refuses it).
float single(const char* name, double value) {
  if (std::isfinite(value) && !sans::formats::fits_single(value)) {
    throw py::value_error(std::string(name) + ": beyond the range of single precision");
  }
  return static_cast<float>(value);
}

// The centre as (x0, y0) in cm: a Centre of find_centre, any object with x0 and y0, or a pair.
std::pair<float, float> centre_of(const py::handle& centre) {
  if (py::hasattr(centre, "x0") && py::hasattr(centre, "y0")) {
    return {single("x0", centre.attr("x0").cast<double>()),
            single("y0", centre.attr("y0").cast<double>())};
  }
  if (!py::isinstance<py::sequence>(centre) || py::len(centre) != 2) {
    throw py::type_error("centre: the result of find_centre or a pair (x0, y0) in cm");
  }
  const auto pair = py::reinterpret_borrow<py::sequence>(centre);
  return {single("x0", pair[0].cast<double>()), single("y0", pair[1].cast<double>())};
}

py::object regroup(const py::object& counts, const py::object& mask, const py::object& centre,
                   double ring_width, double distance, double wavelength, double tilt,
                   std::optional<std::int64_t> monitor, double prefactor) {
  Counts c = counts_of(counts, 65535.0);
  const std::vector<bool> bad = mask_of(mask, c.n);
  const auto [x0, y0] = centre_of(centre);
  if (!monitor && !c.monitor) {
    throw py::value_error(
        "monitor: give the run's monitor count (monitor=...) when the counts are an array, or "
        "pass the run of read_raw, whose header holds it");
  }
  const std::int64_t m = monitor ? *monitor : *c.monitor;
  if (m < INT32_MIN || m > INT32_MAX) throw py::value_error("monitor: a 32-bit integer");
  sans::python::RegroupParameters p;
  p.tilt = single("tilt", tilt);
  p.x0 = x0;
  p.y0 = y0;
  p.ring_width = single("ring_width", ring_width);
  p.distance = single("distance", distance);
  p.wavelength = single("wavelength", wavelength);
  p.prefactor = single("prefactor", prefactor);
  std::vector<std::uint16_t> cells(c.values.begin(), c.values.end());
  Regrouped out;
  {
    py::gil_scoped_release release;
    out.spectrum = sans::python::regroup(c.n, cells, bad, p, static_cast<std::int32_t>(m));
  }
  return py::cast(std::move(out));
}

py::list reduce(const py::object& plan) {
  const std::string name = path_text(plan);
  check_input(name);
  std::vector<sans::python::SampleReduction> samples;
  {
    py::gil_scoped_release release;
    samples = sans::python::reduce_plan(name);
  }
  py::list out;
  for (auto& r : samples) out.append(py::cast(Reduction{std::move(r)}));
  return out;
}

py::dict info(const py::object& path) {
  return describe(path_text(path));
}

std::string export_file(const py::object& source, const std::string& to, const py::object& path,
                        bool phi, bool force, bool keep_masked, const py::object& instrument) {
  const sans::python::ExportFormat format = sans::python::export_format(to);
  const std::string output = path_text(path);
  co::ExportChoices choices;
  choices.keep_masked = keep_masked;
  if (!instrument.is_none()) {
    const std::string file = path_text(instrument);
    check_input(file);
    py::gil_scoped_release release;
    choices.instrument = co::read_instrument(file);
  }
  if (py::isinstance<Reduction>(source)) {
    if (phi) throw py::value_error("phi: a reduced sample is I(Q)");
    if (keep_masked || choices.instrument) {
      throw py::value_error(
          "keep_masked, instrument: a reduced sample is exported as sans reduce writes it, "
          "with the plan's instrument");
    }
    const Reduction& reduction = source.cast<const Reduction&>();
    py::gil_scoped_release release;
    co::write_output(output, sans::python::reduction_bytes(reduction.r, format), force);
    return output;
  }
  std::string name;
  co::Spectrum spectrum;
  if (py::isinstance<SpectrumFile>(source)) {
    const SpectrumFile& file = source.cast<const SpectrumFile&>();
    name = file.source;
    spectrum = file.spectrum;
  } else {
    name = path_text(source);
    check_input(name);
    py::gil_scoped_release release;
    spectrum = sans::python::export_input(name);
  }
  {
    py::gil_scoped_release release;
    sans::python::export_spectrum(name, std::move(spectrum), format, phi, choices, output, force);
  }
  return output;
}

}  // namespace

PYBIND11_MODULE(sans_reduction, m) {
  m.doc() =
      "The files of the SANS reduction suite and the frames of area detectors (NeXus/HDF5), "
      "its beam-centre finder, its isotropic regrouping and its exports, with numpy arrays.\n\n"
      "Files are read by the suite's own readers and the numbers computed by its own code, so "
      "that they are those of the programs and of `sans`. Paths are Linux paths (str or "
      "os.PathLike) or DOS names such as C:\\DATA\\ZI0505.01 resolved through SANS_DRIVES. A "
      "missing file raises FileNotFoundError (an OSError), a file that cannot be used as it is "
      "ValueError; both name the file.";
  m.attr("__version__") = sans::kSuiteVersion;
  // Each docstring starts with its own signature, in Python's terms.
  py::options options;
  options.disable_function_signatures();

  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const MissingFile& e) {
      raise_os_error(PyExc_FileNotFoundError, ENOENT, e.path);
    } catch (const DirectoryGiven& e) {
      raise_os_error(PyExc_IsADirectoryError, EISDIR, e.path);
    } catch (const co::Refused& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const co::NoBeam& e) {
      PyErr_SetString(PyExc_ValueError, (std::string("no beam found: ") + e.what()).c_str());
    } catch (const sans::platform::IoError& e) {
      PyErr_SetString(PyExc_OSError, e.what());
    }
  });

  py::class_<SpectrumFile>(m, "Spectrum",
                           "A spectrum file (rondelb, arcuat, kopia, corrix or grafel) as read.")
      .def_property_readonly(
          "q", [](py::object self) { return view(self.cast<SpectrumFile&>().spectrum.x, self); },
          "x of every point (float32): Q in 1/A, or phi in degrees for arcuat")
      .def_property_readonly(
          "i", [](py::object self) { return view(self.cast<SpectrumFile&>().spectrum.y, self); },
          "intensity of every point (float32)")
      .def_property_readonly(
          "di",
          [](py::object self) { return view(self.cast<SpectrumFile&>().spectrum.error, self); },
          "error of every point (float32)")
      .def_readonly("header", &SpectrumFile::header,
                    "the description of `sans info --json`: distance, wavelength, ring_width, "
                    "x0, y0, monitor, time, ..., and the 13 header items as text under "
                    "\"header\"")
      .def_readonly("path", &SpectrumFile::source, "the file as named")
      .def("__len__", [](const SpectrumFile& s) { return s.spectrum.points; })
      .def("__repr__", [](const SpectrumFile& s) {
        return "<sans_reduction.Spectrum " + s.source + ", " + std::to_string(s.spectrum.points) +
               " points>";
      });

  py::class_<RawRun>(m, "RawRun", "A raw detector run as read.")
      .def_property_readonly(
          "counts",
          [](py::object self) {
            const co::DetectorImage& image = self.cast<RawRun&>().image;
            return view(image.counts.data(), {image.n, image.n}, self);
          },
          "the counts (uint32, n x n, rows y and columns x counted from 0)")
      .def_readonly("header", &RawRun::header,
                    "the description of `sans info --json`: run, title, sample, time, monitor, "
                    "date, size, total_counts, ...")
      .def_readonly("path", &RawRun::source, "the file as named")
      .def_property_readonly(
          "pitch", [](const RawRun& r) { return r.image.pitch(); }, "cell pitch in cm")
      .def("__repr__", [](const RawRun& r) {
        return "<sans_reduction.RawRun " + r.source + ", " + std::to_string(r.image.n) + " x " +
               std::to_string(r.image.n) + ">";
      });

  py::class_<Centre>(m, "Centre", "A beam centre as `sans centre` finds it.")
      .def_property_readonly(
          "x0", [](const Centre& c) { return c.centre.x * c.pitch_x; },
          "X0, cm from the centre of cell (0, 0)")
      .def_property_readonly(
          "y0", [](const Centre& c) { return c.centre.y * c.pitch_y; },
          "Y0, cm from the centre of cell (0, 0)")
      .def_property_readonly(
          "sigma_x0", [](const Centre& c) { return c.centre.sigma_x * c.pitch_x; },
          "standard uncertainty of X0, cm")
      .def_property_readonly(
          "sigma_y0", [](const Centre& c) { return c.centre.sigma_y * c.pitch_y; },
          "standard uncertainty of Y0, cm")
      .def_property_readonly(
          "sigma_x", [](const Centre& c) { return c.centre.sigma_x; },
          "standard uncertainty of x, cells")
      .def_property_readonly(
          "sigma_y", [](const Centre& c) { return c.centre.sigma_y; },
          "standard uncertainty of y, cells")
      .def_property_readonly(
          "x", [](const Centre& c) { return c.centre.x; }, "column of the centre, from 0")
      .def_property_readonly(
          "y", [](const Centre& c) { return c.centre.y; }, "row of the centre, from 0")
      .def_property_readonly(
          "method", [](const Centre& c) { return co::method_name(c.centre.method); },
          "\"direct\" or \"scattering\"")
      .def("__repr__", [](const Centre& c) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "<sans_reduction.Centre x0=%.4f cm +- %.4f, y0=%.4f cm +- %.4f, %s>",
                      c.centre.x * c.pitch_x, c.centre.sigma_x * c.pitch_x,
                      c.centre.y * c.pitch_y, c.centre.sigma_y * c.pitch_y,
                      co::method_name(c.centre.method));
        return std::string(text);
      });

  py::class_<Regrouped>(m, "Regrouped", "The spectrum of one run regrouped in rings of Q.")
      .def_property_readonly(
          "q", [](py::object self) { return view(self.cast<Regrouped&>().spectrum.q, self); },
          "mean Q of the good cells of every ring, 1/A (float32)")
      .def_property_readonly(
          "i", [](py::object self) { return view(self.cast<Regrouped&>().spectrum.i, self); },
          "intensity per monitor: mean count per good cell over the monitor value (float32)")
      .def_property_readonly(
          "di", [](py::object self) { return view(self.cast<Regrouped&>().spectrum.di, self); },
          "Poisson error of the intensity (float32)")
      .def_property_readonly(
          "good_cells",
          [](py::object self) { return view(self.cast<Regrouped&>().spectrum.good, self); },
          "good cells of every ring (int32)")
      .def_property_readonly(
          "sums", [](py::object self) { return view(self.cast<Regrouped&>().spectrum.sums, self); },
          "counts summed in every ring (int32)")
      .def("__len__", [](const Regrouped& r) { return r.spectrum.q.size(); })
      .def(
          "__iter__",
          [](py::object self) {
            return py::iter(py::make_tuple(self.attr("q"), self.attr("i"), self.attr("di")));
          },
          "q, i, di = regroup(...)")
      .def("__repr__", [](const Regrouped& r) {
        return "<sans_reduction.Regrouped " + std::to_string(r.spectrum.q.size()) + " rings>";
      });

  py::class_<Reduction>(m, "Reduction", "One sample of a plan reduced as `sans reduce` does.")
      .def_property_readonly(
          "name", [](const Reduction& r) { return r.r.name; }, "the sample's name in the plan")
      .def_property_readonly(
          "title", [](const Reduction& r) { return r.r.title; }, "the sample's title")
      .def_property_readonly(
          "q", [](py::object self) { return view(self.cast<Reduction&>().r.points.q, self); },
          "Q of the points that carry a measurement, 1/A (float32)")
      .def_property_readonly(
          "i",
          [](py::object self) { return view(self.cast<Reduction&>().r.points.intensity, self); },
          "intensity (float32), 1/cm as corrix normalises it")
      .def_property_readonly(
          "di", [](py::object self) { return view(self.cast<Reduction&>().r.points.error, self); },
          "error of the intensity (float32)")
      .def_property_readonly(
          "dq", [](py::object self) { return view(self.cast<Reduction&>().r.points.qdev, self); },
          "Q resolution, one standard deviation (float32; empty without an instrument in the "
          "plan)")
      .def_property_readonly(
          "plan", [](const Reduction& r) { return r.r.provenance.plan_toml; },
          "the plan as used for this sample, as TOML, every default filled in")
      .def("__len__", [](const Reduction& r) { return r.r.points.q.size(); })
      .def("__repr__", [](const Reduction& r) {
        return "<sans_reduction.Reduction " + r.r.name + ", " +
               std::to_string(r.r.points.q.size()) + " points>";
      });

  m.def("read_spectrum", &read_spectrum, py::arg("path"),
        "read_spectrum(path) -> Spectrum\n\n"
        "Reads a spectrum file (regrouped by rondelb, arcuat or kopia, a result of corrix, a "
        "stored file of grafel). q, i and di are the file's own float32 values, masked rows "
        "included; header is the dict of `sans info --json`.");
  m.def("read_raw", &read_raw, py::arg("path"),
        "read_raw(path) -> RawRun\n\n"
        "Reads a raw detector run: counts is a 2D uint32 array of the detector's size (rows y, "
        "columns x), header the dict of `sans info --json`.");
  m.def("read_mask", &read_mask, py::arg("path"), py::arg("n") = py::none(),
        "read_mask(path, n=None) -> numpy.ndarray\n\n"
        "Reads a mask file of tessel: a 2D bool array, True for a bad cell (rows y, columns x). "
        "The detector size n (128 or 64) is told by the file's length unless given.");
  m.def("read_frame", &read_frame, py::arg("path"), py::arg("data"),
        "read_frame(path, data) -> numpy.ndarray\n\n"
        "Reads the frame of an area detector from an HDF5 (NeXus) run file, as `sans reduce` "
        "reads it: data is the path of its dataset in the file, such as '/entry/data/data', 2D "
        "or 3D (then summed over its first axis). Returns a 2D float64 array of rows x columns "
        "(rows y, columns x, the fast axis). Raises ValueError naming the file and the dataset "
        "when it is missing, not numeric or not 2D or 3D.");
  m.def("find_centre", &find_centre, py::arg("counts"), py::arg("mask") = py::none(),
        py::arg("kind") = "auto", py::kw_only(), py::arg("pixel_size") = py::none(),
        "find_centre(counts, mask=None, kind='auto', *, pixel_size=None) -> Centre\n\n"
        "The beam centre as `sans centre` finds it: x0, y0, sigma_x0, sigma_y0 in cm, x, y, "
        "sigma_x, sigma_y in cells, from the centre of cell (0, 0). counts: a RawRun or a "
        "128 x 128 or 64 x 64 array of a raw run, in the coordinates rondelb and arcuat take; "
        "with pixel_size (mm, a number or a pair (x, y)), a 2D array of any shape of the whole "
        "counts of a frame (read_frame), in the coordinates of a plan of `sans reduce`; its "
        "negative values are bad pixels. mask: None, a bool array of the counts' shape (True: "
        "bad), a mask file of tessel (a raw run) or 'FILE:/DATASET' (a frame); kind: 'direct' "
        "(a direct or attenuated beam), 'scattering' (a sample behind a beam stop) or 'auto' "
        "(recognised from the counts). Raises ValueError when no beam is found.");
  m.def("regroup", &regroup, py::arg("counts"), py::arg("mask"), py::arg("centre"),
        py::arg("ring_width"), py::arg("distance"), py::arg("wavelength"), py::arg("tilt") = 0.0,
        py::kw_only(), py::arg("monitor") = py::none(), py::arg("prefactor") = 1.0,
        "regroup(counts, mask, centre, ring_width, distance, wavelength, tilt=0.0, *, "
        "monitor=None, prefactor=1.0) -> Regrouped\n\n"
        "Regroups one run in rings of constant Q width as rondelb does: q, i, di of rings 1 ... "
        "highest (q, i, di = regroup(...) unpacks them). centre: a Centre or (x0, y0) in cm; "
        "ring_width in cm, distance in m, "
        "wavelength in A, tilt (the detector's angle to the beam) in degrees. The intensity is "
        "per monitor value, monitor * prefactor; monitor defaults to the run's when counts is a "
        "RawRun. The parameters are taken in single precision, as rondelb holds them.");
  m.def("reduce", &reduce, py::arg("plan"),
        "reduce(plan) -> list[Reduction]\n\n"
        "Reduces every sample of a plan file (TOML, sans-reduce(5)) as `sans reduce` does: "
        "rondelb's regrouping (or, for a plan with [detector], the frames integrated into "
        "rings) followed by corrix's normalisation, one Reduction per sample in "
        "the plan's order, with q, i, di (and dq with an instrument). Nothing is written; "
        "export(reduction, to, path) writes the files `sans reduce` writes for it.");
  m.def("info", &info, py::arg("path"),
        "info(path) -> dict\n\n"
        "What the file is and what it holds: the object `sans info --json` prints for it.");
  m.def("export", &export_file, py::arg("source"), py::arg("to"), py::arg("path"), py::kw_only(),
        py::arg("phi") = false, py::arg("force") = false, py::arg("keep_masked") = false,
        py::arg("instrument") = py::none(),
        "export(source, to, path, *, phi=False, force=False, keep_masked=False, "
        "instrument=None) -> str\n\n"
        "Writes a spectrum (a Spectrum of read_spectrum, or the path of a spectrum, result or "
        "stored file) as `sans export` does, or a Reduction of reduce as `sans reduce` does; "
        "to is 'nxcansas', 'xml' or 'csv'. phi: an I(phi) spectrum of arcuat (nxcansas or "
        "csv). The points that carry no measurement are left out unless keep_masked; "
        "instrument, a TOML instrument file, gives every point its Q resolution. The output "
        "is written whole or not at all; an existing one is replaced only with force=True. "
        "Returns the path written.");
}
