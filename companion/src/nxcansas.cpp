// The NXcanSAS file, built in memory by HDF5's core driver (no backing store) and handed
// over as the bytes of its file image.
#include <hdf5.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "hdf5_handle.h"
#include "sans/companion/export_formats.h"
#include "sans/companion/local_time.h"
#include "sans/formats/frame_file.h"
#include "sans/version.h"

namespace sans::companion {

namespace {

using hdf5::check;
using hdf5::Handle;

// A variable-length UTF-8 string type: every reader (h5py, libNeXus) reads such a string
// whole, where a fixed-length one without a terminating NUL reads one character short in some.
Handle string_type() {
  Handle type(H5Tcopy(H5T_C_S1), H5Tclose, "make a string type");
  check(H5Tset_size(type, H5T_VARIABLE), "size a string type");
  check(H5Tset_cset(type, H5T_CSET_UTF8), "set UTF-8");
  return type;
}

// Attaches one scalar text attribute to an open file, group or dataset. The three handles close in
// reverse order on the way out, whether the function returns or check throws.
void string_attribute(hid_t object, const char* name, const std::string& value) {
  Handle type = string_type();
  Handle space(H5Screate(H5S_SCALAR), H5Sclose, "make a scalar space");
  Handle attribute(H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose,
                   "create an attribute");
  // For a variable-length type H5Awrite expects an array of char pointers, so the address of the
  // pointer is passed and not the text itself. The text ends at its first NUL, and value must stay
  // alive until the call returns.
  const char* text = value.c_str();
  check(H5Awrite(attribute, type, &text), "write an attribute");
}

void int_attribute(hid_t object, const char* name, int value) {
  Handle space(H5Screate(H5S_SCALAR), H5Sclose, "make a scalar space");
  Handle attribute(H5Acreate2(object, name, H5T_STD_I32LE, space, H5P_DEFAULT, H5P_DEFAULT),
                   H5Aclose, "create an attribute");
  check(H5Awrite(attribute, H5T_NATIVE_INT, &value), "write an attribute");
}

// Writes the text as a scalar dataset and returns it open, so that a caller can add attributes. A
// caller that ignores the result closes the dataset at the end of its statement.
Handle string_field(hid_t group, const char* name, const std::string& value) {
  Handle type = string_type();
  Handle space(H5Screate(H5S_SCALAR), H5Sclose, "make a scalar space");
  Handle set(H5Dcreate2(group, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Dclose,
             "create a dataset");
  const char* text = value.c_str();
  check(H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &text), "write a dataset");
  return set;
}

// A single-precision number with its units (none when `units` is null).
void float_field(hid_t group, const char* name, float value, const char* units) {
  Handle space(H5Screate(H5S_SCALAR), H5Sclose, "make a scalar space");
  Handle set(H5Dcreate2(group, name, H5T_IEEE_F32LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
             H5Dclose, "create a dataset");
  check(H5Dwrite(set, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value), "write a dataset");
  // A null units pointer leaves the attribute out altogether, which differs from writing an empty
  // one; the concentration is written that way.
  if (units != nullptr) string_attribute(set, "units", units);
}

// A double-precision number with its units (a value of the instrument file).
void double_field(hid_t group, const char* name, double value, const char* units) {
  Handle space(H5Screate(H5S_SCALAR), H5Sclose, "make a scalar space");
  Handle set(H5Dcreate2(group, name, H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
             H5Dclose, "create a dataset");
  check(H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value), "write a dataset");
  string_attribute(set, "units", units);
}

// An empty optional writes no dataset at all, so a reader can tell a value that is absent from one
// that is 0.
void optional_float_field(hid_t group, const char* name, const std::optional<float>& value,
                          const char* units) {
  if (value) float_field(group, name, *value, units);
}

// A one-dimensional array of `file_type` from values of `memory_type`; returns it open for its
// attributes.
template <typename T>
Handle array(hid_t group, const char* name, const std::vector<T>& values, hid_t file_type,
             hid_t memory_type) {
  const hsize_t size = values.size();
  Handle space(H5Screate_simple(1, &size, nullptr), H5Sclose, "make a data space");
  Handle set(H5Dcreate2(group, name, file_type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
             H5Dclose, "create a dataset");
  // An empty vector still gives a dataset, of extent 0; the write is skipped because there is
  // nothing to transfer and data() may be null.
  if (!values.empty()) {
    check(H5Dwrite(set, memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()),
          "write a dataset");
  }
  return set;
}

Handle float_array(hid_t group, const char* name, const std::vector<float>& values,
                   const std::string& units) {
  Handle set = array(group, name, values, H5T_IEEE_F32LE, H5T_NATIVE_FLOAT);
  string_attribute(set, "units", units);
  return set;
}

// Creates a group below parent and tags it with its NeXus class. A null cansas_class leaves out
// the second tag, which is how write_entry makes the plain NeXus groups of an I(phi) spectrum.
Handle group(hid_t parent, const char* name, const char* nx_class, const char* cansas_class) {
  Handle g(H5Gcreate2(parent, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose,
           "create a group");
  string_attribute(g, "NX_class", nx_class);
  if (cansas_class != nullptr) string_attribute(g, "canSAS_class", cansas_class);
  return g;
}

// The column `values` of the spectrum at the rows written.
std::vector<float> rows_of(const ExportModel& m, const std::vector<float>& values) {
  std::vector<float> out;
  out.reserve(m.rows.size());
  // The row numbers are not checked against the column, so each must be below values.size(). With
  // rows {0, 2} the column {5, 6, 7} gives {5, 7}; using the same rows for x, y and error keeps
  // the points aligned.
  for (std::size_t i : m.rows) out.push_back(values[i]);
  return out;
}

// Fills the open file from the top down: root attributes, the entry, then data, instrument,
// sample, process and note. The inner blocks bound the life of the handles, so each of these
// groups is closed before its next sibling is made. The default attributes lead from the root to
// the entry and from there to the data group, and must carry the names those groups are created
// with.
void write_entry(hid_t file, const ExportModel& m) {
  const Spectrum& s = m.spectrum;
  // An I(phi) spectrum is not reduced SAS data I(Q): it goes into a plain NeXus entry, with
  // the same groups but without the canSAS classes.
  const bool sas = !m.phi;
  const char* entry_name = sas ? "sasentry01" : "entry01";
  const char* data_name = sas ? "sasdata01" : "data01";
  const std::string unit = nxcansas_intensity_unit(m);
  string_attribute(file, "default", entry_name);
  string_attribute(file, "file_time", now_iso());
  string_attribute(file, "creator", "sans export (" + m.suite + ")");

  Handle entry = group(file, entry_name, "NXentry", sas ? "SASentry" : nullptr);
  if (sas) string_attribute(entry, "version", "1.1");
  string_attribute(entry, "default", data_name);
  if (sas) string_field(entry, "definition", "NXcanSAS");
  string_field(entry, "title", m.title);
  string_field(entry, "run", m.run);

  {
    Handle data = group(entry, data_name, "NXdata", sas ? "SASdata" : nullptr);
    const char* x_name = sas ? "Q" : "phi";
    string_attribute(data, "signal", "I");
    string_attribute(data, "axes", x_name);
    string_attribute(data, "I_axes", x_name);
    int_attribute(data, sas ? "Q_indices" : "phi_indices", 0);
    {
      Handle x = float_array(data, x_name, rows_of(m, s.x), sas ? "1/angstrom" : "degree");
      // The resolutions attribute names the dataset Qdev, so it is set under the same condition as
      // the one that writes Qdev below; otherwise it would point at nothing.
      if (!m.qdev.empty()) {
        string_attribute(x, "resolutions", "Qdev");
        string_attribute(x, "resolutions_description", "Gaussian");
      }
    }
    Handle intensity = float_array(data, "I", rows_of(m, s.y), unit);
    string_attribute(intensity, "uncertainties", "Idev");
    float_array(data, "Idev", rows_of(m, s.error), unit);
    // qdev is written as it stands, without rows_of, so it must already hold one value for each
    // written row, in the same order.
    if (!m.qdev.empty())
      float_array(data, "Qdev", std::vector<float>(m.qdev.begin(), m.qdev.end()), "1/angstrom");
    if (m.keep_masked) {
      // True marks a point to leave out, as the definition has it.
      std::vector<std::uint8_t> mask;
      // The flag is inverted: {true, false} becomes {0, 1}. Like qdev it is not picked through
      // rows_of, so its length must match the written rows.
      for (bool measured : m.measured) mask.push_back(measured ? 0 : 1);
      Handle set = array(data, "mask", mask, H5T_STD_U8LE, H5T_NATIVE_UINT8);
      string_attribute(data, "mask", "mask");
      int_attribute(data, "Mask_indices", 0);
      string_attribute(set, "description",
                       "1 for a point that carries no measurement (error 0: a ring without good "
                       "cells)");
    }
  }
  {
    Handle instrument =
        group(entry, "sasinstrument", "NXinstrument", sas ? "SASinstrument" : nullptr);
    if (sas && m.instrument) {
      // The collimation from the source aperture to the sample aperture, which stands at the
      // sample: its length, and the distance of its far end from the sample, are both L1.
      const Instrument& in = *m.instrument;
      Handle collimation = group(instrument, "sascollimation01", "NXcollimator", "SAScollimation");
      double_field(collimation, "length", in.collimation_length, "m");
      double_field(collimation, "distance", in.collimation_length, "m");
      const std::pair<const char*, double> apertures[] = {{"source_aperture", in.source_aperture},
                                                          {"sample_aperture", in.sample_aperture}};
      for (const auto& [name, diameter] : apertures) {
        Handle aperture = group(collimation, name, "NXaperture", "SASaperture");
        string_field(aperture, "shape", "circle");
        double_field(aperture, "x_gap", diameter, "mm");
        double_field(aperture, "y_gap", diameter, "mm");
      }
    }
    {
      Handle source = group(instrument, "sassource", "NXsource", sas ? "SASsource" : nullptr);
      string_field(source, "probe", "neutron");
      string_field(source, "radiation", "neutron");
      optional_float_field(source, "incident_wavelength", m.wavelength, "angstrom");
      // The spread in the model is relative, so it is multiplied by the wavelength and needs both
      // values: 0.1 at 5 angstrom gives 0.5 angstrom. The relative number itself goes into the
      // process note.
      if (sas && m.instrument && m.wavelength) {
        // The full width at half maximum of the band, in the units of the wavelength.
        double_field(source, "incident_wavelength_spread",
                     m.instrument->wavelength_spread * static_cast<double>(*m.wavelength),
                     "angstrom");
      }
    }
    {
      Handle detector =
          group(instrument, "sasdetector", "NXdetector", sas ? "SASdetector" : nullptr);
      string_field(detector, "name", "detector");
      optional_float_field(detector, "SDD", m.distance, "m");
      optional_float_field(detector, "beam_center_x", m.x0, "cm");
      optional_float_field(detector, "beam_center_y", m.y0, "cm");
    }
  }
  {
    Handle sample = group(entry, "sassample", "NXsample", sas ? "SASsample" : nullptr);
    string_field(sample, "name", m.title);
  }
  {
    Handle process = group(entry, "sasprocess01", "NXprocess", sas ? "SASprocess" : nullptr);
    string_field(process, "name", m.suite);
    string_field(process, "version", kSuiteVersion);
    if (m.date_iso) string_field(process, "date", *m.date_iso);
    string_field(process, "description", m.note);
    Handle note =
        group(process, "sasprocessnote01", "NXcollection", sas ? "SASprocessnote" : nullptr);
    optional_float_field(note, "monitor", m.monitor, "counts");
    optional_float_field(note, "counting_time", m.counting_time, "s");
    // The same field prefactor is a radius in cm for an I(phi) spectrum and a pure number
    // otherwise, so its name and units in the file follow m.phi.
    if (m.phi) {
      optional_float_field(note, "mean_radius", m.prefactor, "cm");
    } else {
      optional_float_field(note, "prefactor", m.prefactor, "1");  // a pure number
    }
    if (m.concentration) {
      // The suite gives the concentration no unit: it is the number the operator typed.
      float_field(note, "concentration", *m.concentration, nullptr);
    }
    string_field(note, "header_date", header_item(s, 5));
    if (m.instrument) {
      const Instrument& in = *m.instrument;
      double_field(note, "wavelength_spread_fwhm", in.wavelength_spread, "1");  // relative
      double_field(note, "detector_resolution", in.detector_resolution, "mm");
      optional_float_field(note, "ring_width", m.ring_width, "cm");
    }
  }
  {
    Handle note = group(entry, "sasnote01", "NXcollection", sas ? "SASnote" : nullptr);
    string_field(note, "description", m.note);
  }
}

}  // namespace

// Builds the whole file in memory and returns its bytes. A failed check throws std::runtime_error,
// and unwinding closes the handles that were open.
std::string nxcansas_bytes(const ExportModel& m) {
  const auto turn = formats::library_turn();  // the calls of one file in one turn
  // Switches off HDF5's own printing of errors to stderr; failures surface through check and
  // Handle as exceptions.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  Handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose, "make file access properties");
  // The memory of the file grows in steps of 64 KiB. The last argument 0 means no backing store,
  // so the name given to H5Fcreate does not become a file on disk.
  check(H5Pset_fapl_core(access, 64 * 1024, 0), "select the in-memory driver");
  std::string image;
  {
    Handle file(H5Fcreate("sans-export-in-memory.h5", H5F_ACC_TRUNC, H5P_DEFAULT, access), H5Fclose,
                "create the file in memory");
    write_entry(file, m);
    // The image is taken from a flushed file, since data still in HDF5's caches would otherwise be
    // missing from it.
    check(H5Fflush(file, H5F_SCOPE_GLOBAL), "flush the file");
    // The first call passes no buffer and gets the size; the second fills the buffer and must
    // report the same size.
    const ssize_t size = H5Fget_file_image(file, nullptr, 0);
    if (size <= 0) throw std::runtime_error("HDF5: cannot take the file image");
    image.resize(static_cast<std::size_t>(size));
    if (H5Fget_file_image(file, image.data(), image.size()) != size) {
      throw std::runtime_error("HDF5: cannot take the file image");
    }
  }
  return image;
}

}  // namespace sans::companion
