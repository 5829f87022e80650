// What sans reduce writes for one sample: the 1D NXcanSAS file as sans export writes it (with
// Qdev and without the points that carry no measurement) and the same model as canSAS XML and
// CSV, the suite's own result file, the 2D NXcanSAS file of the detector cells, one file per
// wedge, the plan as used, and the report. Each is built in memory and written whole through
// the commit protocol.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sans/companion/export_formats.h"
#include "sans/companion/reduce.h"

namespace sans::companion {

// The HDF5 library of Debian is built without thread safety: every call goes under this lock.
std::mutex& hdf5_lock();

// What the outputs record of how they were made.
struct Provenance {
  std::string plan_toml;            // the plan as used
  std::string version;              // the suite's version
  std::string date;                 // ISO 8601, local time
  std::vector<InputFile> inputs;    // every run and the mask, with their SHA-256
  std::string command;              // the command line
};

// The suite's own result file of a sample, as corrix writes it (header of 13 items, points
// "+.####^^^^"), named after the sample (cut to 9 characters).
std::string suite_result_text(const std::string& name, const std::string& title,
                              const SampleResult& sample, const normalisation::Result& result);

// The model sans export writes from, for a sample's I(Q): the header of its suite result
// file, every point with its full single precision; sans export's model leaves out the points
// without a measurement. With an instrument in the plan, the Q resolution of each point from
// the plan's own geometry (not the header's rounded numbers).
ExportModel sample_model(const Plan& plan, const std::string& name, const std::string& title,
                         const SampleResult& sample, const normalisation::Result& result,
                         const std::string& note);

// The points a model writes (its rows), with their Q resolution when it has one.
struct ModelPoints {
  std::vector<float> q, intensity, error, qdev;
};
ModelPoints model_points(const ExportModel& model);

// The 1D NXcanSAS file: sans export's writer, then the provenance in a SASprocess of its own.
std::string nxcansas_1d(const ExportModel& model, const Provenance& provenance);

// The 2D data of a sample on the detector cells.
struct Image2D {
  int n = 0;
  std::vector<float> qx, qy, intensity, error, qx_dev, qy_dev;  // detector order
  std::vector<bool> mask;                                        // true: not used
  std::string title;
  std::string intensity_unit = "1/cm";
  double wavelength = 0, distance = 0, x0 = 0, y0 = 0;
};

// The 2D image of a sample from its results in blocks of 256 cells.
Image2D sample_image(const Prepared& prepared, const Plan& plan, const SampleResult& cells,
                     const std::string& title);

// The NXcanSAS file of I(Qx, Qy): SASdata with I, Idev, Qx, Qy, Qxdev, Qydev (arrays indexed
// [x][y]) and Mask, read by today's loaders as 2D data.
std::string nxcansas_2d(const Image2D& image, const Provenance& provenance);

// Adds a SASprocess "sans reduce" with the plan, the version, the date and the checksums to
// the NXcanSAS file image `bytes`. Called under hdf5_lock().
std::string with_provenance(std::string bytes, const Provenance& provenance);

}  // namespace sans::companion
