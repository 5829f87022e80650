// The reduction of sans reduce: rondelb's regrouping followed by corrix's normalisation, on
// the suite's own computation modules, for every sample of a plan.
//
// The steps are plain functions over plain data, so that another detector or another
// regrouping engine can take the place of one of them:
//   load_inputs       the runs and the mask, read once, with their checksums
//   prepare           the regrouping parameters as rondelb holds them, the ring map (once per
//                     plan, and once per wedge), the normalised categories every sample shares
//   reduce_sample     one sample: its runs regrouped, normalised against the shared categories
//   (outputs)         reduce_outputs.h
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sans/companion/detector_image.h"
#include "sans/companion/plan.h"
#include "sans/formats/frame_file.h"
#include "sans/integration/ring_map.h"
#include "sans/isotropic/rings.h"
#include "sans/normalisation/computation.h"

namespace sans::companion {

// One input file as read, with the SHA-256 of its bytes.
struct InputFile {
  std::string name;            // as the plan names it
  std::filesystem::path path;  // where it was read
  std::string sha256;          // lower-case hexadecimal
};

struct RawRun {
  InputFile file;
  DetectorImage image;
  std::shared_ptr<const formats::Frame> frame;  // a run of frames ([detector]); image unused
};

// The runs and the mask of a plan, read once. Runs are found by their name in the plan.
struct Inputs {
  std::map<std::string, std::shared_ptr<const RawRun>> runs;
  std::vector<bool> bad;  // one flag per cell: masked (empty without a mask)
  std::optional<InputFile> mask;
  int n = 0;  // cells per side, the same for every run
};

// Reads every run the plan names (the shared ones and those of `samples`), then the mask.
// Throws Refused naming the file that cannot be read or whose detector size differs.
Inputs load_inputs(const Plan& plan, const std::vector<const SamplePlan*>& samples);
// Reads the mask for the detector size of the runs read so far (when not read yet).
void load_mask(const Plan& plan, Inputs& inputs);
// Reads one run into `inputs` (when not there yet); Refused as above.
const RawRun& load_run(const Plan& plan, Inputs& inputs, const std::string& name);

// The ring map of one parameter set and cell selection, in detector order, with its tables,
// and the integration engine's matrix that gives them and sums the runs.
struct RingMap {
  std::vector<std::int16_t> entries;  // ring number per cell, 0 for a cell of no ring
  isotropic::RingTables tables;
  std::shared_ptr<const integration::RingMap> engine;
};

// Cells that a wedge keeps: phi from the beam centre within width/2 of the wedge's phi or of
// phi + 180 degrees. `x0`, `y0` in cm.
bool in_wedge(const WedgePlan& wedge, double x0, double y0, double x_cm, double y_cm);

// The ring map of the parameter record over the cells not flagged in `bad` (which may be
// empty), as rondelb computes it: by the integration engine on the suite's geometry, whose ring
// map, tables and spectra are rondelb's to the bit.
RingMap compute_ring_map(const isotropic::ParameterRecord& p, const isotropic::Detector& detector,
                         const std::vector<bool>& bad);

// What every sample of a plan shares.
struct Prepared {
  isotropic::ParameterRecord parameters{};  // rondelb's parameter record
  isotropic::Detector detector;
  RingMap rings;                 // the full detector
  std::vector<RingMap> wedges;   // one per wedge of the plan
  std::vector<bool> cell_bad;    // masked, or outside the disc of 36 cm: not used
  bool through_files = false;
  std::filesystem::path spectra_drive;  // with through_files: where the spectra are written
};

// The regrouping parameters as rondelb reads them from its dialogue: each number converted as
// its number entry converts the shortest text of the plan's value.
float dialogue_number(double value);

// Finds the centre (when the plan asks for it), checks the parameters as rondelb does, and
// computes the ring maps. A centre "find" is found on the run `find_run`; `plan` receives the
// centre found. Throws Refused.
Prepared prepare(Plan& plan, const Inputs& inputs, const std::string& find_run);

// The corrix categories that every sample of a plan shares, normalised; for the full
// detector, for each wedge, and for the detector cells (2D, in blocks of 256 cells).
struct SharedCategories {
  normalisation::Category cadmium, water, empty_cell, background;
};

// One run regrouped in rings, as rondelb's spectrum file holds it (without the rounding of
// its text when not through files): corrix's view of the file.
normalisation::SpectrumFile regroup_run(const Prepared& prepared, const RingMap& rings,
                                        const RawRun& run);

// The same through the suite's files: the spectrum written by the suite's spectrum writer
// into prepared.spectra_drive and read back by corrix's reader. Only between
// begin_through_files and end_through_files.
normalisation::SpectrumFile regroup_run_through_file(const Prepared& prepared,
                                                     const RingMap& rings, const RawRun& run);

// The spectra of the cells of one run, in blocks of 256 cells (detector order), each as corrix
// sees a spectrum file: intensity per monitor of the cell and its Poisson error.
std::vector<normalisation::SpectrumFile> cell_blocks(const Prepared& prepared, const RawRun& run);

// Normalises the categories that every sample shares, as corrix does before its samples.
// `spectra(run)` gives the spectra of one run (one, or one per block of cells); block b of
// every category is normalised on its own.
using SpectraOf = std::function<std::vector<normalisation::SpectrumFile>(const RawRun&)>;
std::vector<SharedCategories> shared_categories(const Plan& plan, const Inputs& inputs,
                                                const SpectraOf& spectra, std::size_t blocks);

// The result of one sample in one layout: corrix's Result (blocks of 256 cells for the 2D
// data), with what the outputs show.
struct SampleResult {
  std::vector<normalisation::Result> blocks;
  normalisation::SampleHeader header;  // from the last sample run, as corrix keeps it
  normalisation::Category sample;      // its list and sums (the first block's)
  normalisation::Factors factors;
};

SampleResult normalise_sample(const Plan& plan, const SamplePlan& sample, const Inputs& inputs,
                              const std::vector<SharedCategories>& shared,
                              const SpectraOf& spectra, std::size_t blocks);

// Tells what became of each sample of a reduction: a failure on standard error, naming the
// sample's origin and name, or (unless `quiet`) the files written, on standard output. Returns
// the exit status: kExitRefused when any sample failed.
int report_samples(const std::vector<const SamplePlan*>& samples,
                   const std::vector<std::string>& failures,
                   const std::vector<std::vector<std::filesystem::path>>& written, bool quiet);

// The SHA-256 of bytes, in lower-case hexadecimal.
std::string sha256_hex(std::string_view bytes);
// The SHA-256 of an input read piece by piece (Refused as read_input is, for a file larger than
// `largest`).
std::string sha256_of_input(std::string_view name, std::uintmax_t largest);

}  // namespace sans::companion
