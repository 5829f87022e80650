// The reduction of one plan: the runs read once, rondelb's ring map computed once (and once per
// wedge), the categories that every sample shares normalised once, then each sample.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <numbers>

#include "sans/companion/beam_centre.h"
#include "sans/companion/cli.h"
#include "sans/companion/files.h"
#include "sans/companion/reduce.h"
#include "sans/formats/raw_file.h"
#include "sans/formats/spectrum_file.h"
#include "sans/platform/errors.h"
#include "sans/runtime/basic/basic_format.h"
#include "sans/runtime/fortran/number_entry.h"

namespace nm = sans::normalisation;
namespace iso = sans::isotropic;
namespace basic = sans::runtime::basic;
namespace fs = std::filesystem;

namespace sans::companion {

namespace {

// Carries a plan from its raw runs to normalised samples. load_inputs reads the runs and the mask;
// prepare then settles the beam centre, the parameter record, the ring maps and the unusable
// cells. With these a run becomes one spectrum by rings or several blocks of single cells.
// shared_categories and normalise_sample take such spectra through the function they are given,
// and the shared categories must exist before a sample is normalised against them. Input that
// cannot be used is refused with the name of the file or run concerned.
[[noreturn]] void refuse(std::string_view name, const std::string& reason) {
  throw Refused(std::string(name) + ": " + reason);
}

InputFile input_file(const Plan& plan, const std::string& name, std::string& bytes) {
  InputFile file;
  file.name = name;
  // The path is made absolute and its dot parts are folded by text alone, without looking at links
  // on the disk.
  file.path = fs::absolute(plan_path(plan, name)).lexically_normal();
  bytes = read_input(file.path.string());
  file.sha256 = sha256_hex(bytes);
  return file;
}

// Header characters first ... last (from 1) of a run.
std::string header_chars(const DetectorImage& image, std::size_t first, std::size_t last) {
  std::string text = image.header;
  // Padding with blanks keeps substr from throwing on a short header: one of 20 characters asked
  // for 31 to 38 gives eight blanks.
  text.resize(std::max<std::size_t>(text.size(), last), ' ');
  return text.substr(first - 1, last - first + 1);
}

// A text of blanks alone becomes empty.
std::string skip_leading_blanks(std::string text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

formats::RawHeader raw_header(const DetectorImage& image) {
  formats::RawHeader header;
  // Copies as far as the shorter of the two lengths; characters beyond a short header keep what
  // RawHeader starts with.
  for (std::size_t i = 0; i < formats::kRawHeaderChars && i < image.header.size(); ++i) {
    header.chars[i] = image.header[i];
  }
  return header;
}

// The monitor value rondelb divides by, and the monitor and time corrix reads from the
// spectrum header (header items 3 and 4: characters 31 ... 38 and 25 ... 30 of the run).
struct RunNumbers {
  float monitor_value = 0;
  double monitor = 0, time = 0;
};

// Reads the monitor field in two ways: as an integer count, scaled with the prefactor to give the
// divisor of the intensities, and as a BASIC number for the category sums. Both readings and the
// counting time must succeed, or the run is refused.
RunNumbers run_numbers(const Prepared& prepared, const RawRun& run) {
  RunNumbers out;
  const std::optional<std::int32_t> count = formats::monitor_count(raw_header(run.image));
  if (!count) {
    refuse(run.file.name, "the monitor field of its header (characters 31 to 38, \"" +
                              header_chars(run.image, 31, 38) + "\") is not a number");
  }
  out.monitor_value = iso::monitor_value(*count, iso::param(prepared.parameters, iso::kPrefactor));
  const std::optional<double> monitor = basic::parse_number(header_chars(run.image, 31, 38));
  const std::optional<double> time = basic::parse_number(header_chars(run.image, 25, 30));
  if (!monitor || !time) {
    refuse(run.file.name, "its header's monitor or counting time is not a number");
  }
  out.monitor = *monitor;
  out.time = *time;
  return out;
}

// The header items corrix keeps from a spectrum file written for `run`.
nm::SampleHeader sample_header(const Prepared& prepared, const RawRun& run) {
  nm::SampleHeader h;
  h.title = skip_leading_blanks(header_chars(run.image, 7, 17));
  const auto& p = prepared.parameters;
  h.prefactor = basic::number_text(iso::param(p, iso::kPrefactor));
  h.distance = basic::number_text(iso::param(p, iso::kDistance));
  h.wavelength = basic::number_text(iso::param(p, iso::kWavelength));
  h.x0 = basic::number_text(iso::param(p, iso::kX0));
  h.y0 = basic::number_text(iso::param(p, iso::kY0));
  h.ring_width = basic::number_text(iso::param(p, iso::kRingWidth));
  return h;
}

// Counts too large for 16 bits stop at 65535 instead of wrapping: 70000 becomes 65535, where a
// bare cast would give 4464. cell_blocks applies the same limit, so the 1D and 2D paths agree.
std::vector<std::uint16_t> counts16(const DetectorImage& image) {
  std::vector<std::uint16_t> out(image.counts.size());
  std::transform(image.counts.begin(), image.counts.end(), out.begin(),
                 [](std::uint32_t c) { return static_cast<std::uint16_t>(std::min(c, 65535u)); });
  return out;
}

// Shared by all calls in the process and atomic, so that runs regrouped at the same time draw
// different numbers.
std::atomic<int> through_file_run{0};

}  // namespace

// Returns the run already held under this name, or reads and keeps it. The key is the name as the
// plan writes it, so two spellings of one path count as two runs. The reference points to the run
// held by inputs.runs and is good only as long as that entry lives.
const RawRun& load_run(const Plan& plan, Inputs& inputs, const std::string& name) {
  if (auto it = inputs.runs.find(name); it != inputs.runs.end()) return *it->second;
  auto run = std::make_shared<RawRun>();
  std::string bytes;
  run->file = input_file(plan, name, bytes);
  run->image = read_detector_image(run->file.path.string());
  // The first run read sets the size for the whole reduction. A later run of another size is
  // refused before it is stored.
  if (inputs.n == 0) inputs.n = run->image.n;
  if (run->image.n != inputs.n) {
    refuse(name, "a run of " + std::to_string(run->image.n) + " x " +
                     std::to_string(run->image.n) + " cells among runs of " +
                     std::to_string(inputs.n) + " x " + std::to_string(inputs.n));
  }
  return *inputs.runs.emplace(name, std::move(run)).first->second;
}

Inputs load_inputs(const Plan& plan, const std::vector<const SamplePlan*>& samples) {
  Inputs inputs;
  const NormalisationPlan& n = plan.normalisation;
  for (const auto* list : {&n.cadmium, &n.water.runs, &n.empty_cell.runs, &n.background.runs}) {
    for (const std::string& run : *list) load_run(plan, inputs, run);
  }
  for (const SamplePlan* sample : samples) {
    for (const std::string& run : sample->runs) load_run(plan, inputs, run);
  }
  // The mask comes last because it is read for the cell count that the runs have set.
  load_mask(plan, inputs);
  return inputs;
}

void load_mask(const Plan& plan, Inputs& inputs) {
  // A second call does nothing once a mask is held.
  if (plan.regrouping.mask.empty() || inputs.mask) return;
  std::string bytes;
  inputs.mask = input_file(plan, plan.regrouping.mask, bytes);
  // With no run loaded yet the size is fixed at 128 here, and load_run then refuses runs of any
  // other size.
  if (inputs.n == 0) inputs.n = 128;
  inputs.bad = read_cell_mask(inputs.mask->path.string(), inputs.n);
}

// The wedge is two-sided: the opposite sector counts as well. With phi 30 and width 20 it takes
// directions from 20 to 40 degrees and from 200 to 220, edges included.
bool in_wedge(const WedgePlan& wedge, double x0, double y0, double x_cm, double y_cm) {
  const double dx = x_cm - x0, dy = y_cm - y0;
  // The centre has no direction, so it belongs to every wedge.
  if (dx == 0 && dy == 0) return true;
  const double phi = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
  // The distance between two angles the short way round: 350 and 10 differ by 340, which gives 20.
  // This also lets atan2's range of -180 to 180 meet wedge angles above 180.
  auto off = [](double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
  };
  const double half = wedge.width / 2;
  return off(phi, wedge.phi) <= half || off(phi, wedge.phi + 180.0) <= half;
}

// Builds the engine's map with the bad cells masked, then copies its ring numbers and per-ring
// values into the entries and tables. The engine is kept as well, since regroup_run sums the
// counts with it.
RingMap compute_ring_map(const iso::ParameterRecord& p, const iso::Detector& detector,
                         const std::vector<bool>& bad) {
  const auto cells = static_cast<std::size_t>(detector.cells());
  std::vector<std::uint8_t> mask(cells, 0);
  // Cells that the mask does not reach count as good, so an empty mask leaves the whole detector
  // in use.
  for (std::size_t i = 0; i < cells && i < bad.size(); ++i) mask[i] = bad[i] ? 1 : 0;
  RingMap map;
  map.engine = std::make_shared<const integration::RingMap>(integration::RingMap::build(
      integration::suite_geometry(iso::param(p, iso::kMode), iso::param(p, iso::kX0),
                                  iso::param(p, iso::kY0), iso::param(p, iso::kAngle),
                                  iso::param(p, iso::kRingWidth), iso::param(p, iso::kDistance),
                                  iso::param(p, iso::kWavelength)),
      {}, mask));
  const integration::RingMap& e = *map.engine;
  map.entries.resize(cells);
  for (std::size_t i = 0; i < cells; ++i) map.entries[i] = static_cast<std::int16_t>(e.ring_of(i));
  map.tables.highest = e.highest();
  for (int l = 1; l <= e.highest(); ++l) {
    // Rings count from 1 and the tables from 0, so ring 1 is stored at index 0.
    const auto i = static_cast<std::size_t>(l - 1);
    map.tables.good[i] = static_cast<std::int16_t>(e.good(l));
    map.tables.in_disc[i] = static_cast<std::int16_t>(e.in_disc(l));
    map.tables.mean_q[i] = e.mean_q(l);
    map.tables.radius[i] = e.radius(l);
  }
  return map;
}

// The text std::to_chars gives `value`, shortest, with a capital E as typed numbers have it.
template <typename Number>
std::string typed_text(Number value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text = ec == std::errc() ? std::string(buffer, end) : "0";
  for (char& c : text) {
    if (c == 'e') c = 'E';
  }
  return text;
}

// The value as rondelb takes it when it is typed: its shortest text converted by the number
// entry's own conversion, without a word on any console. A number entry takes 20 characters;
// a longer text is replaced by the single-precision value's own, which the entry holds anyway.
// A text the entry refuses (not a finite number) gives 0, as a refused entry does.
float dialogue_number(double value) {
  std::string text = typed_text(value);
  // A double with 17 digits and an exponent, such as 1.2345678901234567E-05, takes 22 characters.
  // The shortest text of a float needs at most 15, so after this step the text fits.
  if (text.size() > 20) text = typed_text(static_cast<float>(value));
  std::array<char, 21> token;
  token.fill('0');
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 20), token.begin());
  // The comma directly follows the text, so 1.5 is passed as "1.5," and then zeros. A text of 20
  // characters puts it in the last of the 21 places.
  token[std::min<std::size_t>(text.size(), 20)] = ',';
  float converted = 0.0f;
  int status = runtime::fortran::kConverted;
  runtime::fortran::SFENTN(2, token, converted, status);
  return status == runtime::fortran::kConverted ? converted : 0.0f;
}

// Needs the inputs loaded, as the detector size and the mask come from them. It also changes the
// plan: a centre that is found is written back in place of the one there. find_run is used only
// when the centre is to be found from a sample, and must then be among the loaded runs, or at()
// throws.
Prepared prepare(Plan& plan, const Inputs& inputs, const std::string& find_run) {
  Prepared prepared;
  RegroupingPlan& g = plan.regrouping;
  const int n = inputs.n == 0 ? 128 : inputs.n;
  if (g.centre.kind != CentrePlan::Kind::given) {
    const bool direct = g.centre.kind == CentrePlan::Kind::direct;
    const std::string name = direct ? g.centre.direct : find_run;
    if (name.empty()) refuse(plan.file, "centre = \"find\" needs a sample run to look at");
    DetectorImage image =
        direct ? read_detector_image(plan_path(plan, name).string())
               : inputs.runs.at(name)->image;
    try {
      // A direct beam is searched without the mask, a scattering image with it.
      const BeamCentre c = direct ? find_centre(image, {}, CentreMethod::direct)
                                  : find_centre(image, inputs.bad, CentreMethod::scattering);
      // The centre comes in cells and the plan holds it in cm: at a pitch of 0.5 cm, 64.5 cells
      // become 32.25.
      g.centre.x0 = c.x * image.pitch();
      g.centre.y0 = c.y * image.pitch();
    } catch (const NoBeam& e) {
      refuse(name, std::string("no beam centre found: ") + e.what());
    }
  }
  iso::ParameterRecord& p = prepared.parameters;
  p.fill(0.0f);
  // The parameter numbers count from 1 and the array from 0, hence the - 1; iso::param takes the
  // numbers as they are.
  p[iso::kAngle - 1] = dialogue_number(g.tilt);
  p[iso::kX0 - 1] = dialogue_number(g.centre.x0);
  p[iso::kY0 - 1] = dialogue_number(g.centre.y0);
  p[iso::kRingWidth - 1] = dialogue_number(g.ring_width);
  p[iso::kDistance - 1] = dialogue_number(g.distance);
  p[iso::kWavelength - 1] = dialogue_number(g.wavelength);
  p[iso::kPrefactor - 1] = dialogue_number(g.prefactor);
  // Kept at 1 here; the sample's own concentration enters through the factors in normalise_sample.
  p[iso::kConcentration - 1] = 1.0f;
  // The mode selects the detector below, so it must be set before detector_for_mode: 16 for runs
  // of 128 cells a side, 4 for any other size.
  p[iso::kMode - 1] = n == 128 ? 16.0f : 4.0f;
  // The record names no mask even when the plan has one; masked cells reach the ring maps through
  // inputs.bad.
  formats::set_mask_name(p, formats::kNoMask);
  prepared.detector = iso::detector_for_mode(p[iso::kMode - 1]);
  // Checked before any ring map is built, so that parameters which cannot be computed refuse the
  // plan.
  if (const auto fault = iso::parameter_fault(p, prepared.detector)) {
    const bool beyond = *fault == iso::ParameterFault::rings_beyond_largest_angle;
    refuse(plan.file, beyond ? "the regrouping parameters put rings beyond the largest "
                               "scattering angle the detector sees"
                             : "the regrouping parameters cannot be computed (a value out of "
                               "range)");
  }
  prepared.rings = compute_ring_map(p, prepared.detector, inputs.bad);
  const double pitch = prepared.detector.pitch;
  for (const WedgePlan& wedge : g.wedges) {
    // A wedge is treated as a further mask: cells outside it are marked bad, and the same ring map
    // code then serves. The maps keep the order of the plan's wedges.
    std::vector<bool> bad(static_cast<std::size_t>(prepared.detector.cells()));
    for (int cell = 0; cell < prepared.detector.cells(); ++cell) {
      const auto i = static_cast<std::size_t>(cell);
      const double x = (cell % n) * pitch, y = (cell / n) * pitch;
      bad[i] = (!inputs.bad.empty() && inputs.bad[i]) ||
               !in_wedge(wedge, p[iso::kX0 - 1], p[iso::kY0 - 1], x, y);
    }
    prepared.wedges.push_back(compute_ring_map(p, prepared.detector, bad));
  }
  // The cells of the 2D data that are not used: masked, or outside the disc of 36 cm.
  const iso::RingGeometry geometry = iso::ring_geometry(p, prepared.detector);
  // Used by cell_blocks and sample_image.
  prepared.cell_bad.resize(static_cast<std::size_t>(prepared.detector.cells()));
  for (int cell = 0; cell < prepared.detector.cells(); ++cell) {
    const auto i = static_cast<std::size_t>(cell);
    const iso::CellRing c = iso::cell_ring(geometry, cell / n + 1, cell % n + 1);
    prepared.cell_bad[i] = !c.in_disc || (!inputs.bad.empty() && inputs.bad[i]);
  }
  return prepared;
}

// Sums the counts over the rings of the given map, which may be the full one or a wedge's, and
// divides by the monitor value. The ring map must come from the same detector size as the run.
nm::SpectrumFile regroup_run(const Prepared& prepared, const RingMap& rings, const RawRun& run) {
  const RunNumbers numbers = run_numbers(prepared, run);
  const integration::RingSpectrum spectrum = integration::normalise(
      *rings.engine, integration::apply(*rings.engine, counts16(run.image)),
      numbers.monitor_value);
  nm::SpectrumFile file;
  file.header = sample_header(prepared, run);
  file.monitor = numbers.monitor;
  file.time = numbers.time;
  file.concentration = 1;
  // The spectrum ends at the highest ring in use, never beyond kRings; a map without rings gives
  // an empty spectrum.
  file.points = std::clamp(rings.tables.highest, 0, iso::kRings);
  const auto points = static_cast<std::size_t>(file.points);
  file.q.assign(rings.tables.mean_q.begin(), rings.tables.mean_q.begin() + points);
  file.y.assign(spectrum.intensity.begin(), spectrum.intensity.begin() + points);
  file.error.assign(spectrum.error.begin(), spectrum.error.begin() + points);
  return file;
}

nm::SpectrumFile regroup_run_through_file(const Prepared& prepared, const RingMap& rings,
                                          const RawRun& run) {
  // The spectrum is computed directly, then written and read back, so that the result carries the
  // values as the file format holds them. The spectra's drives must be in place and
  // prepared.spectra_drive set beforehand, which prepare does not do.
  const nm::SpectrumFile direct = regroup_run(prepared, rings, run);
  // Each run gets a name of its own on drive C of the spectra's drives, so that the spectrum
  // is written under extension 00 as rondelb writes its first regrouping.
  const int number = 1 + through_file_run.fetch_add(1) % 9999;
  const std::string raw_name = formats::FINAM(number, 'C', "ZI");
  const formats::SpectrumWriteResult written =
      formats::write_run_spectrum(raw_name, direct.points, prepared.parameters, direct.q, direct.y,
                                  direct.error, 'C', raw_header(run.image));
  if (written.status != formats::SpectrumWriteStatus::written) {
    refuse(run.file.name, "its spectrum file could not be written");
  }
  const std::string& spectrum_name = written.spectrum_name;
  const int e = static_cast<int>(written.extension) % 100;
  // The extension is two digits with a leading zero: 7 gives "07".
  const std::string ext = {static_cast<char>('0' + e / 10), static_cast<char>('0' + e % 10)};
  const std::string dos = "C:\\DATA\\" + spectrum_name + "." + ext;
  nm::SpectrumFile file = nm::read_spectrum_file(dos);
  std::error_code ec;
  // The spectrum has already been read, so a failure to remove the file is left in ec and does not
  // stop the reduction.
  fs::remove(prepared.spectra_drive / "C" / "DATA" / (spectrum_name + "." + ext), ec);
  return file;
}

// Treats each cell as a ring of its own, so that the normalisation written for spectra can serve
// the 2D data. Cells go in order into blocks of kMaxPoints, and sample_image relies on that order
// to put them back.
std::vector<nm::SpectrumFile> cell_blocks(const Prepared& prepared, const RawRun& run) {
  const RunNumbers numbers = run_numbers(prepared, run);
  const std::size_t cells = run.image.counts.size();
  // Rounds up so that the remainder gets a block: 10 cells in blocks of 4 give (10 + 3) / 4 = 3.
  std::vector<nm::SpectrumFile> blocks((cells + nm::kMaxPoints - 1) / nm::kMaxPoints);
  const float m = numbers.monitor_value;
  const float g = 1.0f;  // one good cell per point
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    nm::SpectrumFile& f = blocks[b];
    f.header = sample_header(prepared, run);
    f.monitor = numbers.monitor;
    f.time = numbers.time;
    // The last block also counts as full; places past the last cell keep their zeros.
    f.points = nm::kMaxPoints;
    f.q.assign(nm::kMaxPoints, 0.0f);
    f.y.assign(nm::kMaxPoints, 0.0f);
    f.error.assign(nm::kMaxPoints, 0.0f);
    for (std::size_t k = 0; k < nm::kMaxPoints && b * nm::kMaxPoints + k < cells; ++k) {
      const std::size_t cell = b * nm::kMaxPoints + k;
      // Unusable cells keep zero intensity and zero error.
      if (prepared.cell_bad[cell]) continue;
      const std::uint32_t count = std::min(run.image.counts[cell], 65535u);
      const float s = static_cast<float>(count);
      // The counting error is the root of the count, scaled like the intensity: 100 counts with a
      // monitor value of 50 give 2 with error 0.2. A count of zero gets error 0.
      f.error[k] = count > 0 ? std::sqrt(s) / (g * m) : 0.0f;
      f.y[k] = (s / m) / g;
    }
  }
  return blocks;
}

namespace {

// The spectra of every run of a list, computed once per run.
std::vector<std::vector<nm::SpectrumFile>> spectra_of(const std::vector<std::string>& runs,
                                                      const Inputs& inputs,
                                                      const SpectraOf& spectra) {
  std::vector<std::vector<nm::SpectrumFile>> out;
  // Each run must have been loaded before, as at() throws on a name it does not know.
  for (const std::string& run : runs) out.push_back(spectra(*inputs.runs.at(run)));
  return out;
}

// Refills the category with one block of each run, in the order of the list. spectra[r] must
// belong to runs[r] and hold that block.
void add_list(nm::Category& category, const std::vector<std::string>& runs,
              const std::vector<std::vector<nm::SpectrumFile>>& spectra, std::size_t block) {
  category.clear();
  for (std::size_t r = 0; r < runs.size(); ++r) category.add(spectra[r][block], runs[r]);
}

}  // namespace

// Each block is normalised on its own, as if it were a separate spectrum. The spectra are computed
// before the loop, so a run is regrouped once however many blocks there are. blocks must not
// exceed the number of spectra that the function gives for a run.
std::vector<SharedCategories> shared_categories(const Plan& plan, const Inputs& inputs,
                                                const SpectraOf& spectra, std::size_t blocks) {
  const NormalisationPlan& n = plan.normalisation;
  const auto cadmium = spectra_of(n.cadmium, inputs, spectra);
  const auto water = spectra_of(n.water.runs, inputs, spectra);
  const auto empty = spectra_of(n.empty_cell.runs, inputs, spectra);
  const auto background = spectra_of(n.background.runs, inputs, spectra);
  std::vector<SharedCategories> out(blocks);
  for (std::size_t b = 0; b < blocks; ++b) {
    SharedCategories& c = out[b];
    // In corrix's order: the cadmium first, as every other category subtracts it.
    add_list(c.cadmium, n.cadmium, cadmium, b);
    // Without cadmium runs the category stays cleared but is still passed to the other
    // normalisations.
    if (!n.cadmium.empty()) nm::normalise_cadmium(c.cadmium);
    add_list(c.water, n.water.runs, water, b);
    // Missing water needs a call of its own to mark the reference absent; a missing empty cell or
    // background is just left cleared.
    if (n.water.runs.empty()) {
      nm::set_reference_absent(c.water);
    } else {
      nm::normalise(c.water, c.cadmium, static_cast<float>(n.water.transmission));
    }
    add_list(c.empty_cell, n.empty_cell.runs, empty, b);
    if (!n.empty_cell.runs.empty()) {
      nm::normalise(c.empty_cell, c.cadmium, static_cast<float>(n.empty_cell.transmission));
    }
    add_list(c.background, n.background.runs, background, b);
    if (!n.background.runs.empty()) {
      // The background passes its thickness besides its transmission, as the sample does; water
      // and empty cell pass the transmission alone.
      nm::normalise(c.background, c.cadmium, static_cast<float>(n.background.transmission),
                    static_cast<float>(n.background.thickness));
    }
  }
  return out;
}

// Needs a sample with at least one run, and shared categories made with the same number of blocks
// and the same kind of spectra, since block b of the sample is set against shared[b].
SampleResult normalise_sample(const Plan& plan, const SamplePlan& sample, const Inputs& inputs,
                              const std::vector<SharedCategories>& shared,
                              const SpectraOf& spectra, std::size_t blocks) {
  const NormalisationPlan& n = plan.normalisation;
  SampleResult out;
  nm::Factors& f = out.factors;
  f.t_water = static_cast<float>(n.water.transmission);
  f.t_empty = static_cast<float>(n.empty_cell.transmission);
  f.t_background = static_cast<float>(n.background.transmission);
  f.t_sample = static_cast<float>(sample.transmission);
  f.e_background = static_cast<float>(n.background.thickness);
  f.e_sample = static_cast<float>(sample.thickness);
  f.fn = static_cast<float>(n.factor);
  f.fw = static_cast<float>(n.water_factor);
  f.fb = static_cast<float>(n.background_factor);
  f.bi = static_cast<float>(n.incoherent);
  f.concentration = static_cast<float>(sample.concentration);
  const auto runs = spectra_of(sample.runs, inputs, spectra);
  // The last run of the list supplies the header, and below also the q values.
  out.header = runs.back().front().header;
  for (std::size_t b = 0; b < blocks; ++b) {
    nm::Category category;
    add_list(category, sample.runs, runs, b);
    nm::normalise(category, shared[b].cadmium, f.t_sample, f.e_sample);
    // Starts as zeros, so places beyond a shorter spectrum stay 0.
    std::array<float, nm::kMaxPoints> q{};
    const nm::SpectrumFile& last = runs.back()[b];
    std::copy_n(last.q.begin(), std::min<std::size_t>(last.q.size(), q.size()), q.begin());
    out.blocks.push_back(nm::compute_result(shared[b].water, shared[b].empty_cell,
                                            shared[b].background, category, shared[b].cadmium,
                                            q, f));
    // The first block is enough for the monitor and time sums that the result header prints,
    // because cell_blocks gives every block of a run the same monitor and time.
    if (b == 0) out.sample = category;
  }
  return out;
}

}  // namespace sans::companion
