// The 1D outputs of sans reduce: the suite's result file, the model of sans export, and the
// NXcanSAS file with its Q resolution and provenance.
#include "sans/companion/reduce_outputs.h"

#include <hdf5.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "sans/companion/measured_points.h"
#include "sans/companion/resolution.h"
#include "sans/companion/spectra.h"
#include "sans/normalisation/output.h"
#include "sans/platform/clock.h"

namespace nm = sans::normalisation;

namespace sans::companion {

// Turns a normalised sample into the forms in which it leaves the reduction. For 1D data the
// suite's result text is made and read back for its header items, the result's own numbers are put
// in, and the model goes on as plain points or as NXcanSAS bytes. For 2D data the blocks of cells
// are joined again into one image with Q components. The mutex given here is one for the whole
// process, and nxcansas_1d holds it while it builds its bytes.
std::mutex& hdf5_lock() {
  static std::mutex lock;
  return lock;
}

std::string suite_result_text(const std::string& name, const std::string& title,
                              const SampleResult& sample, const nm::Result& result) {
  // The name is cut to nine characters, so "glucose_10mM" becomes "glucose_1", and names that
  // agree that far look the same in the header.
  const std::string result_name = name.substr(0, 9);
  const std::string monitor = nm::sum_text(sample.sample.monitor_sum);
  const std::string time = nm::sum_text(sample.sample.time_sum);
  const std::string date = platform::date_text();
  const std::string clock = platform::time_text();
  const nm::ResultHeader header{.name = result_name,
                                .title = title,
                                .monitor_text = monitor,
                                .time_text = time,
                                .sample = sample.header,
                                .concentration = sample.factors.concentration,
                                .date = date,
                                .time = clock};
  return nm::result_file_text(header, result);
}

ExportModel sample_model(const Plan& plan, const std::string& name, const std::string& title,
                         const SampleResult& sample, const nm::Result& result,
                         const std::string& note) {
  // The header items as the suite's result file holds them, read by the companion's reader.
  Spectrum s = read_spectrum_text(name, suite_result_text(name, title, sample, result));
  const auto points = static_cast<std::ptrdiff_t>(result.points);
  // The columns read back from the text are replaced by the result's own values, so digits lost in
  // the text do not reach the model.
  s.x.assign(result.q.begin(), result.q.begin() + points);
  s.y.assign(result.intensity.begin(), result.intensity.begin() + points);
  s.error.assign(result.error.begin(), result.error.begin() + points);
  ExportModel m = export_model(name, std::move(s), false);
  m.title = printable(title);
  m.note = note + (m.left_out > 0 ? " " + left_out_note(m.left_out) : "");
  if (plan.instrument) {
    const RegroupingPlan& g = plan.regrouping;
    m.instrument = plan.instrument;
    // One resolution value for each kept row, in the order of m.rows; without an instrument qdev
    // gets no entries here.
    for (std::size_t i : m.rows) {
      m.qdev.push_back(sigma_q(*plan.instrument, g.wavelength, g.distance, g.ring_width,
                               m.spectrum.x[i]));
    }
  }
  return m;
}

ModelPoints model_points(const ExportModel& model) {
  ModelPoints p;
  // The rows index the whole spectrum, so points left out of the model are skipped. qdev already
  // follows the rows and is copied straight through.
  for (std::size_t i : model.rows) {
    p.q.push_back(model.spectrum.x[i]);
    p.intensity.push_back(model.spectrum.y[i]);
    p.error.push_back(model.spectrum.error[i]);
  }
  for (double d : model.qdev) p.qdev.push_back(static_cast<float>(d));
  return p;
}

std::string nxcansas_1d(const ExportModel& model, const Provenance& provenance) {
  // Held until the return, so it covers both calls below. The mutex is not recursive: a caller
  // that already holds it must not call this.
  std::lock_guard<std::mutex> guard(hdf5_lock());
  return with_provenance(nxcansas_bytes(model), provenance);
}

}  // namespace sans::companion

namespace sans::companion {

Image2D sample_image(const Prepared& prepared, const Plan& plan, const SampleResult& cells,
                     const std::string& title) {
  namespace iso = sans::isotropic;
  Image2D m;
  const int n = prepared.detector.n;
  m.n = n;
  m.title = printable(title);
  const auto& p = prepared.parameters;
  m.wavelength = iso::param(p, iso::kWavelength);
  m.distance = iso::param(p, iso::kDistance);
  m.x0 = iso::param(p, iso::kX0);
  m.y0 = iso::param(p, iso::kY0);
  const auto count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  m.qx.resize(count);
  m.qy.resize(count);
  m.intensity.resize(count);
  m.error.resize(count);
  // Masked cells keep the zero intensity and error that resize gave them.
  m.mask = prepared.cell_bad;
  if (plan.instrument) {
    m.qx_dev.resize(count);
    m.qy_dev.resize(count);
  }
  const iso::RingGeometry g = iso::ring_geometry(p, prepared.detector);
  const double pitch = prepared.detector.pitch;
  for (std::size_t cell = 0; cell < count; ++cell) {
    // Cells run along the rows from 0, while cell_ring counts from 1: with n = 128, cell 300 is
    // row 2, column 44, and is passed as 3, 45.
    const int row = static_cast<int>(cell) / n, col = static_cast<int>(cell) % n;
    // |Q| of the cell as rondelb computes it, in the direction of the cell from the centre.
    const iso::CellRing c = iso::cell_ring(g, row + 1, col + 1);
    const double dx = col * pitch - m.x0, dy = row * pitch - m.y0;
    const double r = std::hypot(dx, dy);
    double q = c.q;
    if (!c.in_disc) {
      // Outside the disc rondelb computes no Q: the same formula, for the picture's sake.
      q = g.k * std::sin(std::atan(r / g.d) / 2.0);
    }
    // |Q| is split by direction: dx = 3, dy = 4 gives 0.6 q and 0.8 q. At the centre itself r is
    // 0, and the test avoids a division by zero.
    m.qx[cell] = static_cast<float>(r > 0 ? q * dx / r : 0.0);
    m.qy[cell] = static_cast<float>(r > 0 ? q * dy / r : 0.0);
    // Undoes the layout of cell_blocks: the quotient picks the block, the remainder the place in
    // it. The blocks must cover the whole detector.
    const nm::Result& block = cells.blocks[cell / nm::kMaxPoints];
    const std::size_t k = cell % nm::kMaxPoints;
    if (!m.mask[cell]) {
      m.intensity[cell] = block.intensity[k];
      m.error[cell] = block.error[k];
    }
    if (plan.instrument) {
      // The pinhole terms of the Q resolution in each direction, with the cell as the width.
      const RegroupingPlan& rg = plan.regrouping;
      const double cm = pitch;
      m.qx_dev[cell] = static_cast<float>(
          sigma_q(*plan.instrument, rg.wavelength, rg.distance, cm, std::fabs(m.qx[cell])));
      m.qy_dev[cell] = static_cast<float>(
          sigma_q(*plan.instrument, rg.wavelength, rg.distance, cm, std::fabs(m.qy[cell])));
    }
  }
  return m;
}

}  // namespace sans::companion
