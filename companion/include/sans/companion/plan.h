// The plan of a reduction: the regrouping parameters of rondelb, the Q resolution of the
// instrument, the categories and factors of corrix, the samples and the outputs, read from a
// TOML file (sans-reduce(5)) and, for a batch, from a table of runs.
//
// A plan is a plain value with every default filled in: what `sans reduce` computes depends on
// nothing else. A plan that cannot be used is refused whole, before anything is computed, with
// a message naming the file, the line and the key.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sans/companion/resolution.h"

namespace sans::companion {

// Where the beam centre comes from.
struct CentrePlan {
  enum class Kind {
    given,   // centre = [X0, Y0], cm
    find,    // centre = "find": the symmetry of the first run of the first sample
    direct,  // centre = { direct = "RUN" }: the spot of a direct-beam run
  };
  Kind kind = Kind::given;
  double x0 = 0, y0 = 0;  // cm (given, or once found)
  std::string direct;     // the direct-beam run (Kind::direct)
};

// A sector of the detector around the beam centre, taken with its mirror sector (phi + 180).
// phi is counted from the direction of the rows (increasing column) towards the direction of
// the columns (increasing row), in degrees.
struct WedgePlan {
  double phi = 0;    // degrees, the middle of the wedge
  double width = 0;  // degrees, the whole opening (0 < width <= 180)
};

// rondelb's regrouping parameters.
struct RegroupingPlan {
  CentrePlan centre;
  double tilt = 0;        // ANG0, degrees
  double ring_width = 0;  // DR, cm
  double distance = 0;    // E-D, m
  double wavelength = 0;  // angstrom
  double prefactor = 1;   // PREFACTR
  std::string mask;       // a mask file of tessel; empty for none
  std::vector<WedgePlan> wedges;
};

// One category of corrix other than the cadmium and the sample.
struct CategoryPlan {
  std::vector<std::string> runs;  // empty: the category is absent
  double transmission = 1;
  double thickness = 1;  // mm (the sample background only)
};

struct NormalisationPlan {
  std::vector<std::string> cadmium;
  CategoryPlan water, empty_cell, background;
  double factor = 1;             // FN
  double water_factor = 1;       // FW
  double background_factor = 1;  // FB
  double incoherent = 0;         // BI
};

struct SamplePlan {
  std::string name;  // the outputs are NAME.h5, NAME-2d.h5, ...
  std::vector<std::string> runs;
  double transmission = 1;
  double thickness = 1;  // mm
  double concentration = 1;
  std::string title;   // empty: the title of the last run's header, as corrix takes it
  std::string origin;  // where the sample was given: "plan.toml:31" or "runs.csv row 4"
};

struct OutputPlan {
  std::string directory = "reduced";
  std::vector<std::string> formats = {"nxcansas"};  // nxcansas, xml, csv, suite
  bool two_d = true;
  bool report = true;
};

// The area detector of a plan whose runs are NeXus/HDF5 frames ([detector]); the geometry's
// other values (centre, tilt, ring width, distance, wavelength) are those of [regrouping].
struct DetectorPlan {
  int nx = 0, ny = 0;               // pixels: columns (the fast axis, x), rows (y)
  double pixel_x = 0, pixel_y = 0;  // mm
  std::string data;                 // the frame's dataset in each run file
  std::variant<double, std::string> monitor = 1.0;  // a number, or a dataset
  std::variant<double, std::string> time = 0.0;     // s; a number, or a dataset
  bool solid_angle = false;
  std::optional<double> efficiency_mu_t;
  bool gravity = false;
  double collimation = 0;     // m, for the gravity drop
  std::string mask_file;      // empty: no mask
  std::string mask_dataset;   // the boolean dataset in mask_file
};

// The most runs of one list: corrix sums at most ten spectra per category.
inline constexpr std::size_t kMaxRunsPerList = 10;

struct Plan {
  std::string file;            // the plan file as named
  std::filesystem::path base;  // where relative names start: the plan file's directory
  RegroupingPlan regrouping;
  std::optional<DetectorPlan> detector;  // runs are frames of this detector
  std::optional<Instrument> instrument;
  NormalisationPlan normalisation;
  std::vector<SamplePlan> samples;
  OutputPlan output;
};

// Parses the plan held in `text`; `file` names it in messages and gives the base of relative
// names. Throws Refused: TOML syntax (with its line), an unknown or missing key, a value of the
// wrong type or out of range, a combination corrix cannot take (an empty cell without water).
// Nothing is read but `text`: that the runs exist is checked by check_inputs.
Plan parse_plan(std::string_view file, std::string_view text);
// Reads the plan file (a Linux path or a DOS name) and parses it.
Plan read_plan(std::string_view file);

// One row of a table of runs: the sample it gives, or why it is refused.
struct TableRow {
  int row = 0;  // counted from 1, the header line being row 0
  std::optional<SamplePlan> sample;
  std::string fault;
};
// The rows of a CSV table whose first line names its columns: name, runs (blank-separated)
// and transmission are required; thickness, concentration and title are optional. Throws
// Refused for a table that cannot be read at all (no header, an unknown or missing column).
std::vector<TableRow> parse_run_table(std::string_view file, std::string_view text);

// The Linux path of a name of the plan: a DOS name through SANS_DRIVES, an absolute path as
// it is, a relative one from the plan's directory.
std::filesystem::path plan_path(const Plan& plan, std::string_view name);

// A sample's problem that the plan itself does not show (a run that does not exist or is not
// a raw run, a name that is not a file name); empty when there is none.
std::string sample_fault(const Plan& plan, const SamplePlan& sample);
// The same for the runs and the mask that every sample shares; empty when there is none.
std::string shared_fault(const Plan& plan);

// The plan as used for one sample, as TOML: every key with its value, defaults filled in,
// names as absolute Linux paths, the centre as numbers; reducing it again gives the same
// values. `comments` are written as "# " lines at the top.
std::string plan_toml(const Plan& plan, const SamplePlan& sample,
                      const std::vector<std::string>& comments);

}  // namespace sans::companion
