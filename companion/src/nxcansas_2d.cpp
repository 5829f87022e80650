// The NXcanSAS file of I(Qx, Qy) on the detector cells, and the provenance that sans reduce
// adds to the NXcanSAS files it writes. Files are built in memory by HDF5's
// core driver and handed over as their file image.
#include <hdf5.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "hdf5_handle.h"
#include "sans/companion/local_time.h"
#include "sans/companion/reduce_outputs.h"
#include "sans/formats/frame_file.h"
#include "sans/version.h"

namespace sans::companion {

namespace {

using hdf5::check;
using hdf5::Handle;

// A fixed-length, NUL-padded UTF-8 string type for `value` (one NUL when it is empty).
Handle text_type(const std::string& value) {
  // The type is as long as the value in bytes, so each text gets its own type and is stored
  // without a terminating NUL: "neutron" takes 7 bytes. HDF5 refuses a string size of 0, so an
  // empty value takes one NUL instead.
  Handle type(H5Tcopy(H5T_C_S1), H5Tclose, "make a string type");
  check(H5Tset_size(type, value.empty() ? 1 : value.size()), "size a string type");
  check(H5Tset_strpad(type, H5T_STR_NULLPAD), "pad a string type");
  check(H5Tset_cset(type, H5T_CSET_UTF8), "set UTF-8");
  return type;
}

void text_attribute(hid_t object, const char* name, const std::string& value) {
  Handle type = text_type(value);
  Handle space(H5Screate(H5S_SCALAR), H5Sclose, "make a scalar space");
  Handle attribute(H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose,
                   "create an attribute");
  // The write reads as many bytes as text_type set, so the buffer has to be one NUL long when the
  // value is empty, to match the size 1 chosen there.
  const std::string padded = value.empty() ? std::string(1, '\0') : value;
  check(H5Awrite(attribute, type, padded.data()), "write an attribute");
}

void int_array_attribute(hid_t object, const char* name, const std::vector<int>& values) {
  const hsize_t size = values.size();
  Handle space(H5Screate_simple(1, &size, nullptr), H5Sclose, "make a data space");
  Handle attribute(H5Acreate2(object, name, H5T_STD_I32LE, space, H5P_DEFAULT, H5P_DEFAULT),
                   H5Aclose, "create an attribute");
  check(H5Awrite(attribute, H5T_NATIVE_INT, values.data()), "write an attribute");
}

void text_field(hid_t group, const char* name, const std::string& value) {
  Handle type = text_type(value);
  Handle space(H5Screate(H5S_SCALAR), H5Sclose, "make a scalar space");
  Handle set(H5Dcreate2(group, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Dclose,
             "create a dataset");
  const std::string padded = value.empty() ? std::string(1, '\0') : value;
  check(H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, padded.data()), "write a dataset");
}

// The units are required here: the pointer is turned into a std::string, which must not be built
// from null.
void number_field(hid_t group, const char* name, float value, const char* units) {
  Handle space(H5Screate(H5S_SCALAR), H5Sclose, "make a scalar space");
  Handle set(H5Dcreate2(group, name, H5T_IEEE_F32LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
             H5Dclose, "create a dataset");
  check(H5Dwrite(set, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value), "write a dataset");
  text_attribute(set, "units", units);
}

// An array of floats of the given dimensions, with its units; `attributes` are added to it.
void float_array(hid_t group, const char* name, const std::vector<hsize_t>& dims,
                 const std::vector<float>& values, const std::string& units,
                 const std::vector<std::pair<const char*, std::string>>& attributes = {}) {
  // Unless values is empty, the product of dims must equal values.size(), because H5S_ALL makes
  // the write read that many floats from the vector without knowing its length.
  Handle space(H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr), H5Sclose,
               "make a data space");
  Handle set(H5Dcreate2(group, name, H5T_IEEE_F32LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
             H5Dclose, "create a dataset");
  if (!values.empty()) {
    check(H5Dwrite(set, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()),
          "write a dataset");
  }
  text_attribute(set, "units", units);
  for (const auto& [key, value] : attributes) text_attribute(set, key, value);
}

// Returns a bare identifier that the caller must close; the callers here wrap it in a Handle with
// H5Gclose at once. Both class names become std::string values, so neither may be null.
hid_t new_group(hid_t parent, const char* name, const char* nx_class, const char* cansas_class) {
  const hid_t g = H5Gcreate2(parent, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  if (g < 0) throw std::runtime_error("HDF5: cannot create a group");
  text_attribute(g, "NX_class", nx_class);
  text_attribute(g, "canSAS_class", cansas_class);
  return g;
}

// The SASprocess of sans reduce in `entry`, under the first free name sasprocessNN.
void write_process(hid_t entry, const Provenance& p) {
  std::string name;
  for (int k = 1; k < 100; ++k) {
    name = "sasprocess" + std::string(k < 10 ? "0" : "") + std::to_string(k);
    // H5Lexists gives 0 for a free name and a negative value on error; either ends the search, and
    // an error is left for the creation of the group to report. A file from the 1D writer already
    // has sasprocess01, so the new group becomes sasprocess02, while the fresh 2D file gets
    // sasprocess01. If all 99 names are taken, name stays sasprocess99 and creating it throws.
    if (H5Lexists(entry, name.c_str(), H5P_DEFAULT) <= 0) break;
  }
  Handle process(new_group(entry, name.c_str(), "NXprocess", "SASprocess"), H5Gclose,
                 "make a group");
  text_field(process, "name", "sans reduce");
  text_field(process, "version", p.version);
  text_field(process, "date", p.date);
  text_field(process, "description",
             "Reduced by sans reduce: rondelb's isotropic regrouping followed by corrix's "
             "normalisation, with the plan below (every default filled in).");
  Handle note(new_group(process, "sasprocessnote01", "NXcollection", "SASprocessnote"), H5Gclose,
              "make a group");
  text_field(note, "plan", p.plan_toml);
  std::string inputs;
  // One line per input: the digest, two blanks and the path, the layout that sha256sum prints.
  for (const InputFile& f : p.inputs) inputs += f.sha256 + "  " + f.path.string() + "\n";
  text_field(note, "inputs_sha256", inputs);
  text_field(note, "command", p.command);
}

// The bytes of an open in-memory file.
std::string file_image(hid_t file) {
  // Flushes first, since data still in HDF5's caches would be missing from the image. The file
  // stays open, so the handles of the caller remain valid. The size query and the copy must agree;
  // a difference throws.
  check(H5Fflush(file, H5F_SCOPE_GLOBAL), "flush the file");
  const ssize_t size = H5Fget_file_image(file, nullptr, 0);
  if (size <= 0) throw std::runtime_error("HDF5: cannot take the file image");
  std::string image(static_cast<std::size_t>(size), '\0');
  if (H5Fget_file_image(file, image.data(), image.size()) != size) {
    throw std::runtime_error("HDF5: cannot take the file image");
  }
  return image;
}

}  // namespace

// Opens the bytes of a finished NXcanSAS file, adds one process group and returns a new image; the
// caller's string is untouched because bytes is taken by value. The entry must be named
// sasentry01, so the plain NeXus file of an I(phi) spectrum, whose entry is entry01, ends in an
// exception.
std::string with_provenance(std::string bytes, const Provenance& provenance) {
  const auto turn = formats::library_turn();  // the calls of one file in one turn
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  Handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose, "make file access properties");
  check(H5Pset_fapl_core(access, 64 * 1024, 0), "select the in-memory driver");
  // The image has to be set on the access properties before H5Fopen, which then reads the file
  // from it; with the core driver and no backing store the name is only a label.
  check(H5Pset_file_image(access, bytes.data(), bytes.size()), "take a file image");
  Handle file(H5Fopen("sans-reduce-provenance.h5", H5F_ACC_RDWR, access), H5Fclose,
              "open the file image");
  Handle entry(H5Gopen2(file, "sasentry01", H5P_DEFAULT), H5Gclose, "open sasentry01");
  write_process(entry, provenance);
  return file_image(file);
}

// Writes the 2D file in one pass: root attributes, entry, data, instrument, sample, then the
// provenance. The vectors of m are in detector order, row by row, and each one written needs n * n
// values.
std::string nxcansas_2d(const Image2D& m, const Provenance& provenance) {
  std::lock_guard<std::mutex> guard(hdf5_lock());
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  Handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose, "make file access properties");
  check(H5Pset_fapl_core(access, 256 * 1024, 0), "select the in-memory driver");
  Handle file(H5Fcreate("sans-reduce-2d.h5", H5F_ACC_TRUNC, H5P_DEFAULT, access), H5Fclose,
              "create the file in memory");
  text_attribute(file, "default", "sasentry01");
  text_attribute(file, "file_time", now_iso());
  text_attribute(file, "creator", std::string("sans reduce (SANS reduction suite ") +
                                      kSuiteVersion + ")");
  Handle entry(new_group(file, "sasentry01", "NXentry", "SASentry"), H5Gclose, "make a group");
  text_attribute(entry, "version", "1.0");
  text_attribute(entry, "default", "sasdata01");
  text_field(entry, "definition", "NXcanSAS");
  text_field(entry, "title", m.title);
  text_field(entry, "run", m.title);
  {
    Handle data(new_group(entry, "sasdata01", "NXdata", "SASdata"), H5Gclose, "make a group");
    text_attribute(data, "signal", "I");
    text_attribute(data, "I_axes", "Qx,Qy");
    int_array_attribute(data, "Q_indices", {0, 1});
    text_attribute(data, "mask", "Mask");
    int_array_attribute(data, "Mask_indices", {0, 1});
    // Arrays indexed [x][y]: the first dimension runs along Qx (the columns of the detector).
    const auto n = static_cast<std::size_t>(m.n);
    // Transposes a detector array, whose slow index is y, into one whose slow index is x. For n =
    // 3 the cell x = 2, y = 1 is read at 1 * 3 + 2 = 5 and written at 2 * 3 + 1 = 7.
    auto by_x = [&](const std::vector<float>& detector_order) {
      std::vector<float> out(n * n);
      for (std::size_t y = 0; y < n; ++y) {
        for (std::size_t x = 0; x < n; ++x) out[x * n + y] = detector_order[y * n + x];
      }
      return out;
    };
    const std::vector<hsize_t> dims = {n, n};
    float_array(data, "I", dims, by_x(m.intensity), m.intensity_unit, {{"uncertainties", "Idev"}});
    float_array(data, "Idev", dims, by_x(m.error), m.intensity_unit);
    // An empty qx_dev means no resolution: then neither the two datasets nor the attribute that
    // names them is written. qy_dev is not tested and must be filled whenever qx_dev is.
    const bool resolution = !m.qx_dev.empty();
    std::vector<std::pair<const char*, std::string>> q_attributes;
    if (resolution) q_attributes.emplace_back("resolutions", "Qxdev,Qydev");
    float_array(data, "Qx", dims, by_x(m.qx), "1/angstrom", q_attributes);
    float_array(data, "Qy", dims, by_x(m.qy), "1/angstrom", q_attributes);
    if (resolution) {
      float_array(data, "Qxdev", dims, by_x(m.qx_dev), "1/angstrom");
      float_array(data, "Qydev", dims, by_x(m.qy_dev), "1/angstrom");
    }
    std::vector<std::int8_t> mask(n * n);
    for (std::size_t y = 0; y < n; ++y) {
      // The mask takes the same transposition as the intensities, so that a cell keeps its indices
      // in both; a set entry becomes 1.
      for (std::size_t x = 0; x < n; ++x) mask[x * n + y] = m.mask[y * n + x] ? 1 : 0;
    }
    Handle space(H5Screate_simple(2, dims.data(), nullptr), H5Sclose, "make a data space");
    Handle set(H5Dcreate2(data, "Mask", H5T_STD_I8LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
               H5Dclose, "create a dataset");
    check(H5Dwrite(set, H5T_NATIVE_INT8, H5S_ALL, H5S_ALL, H5P_DEFAULT, mask.data()),
          "write a dataset");
  }
  {
    Handle instrument(new_group(entry, "sasinstrument", "NXinstrument", "SASinstrument"), H5Gclose,
                      "make a group");
    Handle source(new_group(instrument, "sassource", "NXsource", "SASsource"), H5Gclose,
                  "make a group");
    text_field(source, "probe", "neutron");
    text_field(source, "radiation", "neutron");
    number_field(source, "incident_wavelength", static_cast<float>(m.wavelength), "angstrom");
    Handle detector(new_group(instrument, "sasdetector", "NXdetector", "SASdetector"), H5Gclose,
                    "make a group");
    text_field(detector, "name", "detector");
    number_field(detector, "SDD", static_cast<float>(m.distance), "m");
    number_field(detector, "beam_center_x", static_cast<float>(m.x0), "cm");
    number_field(detector, "beam_center_y", static_cast<float>(m.y0), "cm");
  }
  {
    Handle sample(new_group(entry, "sassample", "NXsample", "SASsample"), H5Gclose, "make a group");
    text_field(sample, "name", m.title);
  }
  write_process(entry, provenance);
  return file_image(file);
}

}  // namespace sans::companion
