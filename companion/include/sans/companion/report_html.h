// The report of one reduced sample: a single self-contained HTML page (no file or network
// fetched, figures as inline SVG) with the detector image, I(Q), the Guinier plot and fit, the
// parameters and transmissions, and the inputs with their checksums.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sans/companion/detector_image.h"
#include "sans/companion/export_formats.h"
#include "sans/companion/guinier.h"
#include "sans/companion/plan.h"
#include "sans/companion/reduce.h"
#include "sans/companion/reduce_outputs.h"

namespace sans::companion {

struct ReportInput {
  std::string name, title;
  const Plan* plan = nullptr;
  const SamplePlan* sample = nullptr;
  const DetectorImage* image = nullptr;  // the first run of the sample
  const std::vector<bool>* bad = nullptr;
  double x0 = 0, y0 = 0;             // the beam centre, cm
  std::vector<double> ring_radii;    // circles drawn on the image, cm
  const ExportModel* model = nullptr;  // the I(Q) written to NAME.h5
  ModelPoints points;                  // its points
  GuinierFit guinier;
  std::vector<InputFile> inputs;
  std::vector<std::string> outputs;  // the files written beside the report
  std::string version, date;
};

// The page. Figures are drawn with cairo as SVG and placed inline.
std::string report_html(const ReportInput& input);

// The text of a number as the report shows it (and as a test reads it back): the shortest text
// that reads back as the same float.
std::string report_number(double value);

}  // namespace sans::companion
