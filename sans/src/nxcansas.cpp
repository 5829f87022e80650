// The NXcanSAS file, built in memory by HDF5's core driver (no backing store) and handed
// over as the bytes of its file image.
#include <hdf5.h>

#include <chrono>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "sans/companion/export_formats.h"
#include "sans/version.h"

namespace sans::companion {

namespace {

void check(herr_t status, const char* what) {
  if (status < 0) throw std::runtime_error(std::string("HDF5: cannot ") + what);
}
hid_t checked(hid_t id, const char* what) {
  if (id < 0) throw std::runtime_error(std::string("HDF5: cannot ") + what);
  return id;
}

// One HDF5 identifier, closed with its own close function.
class Handle {
 public:
  Handle(hid_t id, herr_t (*close)(hid_t), const char* what)
      : id_(checked(id, what)), close_(close) {}
  Handle(Handle&& other) noexcept : id_(other.id_), close_(other.close_) { other.id_ = -1; }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&&) = delete;
  ~Handle() {
    if (id_ >= 0) close_(id_);
  }
  operator hid_t() const { return id_; }

 private:
  hid_t id_;
  herr_t (*close_)(hid_t);
};

// A fixed-length UTF-8 string type for `text` (at least one byte, padded with a NUL).
Handle string_type(const std::string& text) {
  Handle type(H5Tcopy(H5T_C_S1), H5Tclose, "make a string type");
  check(H5Tset_size(type, text.empty() ? 1 : text.size()), "size a string type");
  check(H5Tset_strpad(type, H5T_STR_NULLPAD), "pad a string type");
  check(H5Tset_cset(type, H5T_CSET_UTF8), "set UTF-8");
  return type;
}

void string_attribute(hid_t object, const char* name, const std::string& value) {
  Handle type = string_type(value);
  Handle space(H5Screate(H5S_SCALAR), H5Sclose, "make a scalar space");
  Handle attribute(H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose,
                   "create an attribute");
  const std::string padded = value.empty() ? std::string(1, '\0') : value;
  check(H5Awrite(attribute, type, padded.data()), "write an attribute");
}

void int_attribute(hid_t object, const char* name, int value) {
  Handle space(H5Screate(H5S_SCALAR), H5Sclose, "make a scalar space");
  Handle attribute(H5Acreate2(object, name, H5T_STD_I32LE, space, H5P_DEFAULT, H5P_DEFAULT),
                   H5Aclose, "create an attribute");
  check(H5Awrite(attribute, H5T_NATIVE_INT, &value), "write an attribute");
}

void string_field(hid_t group, const char* name, const std::string& value) {
  Handle type = string_type(value);
  Handle space(H5Screate(H5S_SCALAR), H5Sclose, "make a scalar space");
  Handle set(H5Dcreate2(group, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Dclose,
             "create a dataset");
  const std::string padded = value.empty() ? std::string(1, '\0') : value;
  check(H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, padded.data()), "write a dataset");
}

// A single-precision number with its units.
void float_field(hid_t group, const char* name, float value, const char* units) {
  Handle space(H5Screate(H5S_SCALAR), H5Sclose, "make a scalar space");
  Handle set(H5Dcreate2(group, name, H5T_IEEE_F32LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
             H5Dclose, "create a dataset");
  check(H5Dwrite(set, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value), "write a dataset");
  string_attribute(set, "units", units);
}

void optional_float_field(hid_t group, const char* name, const std::optional<float>& value,
                          const char* units) {
  if (value) float_field(group, name, *value, units);
}

// A one-dimensional single-precision array; returns it open for its attributes.
Handle float_array(hid_t group, const char* name, const std::vector<float>& values,
                   const std::string& units) {
  const hsize_t size = values.size();
  Handle space(H5Screate_simple(1, &size, nullptr), H5Sclose, "make a data space");
  Handle set(H5Dcreate2(group, name, H5T_IEEE_F32LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
             H5Dclose, "create a dataset");
  if (!values.empty()) {
    check(H5Dwrite(set, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()),
          "write a dataset");
  }
  string_attribute(set, "units", units);
  return Handle(H5Oopen(group, name, H5P_DEFAULT), H5Oclose, "reopen a dataset");
}

Handle group(hid_t parent, const char* name, const char* nx_class, const char* cansas_class) {
  Handle g(H5Gcreate2(parent, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose,
           "create a group");
  string_attribute(g, "NX_class", nx_class);
  if (cansas_class != nullptr) string_attribute(g, "canSAS_class", cansas_class);
  return g;
}

std::string now_iso() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
  return buffer;
}

void write_entry(hid_t file, const ExportModel& m) {
  const Spectrum& s = m.spectrum;
  // An I(phi) spectrum is not reduced SAS data I(Q): it goes into a plain NeXus entry, with
  // the same groups but without the canSAS classes.
  const bool sas = !m.phi;
  const char* entry_name = sas ? "sasentry01" : "entry01";
  const char* data_name = sas ? "sasdata01" : "data01";
  string_attribute(file, "default", entry_name);
  string_attribute(file, "file_time", now_iso());
  string_attribute(file, "creator", "sans export (" + m.suite + ")");

  Handle entry = group(file, entry_name, "NXentry", sas ? "SASentry" : nullptr);
  if (sas) string_attribute(entry, "version", "1.0");
  string_attribute(entry, "default", data_name);
  if (sas) string_field(entry, "definition", "NXcanSAS");
  string_field(entry, "title", m.title);
  string_field(entry, "run", m.run);

  {
    Handle data = group(entry, data_name, "NXdata", sas ? "SASdata" : nullptr);
    string_attribute(data, "signal", "I");
    if (sas) {
      string_attribute(data, "I_axes", "Q");
      int_attribute(data, "Q_indices", 0);
      float_array(data, "Q", s.x, "1/angstrom");
    } else {
      string_attribute(data, "axes", "phi");
      string_attribute(data, "I_axes", "phi");
      int_attribute(data, "phi_indices", 0);
      float_array(data, "phi", s.x, "degree");
    }
    Handle intensity = float_array(data, "I", s.y, m.intensity_unit);
    string_attribute(intensity, "uncertainties", "Idev");
    float_array(data, "Idev", s.error, m.intensity_unit);
  }
  {
    Handle instrument =
        group(entry, "sasinstrument", "NXinstrument", sas ? "SASinstrument" : nullptr);
    {
      Handle source = group(instrument, "sassource", "NXsource", sas ? "SASsource" : nullptr);
      string_field(source, "probe", "neutron");
      string_field(source, "radiation", "neutron");
      optional_float_field(source, "incident_wavelength", m.wavelength, "angstrom");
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
    string_field(note, "monitor", header_item(s, 2));
    string_field(note, "counting_time", header_item(s, 3));
    string_field(note, m.phi ? "mean_radius" : "prefactor", header_item(s, 4));
    string_field(note, "concentration", header_item(s, 11));
    string_field(note, "header_date", header_item(s, 5));
  }
  {
    Handle note = group(entry, "sasnote01", "NXcollection", sas ? "SASnote" : nullptr);
    string_field(note, "description", m.note);
  }
}

}  // namespace

std::string nxcansas_bytes(const ExportModel& m) {
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  Handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose, "make file access properties");
  check(H5Pset_fapl_core(access, 64 * 1024, 0), "select the in-memory driver");
  std::string image;
  {
    Handle file(H5Fcreate("sans-export-in-memory.h5", H5F_ACC_TRUNC, H5P_DEFAULT, access), H5Fclose,
                "create the file in memory");
    write_entry(file, m);
    check(H5Fflush(file, H5F_SCOPE_GLOBAL), "flush the file");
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
