// What the Python module computes, as plain functions over plain data: the isotropic
// regrouping of one run held in memory, the beam centre of counts held in memory, and the
// export of a spectrum. The module's bindings only convert arrays and errors around them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sans/companion/beam_centre.h"
#include "sans/companion/export_formats.h"
#include "sans/companion/reduce_outputs.h"
#include "sans/companion/spectra.h"

namespace sans::python {

// The parameters rondelb regroups a run with, as it holds them (single precision).
struct RegroupParameters {
  float tilt = 0;        // ANG0 DEG, degrees
  float x0 = 0, y0 = 0;  // beam centre, cm
  float ring_width = 0;  // DR, cm
  float distance = 0;    // sample to detector, m
  float wavelength = 0;  // angstrom
  float prefactor = 1;   // the monitor count is multiplied by it
};

// The spectrum of one run: rings 1 ... highest, as rondelb writes them.
struct RingSpectrum {
  std::vector<float> q, i, di;     // mean Q of the good cells (1/A), intensity, error
  std::vector<std::int32_t> good;  // good cells of each ring
  std::vector<std::int32_t> sums;  // counts summed in each ring
};

// Regroups the counts of an n x n run (n 64 or 128; counts and bad in detector order, index
// y * n + x; bad empty for no mask) as rondelb does: the ring of every good cell, the ring
// tables, the ring sums and their normalisation by monitor_count * prefactor. Throws
// std::invalid_argument when the parameters cannot be regrouped (a zero distance, wavelength
// or ring width, or rings beyond the largest angle seen).
RingSpectrum regroup(int n, std::span<const std::uint16_t> counts, const std::vector<bool>& bad,
                     const RegroupParameters& p, std::int32_t monitor_count);

// The beam centre of counts in memory (n x n, index y * n + x), as `sans centre` finds it.
companion::BeamCentre find_centre(int n, std::vector<std::uint32_t> counts,
                                  const std::vector<bool>& bad, companion::CentreMethod method);

// The frame `data` of an HDF5 run file (2D, or 3D summed over its first axis) as the one reader
// of frames reads it: ny rows of nx values. Throws companion::Refused naming the file and the
// dataset.
struct FrameValues {
  int nx = 0, ny = 0;
  std::vector<double> values;  // index y * nx + x
};
FrameValues read_frame(const std::string& file, const std::string& data);

enum class ExportFormat { nxcansas, xml, csv };
// "nxcansas", "xml" or "csv"; throws std::invalid_argument for anything else.
ExportFormat export_format(std::string_view name);

// The spectrum file `input` as `sans export` takes it: a spectrum, result or stored file (not a
// column file or a file of another kind). Throws companion::Refused naming the file.
companion::Spectrum export_input(const std::string& input);

// Writes the spectrum `s`, read from `source`, as `to` to `output`, whole or not at all; an
// existing output is replaced only with `force`, never the input itself. `choices` are those
// of `sans export` (--keep-masked, --instrument). A spectrum without points or without a
// measured point, whose x is not Q unless `phi`, or Q with `phi`, is refused as `sans export`
// refuses it. Throws companion::Refused, or std::invalid_argument for XML or an instrument
// with `phi`.
void export_spectrum(const std::string& source, companion::Spectrum s, ExportFormat to, bool phi,
                     const companion::ExportChoices& choices, const std::filesystem::path& output,
                     bool force);

// One sample of a plan reduced as `sans reduce` reduces it: the model its 1D outputs are
// written from (the points that carry a measurement), their Q resolution and the provenance
// its NXcanSAS file records.
struct SampleReduction {
  std::string name, title;
  companion::ExportModel model;
  companion::ModelPoints points;  // the points written; qdev empty without an instrument
  companion::Provenance provenance;
};

// Every sample of the plan file `plan_file` (a path or a DOS name), in the plan's order. Nothing
// is written. Throws companion::Refused naming the plan, the sample or the file at fault.
std::vector<SampleReduction> reduce_plan(const std::string& plan_file);

// The bytes of a reduced sample as `to`: the 1D NXcanSAS file of `sans reduce` (with Qdev and
// the provenance), or its canSAS XML or CSV.
std::string reduction_bytes(const SampleReduction& r, ExportFormat to);

}  // namespace sans::python
