/*
 * Turns plain arguments from Python into calls on the suite's libraries, and the answers back into
 * plain structs and byte strings. Arguments the caller got wrong raise std::invalid_argument,
 * while files and plans that cannot be used raise co::Refused. An export runs in two steps:
 * export_input reads and recognises the source, then export_spectrum checks the spectrum, builds
 * its model and writes it. A reduction stays in memory: reduce_plan returns models with their
 * provenance, and reduction_bytes formats one of them on demand.
 */
#include "reduction.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>

#include "sans/companion/cli.h"
#include "sans/companion/describe.h"
#include "sans/companion/detector_image.h"
#include "sans/companion/files.h"
#include "sans/companion/local_time.h"
#include "sans/companion/plan.h"
#include "sans/companion/reduce.h"
#include "sans/companion/reduce_frames.h"
#include "sans/formats/frame_file.h"
#include "sans/isotropic/rings.h"
#include "sans/platform/errors.h"
#include "sans/version.h"

namespace sans::python {

namespace iso = sans::isotropic;
namespace co = sans::companion;

namespace {

[[noreturn]] void refuse(std::string_view name, const std::string& reason) {
  throw co::Refused(std::string(name) + ": " + reason);
}

// The text of a console template "(' TEXT')": TEXT, without the leading blank.
std::string template_text(std::string_view templ) {
  // For "(' ABC')" the quotes are at 1 and 6, so the four characters between them, " ABC", become
  // "ABC". With no quote, or a single one, the template comes back whole; a text of blanks only
  // becomes empty, since erasing up to npos removes everything.
  const auto first = templ.find('\'');
  const auto last = templ.rfind('\'');
  if (first == std::string_view::npos || last <= first) return std::string(templ);
  std::string text(templ.substr(first + 1, last - first - 1));
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

}  // namespace

RingSpectrum regroup(int n, std::span<const std::uint16_t> counts, const std::vector<bool>& bad,
                     const RegroupParameters& p, std::int32_t monitor_count) {
  const std::size_t cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  // n is tested as well as the sizes, because only these two sizes have a detector mode below. For
  // n = 128 both arrays need 16384 entries; a mask is exempt only when empty, which means that no
  // cell is masked. The loop over the cells relies on this when it indexes bad.
  if ((n != 64 && n != 128) || counts.size() != cells || (!bad.empty() && bad.size() != cells)) {
    throw std::invalid_argument(
        "regroup: the counts must be 128 x 128 or 64 x 64 cells, and the "
        "mask of the same size");
  }
  // The library numbers its parameters from 1, hence the - 1 on every index. Entries not set here
  // stay zero.
  iso::ParameterRecord record{};
  record[iso::kAngle - 1] = p.tilt;
  record[iso::kX0 - 1] = p.x0;
  record[iso::kY0 - 1] = p.y0;
  record[iso::kRingWidth - 1] = p.ring_width;
  record[iso::kDistance - 1] = p.distance;
  record[iso::kWavelength - 1] = p.wavelength;
  record[iso::kPrefactor - 1] = p.prefactor;
  // Exactly 16 selects the 128 x 128 detector with 0.5 cm cells; any other value, such as 4,
  // selects 64 x 64 with 1.0 cm cells. The detector is derived from this entry, so the record and
  // the geometry cannot disagree.
  record[iso::kMode - 1] = n == 128 ? 16.0f : 4.0f;
  const iso::Detector detector = iso::detector_for_mode(record[iso::kMode - 1]);
  if (const auto fault = iso::parameter_fault(record, detector)) {
    throw std::invalid_argument("regroup: these parameters cannot be regrouped (rondelb: \"" +
                                template_text(iso::fault_template(*fault)) + "\")");
  }
  // The ring map of every cell in detector order, then the sums of the run through it.
  iso::RingMapBuilder builder(iso::ring_geometry(record, detector));
  std::vector<std::int16_t> entries(cells);
  // add_cell is given no cell number, so the calls must follow detector order. A masked cell is
  // added too, flagged as bad: skipping it would shift every later entry against counts.
  for (std::size_t k = 0; k < cells; ++k) entries[k] = builder.add_cell(!bad.empty() && bad[k]);
  const iso::RingTables tables = builder.finish();
  iso::RingSums sums{};
  if (!iso::add_counts(entries, counts, sums)) {
    throw std::logic_error("regroup: a ring above the last one");  // the builder never gives one
  }
  const iso::RunSpectrum spectrum =
      iso::normalise(sums, tables, iso::monitor_value(monitor_count, p.prefactor));

  // Ring r is at index r - 1, so highest = 40 copies indices 0 to 39 into each vector. The clamp
  // keeps the copy within kRings and makes the vectors empty when no ring was reached.
  const auto rings = static_cast<std::size_t>(std::clamp(tables.highest, 0, iso::kRings));
  RingSpectrum out;
  out.q.assign(tables.mean_q.begin(), tables.mean_q.begin() + rings);
  out.i.assign(spectrum.intensity.begin(), spectrum.intensity.begin() + rings);
  out.di.assign(spectrum.error.begin(), spectrum.error.begin() + rings);
  out.good.assign(tables.good.begin(), tables.good.begin() + rings);
  out.sums.assign(sums.begin(), sums.begin() + rings);
  return out;
}

co::BeamCentre find_centre(int n, std::vector<std::uint32_t> counts, const std::vector<bool>& bad,
                           co::CentreMethod method) {
  co::DetectorImage image;
  image.n = n;
  image.counts = std::move(counts);
  // Counts held in memory come without a file header, so blanks stand in for it.
  image.header.assign(127, ' ');
  return co::find_centre(image, bad, method);
}

FrameValues read_frame(const std::string& file, const std::string& data) {
  const std::filesystem::path path = co::input_path(file);
  if (!co::is_frame_file(file)) {
    throw co::Refused(co::shown_name(file) + ": not an HDF5 run file of frames");
  }
  FrameValues out;
  try {
    // The shape is read first because the request must state nx and ny, and the caller knows only
    // the name of the dataset.
    const sans::formats::FrameShape shape = sans::formats::frame_shape(path, data);
    sans::formats::FrameRequest request;
    request.data = data;
    request.nx = shape.nx;
    request.ny = shape.ny;
    sans::formats::Frame frame = sans::formats::read_frame(path, request);
    out.nx = frame.nx;
    out.ny = frame.ny;
    out.values = std::move(frame.counts);
  } catch (const sans::formats::FrameError& e) {
    throw co::Refused(e.what());
  }
  return out;
}

ExportFormat export_format(std::string_view name) {
  // The match is exact and case-sensitive: "CSV" is refused.
  if (name == "nxcansas") return ExportFormat::nxcansas;
  if (name == "xml") return ExportFormat::xml;
  if (name == "csv") return ExportFormat::csv;
  throw std::invalid_argument("export: unknown format \"" + std::string(name) +
                              "\" (nxcansas, xml or csv)");
}

co::Spectrum export_input(const std::string& input) {
  // The file is read once, and the same bytes serve to recognise its kind and to parse it.
  const std::string bytes = co::read_suite_file(input);
  const co::FileKind kind = co::recognise(input, bytes);
  if (kind == co::FileKind::column) {
    refuse(input,
           "a column file of corrix has no header to name its values; export the result file "
           "it was written with (ZInnnn.kk) instead");
  }
  if (kind != co::FileKind::spectrum) {
    refuse(input, "a " + std::string(co::kind_name(kind)) +
                      " file, not a spectrum: only spectra, results and stored files are exported");
  }
  return co::read_spectrum_text(input, bytes);
}

void export_spectrum(const std::string& source, co::Spectrum s, ExportFormat to, bool phi,
                     const co::ExportChoices& choices, const std::filesystem::path& output,
                     bool force) {
  // Contradictory arguments are reported before the spectrum is looked at, and the spectrum is
  // checked before a model is built from it.
  if (phi && to == ExportFormat::xml) {
    throw std::invalid_argument(
        "export: canSAS XML holds I(Q) only; an I(phi) spectrum goes to nxcansas or csv");
  }
  if (phi && choices.instrument) {
    throw std::invalid_argument(
        "export: the instrument gives the resolution of Q, which an I(phi) spectrum has not");
  }
  if (s.points == 0) refuse(source, "a spectrum without points: there is nothing to export");
  if (!phi && s.abscissa() != co::Abscissa::q) {
    const bool stored = s.origin == co::SpectrumOrigin::stored;
    refuse(source, "its x is not Q: " + s.not_q_reason +
                       (stored ? " (grafel stored the points of a representation whose x is not Q)"
                               : " (an I(phi) spectrum of arcuat is exported with phi=True)"));
  }
  if (phi && s.abscissa() == co::Abscissa::q) {
    refuse(source,
           "its x is Q, not an angle (every x lies within 0 ... 4 pi / lambda): phi=True is for "
           "an I(phi) spectrum of arcuat, whose x is the angle of a sector in degrees");
  }
  // The spectrum is moved away here, so every check that reads s has to stand above this line.
  const co::ExportModel m = co::export_model(source, std::move(s), phi, choices);
  // A spectrum can have points and still give no rows, when each error is 0 and masked points are
  // not kept.
  if (m.rows.empty()) {
    refuse(source,
           "no point carries a measurement (every error is 0); keep_masked=True exports them "
           "anyway");
  }
  // The whole output is built in memory first, so a failure while formatting leaves an existing
  // output untouched.
  std::string content;
  switch (to) {
    case ExportFormat::xml:
      content = co::cansas_xml(m);
      break;
    case ExportFormat::csv:
      content = co::csv_text(m);
      break;
    case ExportFormat::nxcansas: {
      // Debian's serial HDF5 library is not thread-safe: one file made at a time, whichever
      // Python thread asks (the GIL is released meanwhile).
      const std::lock_guard<std::mutex> lock(co::hdf5_lock());
      content = co::nxcansas_bytes(m);
      break;
    }
  }
  // force replaces an existing output, never the file being exported.
  std::error_code ec;
  // Compares the files themselves, not the spelling of their paths, so a link to the source is
  // caught too. When the output does not exist yet, the call reports an error through ec and
  // returns false, and the export goes on.
  if (std::filesystem::equivalent(co::input_path(source), output, ec)) {
    refuse(output.string(), "is the input itself; it is never replaced by its export");
  }
  co::write_output(output, content, force);
}

// The steps of `sans reduce` for the samples of the plan itself (no table of runs), with the
// spectra passed in memory, its default.
std::vector<SampleReduction> reduce_plan(const std::string& plan_file) {
  co::Plan plan = co::read_plan(plan_file);
  // Both branches below take the first run of the first sample, which needs a sample to be there.
  if (plan.samples.empty()) {
    throw co::Refused(plan.file + ": no [[sample]] in the plan: nothing to reduce");
  }
  if (plan.detector) {
    // Frames of an area detector: the engine of `sans reduce` on frames, its samples kept here.
    if (const std::string fault = co::shared_fault(plan); !fault.empty()) {
      throw co::Refused(plan.file + ": " + fault);
    }
    co::find_frame_centre(plan, plan.samples.front().runs.front());
    std::vector<SampleReduction> out;
    for (co::FrameSample& s : co::reduce_frames_in_memory(
             plan, 0, "sans_reduction.reduce(\"" + plan.file + "\")")) {
      SampleReduction r;
      r.name = std::move(s.name);
      r.title = std::move(s.title);
      r.model = std::move(s.model);
      // Taken from r.model, since s.model has just been moved from.
      r.points = co::model_points(r.model);
      r.provenance = std::move(s.provenance);
      out.push_back(std::move(r));
    }
    return out;
  }
  if (const std::string fault = co::shared_fault(plan); !fault.empty()) {
    throw co::Refused(plan.file + ": " + fault);
  }
  // All samples are checked before any input is loaded, so a fault in the last one is reported
  // before work is spent on the others.
  for (const co::SamplePlan& sample : plan.samples) {
    if (const std::string fault = co::sample_fault(plan, sample); !fault.empty()) {
      throw co::Refused(sample.origin + ": sample " + sample.name + ": " + fault);
    }
  }
  // These pointers refer into plan.samples, which must not grow or be reassigned while they are in
  // use.
  std::vector<const co::SamplePlan*> samples;
  for (const co::SamplePlan& sample : plan.samples) samples.push_back(&sample);
  const co::Inputs inputs = co::load_inputs(plan, samples);
  const co::Prepared prepared = co::prepare(plan, inputs, plan.samples.front().runs.front());
  // Holds prepared by reference, so prepared must outlive it. Each run yields a single spectrum,
  // wrapped in a vector because the normalisation expects a list.
  const co::SpectraOf spectra = [&prepared](const co::RawRun& run) {
    return std::vector<sans::normalisation::SpectrumFile>{
        co::regroup_run(prepared, prepared.rings, run)};
  };
  std::vector<co::SharedCategories> shared;
  try {
    // Computed once, ahead of the loop, and then used for every sample.
    shared = co::shared_categories(plan, inputs, spectra, 1);
  } catch (const platform::IoError& e) {
    throw co::Refused(plan.file + ": the shared categories cannot be normalised: " + e.what());
  }

  const std::string version = kSuiteVersion;
  std::vector<SampleReduction> out;
  // A copy, because an empty title is filled in from the result below; the plan keeps its own,
  // while the recorded plan text gets the completed sample.
  for (co::SamplePlan sample : plan.samples) {
    const co::SampleResult result = co::normalise_sample(plan, sample, inputs, shared, spectra, 1);
    if (sample.title.empty()) sample.title = result.header.title;
    SampleReduction r;
    r.name = sample.name;
    r.title = sample.title;
    // The same note and provenance as the outputs of `sans reduce`: the same reduction.
    const std::string note = "Reduced by sans reduce (SANS reduction suite " + version + ") from " +
                             plan.file +
                             ": rondelb's isotropic regrouping followed by corrix's "
                             "normalisation.";
    r.model = co::sample_model(plan, sample.name, sample.title, result, result.blocks[0], note);
    r.points = co::model_points(r.model);
    co::Provenance& p = r.provenance;
    p.version = version;
    p.date = co::now_iso();
    p.command = "sans_reduction.reduce(\"" + plan.file + "\")";
    // Keyed by path, so a run named both as water and as background is listed once, at its first
    // place.
    std::set<std::string> seen;
    const co::NormalisationPlan& n = plan.normalisation;
    for (const std::vector<std::string>* list :
         {&n.cadmium, &n.water.runs, &n.empty_cell.runs, &n.background.runs,
          static_cast<const std::vector<std::string>*>(&sample.runs)}) {
      for (const std::string& run : *list) {
        const co::InputFile& f = inputs.runs.at(run)->file;
        if (seen.insert(f.path.string()).second) p.inputs.push_back(f);
      }
    }
    if (inputs.mask && seen.insert(inputs.mask->path.string()).second) {
      p.inputs.push_back(*inputs.mask);
    }
    std::vector<std::string> comments = {
        "The plan as used by sans_reduction.reduce (SANS reduction suite " + version + ") on " +
            p.date + ", every default filled in.",
        "Reducing it again gives the same values. SHA-256 of the inputs:"};
    // Needs p.inputs complete, so the runs and the mask are gathered first.
    for (const co::InputFile& f : p.inputs) comments.push_back(f.sha256 + "  " + f.path.string());
    p.plan_toml = co::plan_toml(plan, sample, comments);
    out.push_back(std::move(r));
  }
  return out;
}

std::string reduction_bytes(const SampleReduction& r, ExportFormat to) {
  switch (to) {
    case ExportFormat::xml:
      return co::cansas_xml(r.model);
    case ExportFormat::csv:
      return co::csv_text(r.model);
    case ExportFormat::nxcansas:
      break;
  }
  // Only this format receives the provenance; XML and CSV are made from the model alone. Standing
  // after the switch, it also gives the function a return on every path.
  return co::nxcansas_1d(r.model, r.provenance);
}

}  // namespace sans::python
