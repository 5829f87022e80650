// sans reduce on frames: the runs read once (on the pool's threads, while the ring map of the
// detector is computed once), each run's rings as corrix's spectra in blocks of 256 points,
// corrix's normalisation of the categories and of each sample, and the outputs of the 1D
// reduction.
#include "sans/companion/reduce_frames.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "sans/companion/beam_centre.h"
#include "sans/companion/cli.h"
#include "sans/companion/detector_image.h"
#include "sans/companion/export_formats.h"
#include "sans/companion/files.h"
#include "sans/companion/local_time.h"
#include "sans/companion/measured_points.h"
#include "sans/companion/reduce.h"
#include "sans/companion/reduce_outputs.h"
#include "sans/runtime/basic/basic_format.h"
#include "sans/version.h"

namespace fs = std::filesystem;
namespace nm = sans::normalisation;
namespace si = sans::integration;
namespace basic = sans::runtime::basic;

namespace sans::companion {

formats::FrameRequest frame_request(const DetectorPlan& d) {
  formats::FrameRequest r;
  r.data = d.data;
  r.monitor = d.monitor;
  r.time = d.time;
  r.nx = d.nx;
  r.ny = d.ny;
  return r;
}

si::Geometry frame_geometry(const Plan& plan) {
  const DetectorPlan& d = *plan.detector;
  const RegroupingPlan& g = plan.regrouping;
  si::Geometry geometry;
  geometry.nx = d.nx;
  geometry.ny = d.ny;
  geometry.pixel_x = d.pixel_x;
  geometry.pixel_y = d.pixel_y;
  geometry.centre_x = g.centre.x0;
  geometry.centre_y = g.centre.y0;
  geometry.tilt = g.tilt;
  geometry.ring_width = g.ring_width;
  geometry.distance = g.distance;
  geometry.wavelength = g.wavelength;
  geometry.rings = 65535;  // every ring up to the detector's edge
  return geometry;
}

si::Corrections frame_corrections(const Plan& plan) {
  const DetectorPlan& d = *plan.detector;
  si::Corrections c;
  c.solid_angle = d.solid_angle;
  c.efficiency_mu_t = d.efficiency_mu_t;
  c.gravity = d.gravity;
  c.collimation = d.collimation;
  return c;
}

void find_frame_centre(Plan& plan, const std::string& find_run) {
  CentrePlan& centre = plan.regrouping.centre;
  if (centre.kind == CentrePlan::Kind::given) return;
  const DetectorPlan& d = *plan.detector;
  const bool direct = centre.kind == CentrePlan::Kind::direct;
  const std::string name = direct ? centre.direct : find_run;
  if (name.empty()) throw Refused(plan.file + ": centre = \"find\" needs a sample run to look at");
  RunChoice choice{plan_path(plan, name).string(), d.data, d.pixel_x, d.pixel_y, {}};
  if (!direct && !d.mask_file.empty()) {
    choice.mask = plan_path(plan, d.mask_file).string() + ":" + d.mask_dataset;
  }
  const LoadedRun run = load_run(choice);
  try {
    const BeamCentre c = find_centre(run.image, run.bad,
                                     direct ? CentreMethod::direct : CentreMethod::scattering);
    centre.x0 = c.x * run.image.pitch_x();
    centre.y0 = c.y * run.image.pitch_y();
  } catch (const NoBeam& e) {
    throw Refused(name + ": no beam centre found: " + e.what());
  }
}

namespace {

// The run files of area detectors are not held by the suite's limit on its own files: a frame
// file is hashed piece by piece, of any size.
constexpr std::uintmax_t kLargestRunFile = std::uintmax_t{1} << 50;

InputFile input_file(const Plan& plan, const std::string& name) {
  InputFile file;
  file.name = name;
  file.path = fs::absolute(plan_path(plan, name)).lexically_normal();
  file.sha256 = sha256_of_input(file.path.string(), kLargestRunFile);
  return file;
}

// The threads of a reduction when none are asked: the cores this process may run on (its CPU
// affinity), less those the rest of the machine keeps busy (the load average of the last
// minute), but at least half of them (and 2). The work is computation, reading and writing:
// threads beyond the idle cores mostly wait for each other, and every frame in progress holds
// its own memory; half the cores still take a fair share of a busy machine.
unsigned idle_cores() {
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    cores = std::max(1, CPU_COUNT(&set));
  }
  double load = 0;
  if (getloadavg(&load, 1) != 1 || !(load >= 0)) load = 0;
  const double idle = static_cast<double>(cores) - load;
  const unsigned floor = std::max(2u, (cores + 1) / 2);
  return std::clamp(static_cast<unsigned>(idle > 0 ? std::lround(idle) : 0), floor,
                    std::max(floor, cores));
}

// Runs `work(i)` for i = 0 ... n - 1 on up to `threads` threads.
template <typename Work>
void on_threads(std::size_t n, unsigned threads, Work work) {
  std::atomic<std::size_t> next{0};
  auto loop = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < n;) work(i);
  };
  std::vector<std::jthread> pool;
  for (unsigned t = 1; t < std::min<std::size_t>(threads, n); ++t) pool.emplace_back(loop);
  loop();
}

// The header items corrix keeps from a run's spectrum: the title is the run file's name.
nm::SampleHeader frame_header(const Plan& plan, const InputFile& file) {
  nm::SampleHeader h;
  h.title = file.path.stem().string().substr(0, 11);
  const RegroupingPlan& g = plan.regrouping;
  h.prefactor = basic::number_text(static_cast<float>(g.prefactor));
  h.distance = basic::number_text(static_cast<float>(g.distance));
  h.wavelength = basic::number_text(static_cast<float>(g.wavelength));
  h.x0 = basic::number_text(static_cast<float>(g.centre.x0));
  h.y0 = basic::number_text(static_cast<float>(g.centre.y0));
  h.ring_width = basic::number_text(static_cast<float>(g.ring_width));
  return h;
}


}  // namespace

namespace {

// What becomes of sample `i` once reduced (on a worker thread); a throw fails the sample.
using FrameSink = std::function<void(std::size_t i, FrameSample&& sample)>;

// Reduces the samples on `threads` threads, hands each reduced sample to `sink`, and returns
// the failure of each job (empty for a sample reduced and handed over). Throws Refused when
// what the samples share cannot be had.
std::vector<std::string> reduce_frame_samples(const Plan& plan, std::vector<FrameJob>& jobs,
                                              bool quiet, unsigned threads,
                                              const std::string& command, const FrameSink& sink) {
  const DetectorPlan& d = *plan.detector;
  const unsigned pool = threads == 0 ? idle_cores() : threads;

  const NormalisationPlan& n = plan.normalisation;
  const formats::FrameRequest request = frame_request(d);
  // A run read by `reader`; `frame` is left holding the frame, whose memory the reader takes back
  // once the run is let go.
  auto load = [&](formats::FrameReader& reader, const std::string& name,
                  std::shared_ptr<formats::Frame>& frame) {
    auto run = std::make_shared<RawRun>();
    run->file = input_file(plan, name);
    frame = std::make_shared<formats::Frame>(reader.read(run->file.path, request));
    run->frame = frame;
    return std::shared_ptr<const RawRun>(std::move(run));
  };
  // The runs every sample shares: read once, at once, before the shared categories.
  std::vector<std::string> names;
  for (const auto* list : {&n.cadmium, &n.water.runs, &n.empty_cell.runs, &n.background.runs}) {
    for (const std::string& run : *list) {
      if (std::find(names.begin(), names.end(), run) == names.end()) names.push_back(run);
    }
  }

  // What the samples share (the shared runs, the mask, the ring map, the shared categories) is
  // made on this thread while the workers read the samples' own runs; each sample waits for it
  // before it is normalised, and nothing is written when it cannot be had.
  Inputs inputs;
  si::RingMap map;
  std::size_t rings = 0, blocks = 0;
  std::vector<SharedCategories> shared;
  std::string note;
  enum class State { pending, ready, refused };
  State state = State::pending;
  std::mutex state_lock;
  std::condition_variable state_changed;
  auto settle = [&](State s) {
    {
      std::lock_guard<std::mutex> guard(state_lock);
      state = s;
    }
    state_changed.notify_all();
  };
  auto wait_ready = [&] {
    std::unique_lock<std::mutex> guard(state_lock);
    state_changed.wait(guard, [&] { return state != State::pending; });
    return state == State::ready;
  };

  // The rings of a run as corrix's spectra, 256 rings a block.
  const auto points = static_cast<std::size_t>(nm::kMaxPoints);
  const SpectraOf spectra = [&](const RawRun& run) {
    const formats::Frame& frame = *run.frame;
    float monitor = static_cast<float>(frame.monitor * plan.regrouping.prefactor);
    if (monitor == 0.0f) monitor = 1.0E-4f;
    const si::RingSpectrum s = si::normalise(map, si::apply(map, frame.counts, 1), monitor);
    std::vector<nm::SpectrumFile> out(blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
      nm::SpectrumFile& f = out[b];
      f.header = frame_header(plan, run.file);
      f.monitor = frame.monitor;
      f.time = frame.time;
      f.concentration = 1;
      const std::size_t first = b * points, count = std::min(points, rings - first);
      f.points = static_cast<int>(count);
      f.q.assign(s.q.begin() + static_cast<long>(first),
                 s.q.begin() + static_cast<long>(first + count));
      f.y.assign(s.intensity.begin() + static_cast<long>(first),
                 s.intensity.begin() + static_cast<long>(first + count));
      f.error.assign(s.error.begin() + static_cast<long>(first),
                     s.error.begin() + static_cast<long>(first + count));
    }
    return out;
  };

  std::vector<std::string> failures(jobs.size());
  std::mutex report;
  std::atomic<std::size_t> next{0}, done{0};
  // One worker: the samples taken one after the other, each sample's own runs read at once (the
  // frames in the memory of the last sample's), the outputs written once the shared part is
  // ready.
  auto work = [&] {
    formats::FrameReader reader;
    std::vector<std::shared_ptr<formats::Frame>> frames;
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      FrameJob& job = jobs[i];
      Inputs own;
      // The sample's runs let go, their frames' memory back to the reader.
      auto let_go = [&] {
        own = Inputs{};
        for (std::shared_ptr<formats::Frame>& frame : frames) {
          if (frame.use_count() == 1) reader.recycle(std::move(*frame));
        }
        frames.clear();
      };
      if (!job.fault.empty()) {
        failures[i] = job.fault;
      } else {
        try {
          for (const std::string& run : job.sample.runs) {
            if (std::find(names.begin(), names.end(), run) != names.end() ||
                own.runs.contains(run)) {
              continue;
            }
            frames.emplace_back();
            own.runs.emplace(run, load(reader, run, frames.back()));
          }
        } catch (const std::exception& e) {
          failures[i] = e.what();
        }
      }
      if (!wait_ready()) return;
      if (failures[i].empty()) {
        try {
          SamplePlan sample = job.sample;
          for (const auto& [name, run] : inputs.runs) own.runs.emplace(name, run);
          own.mask = inputs.mask;
          const SampleResult result = normalise_sample(plan, sample, own, shared, spectra, blocks);
          if (sample.title.empty()) sample.title = result.header.title;
          // The inputs as named in the provenance; the sample's frames are let go before the
          // outputs are written.
          std::vector<InputFile> input_files;
          std::set<std::string> inputs_seen;
          const std::vector<std::string>* lists[] = {&n.cadmium, &n.water.runs, &n.empty_cell.runs,
                                                     &n.background.runs, &sample.runs};
          for (const std::vector<std::string>* list : lists) {
            for (const std::string& run : *list) {
              const InputFile& f = own.runs.at(run)->file;
              if (inputs_seen.insert(f.path.string()).second) input_files.push_back(f);
            }
          }
          if (inputs.mask) input_files.push_back(*inputs.mask);
          let_go();
          // The measured points of the blocks, one after the other, in one model.
          ExportModel model =
              sample_model(plan, sample.name, sample.title, result, result.blocks[0], "");
          std::vector<float> x, y, error;
          std::vector<double> qdev;
          for (std::size_t b = 0; b < blocks; ++b) {
            const ExportModel part =
                b == 0 ? model
                       : sample_model(plan, sample.name, sample.title, result, result.blocks[b], "");
            for (std::size_t r = 0; r < part.rows.size(); ++r) {
              const std::size_t k = part.rows[r];
              x.push_back(part.spectrum.x[k]);
              y.push_back(part.spectrum.y[k]);
              error.push_back(part.spectrum.error[k]);
              if (!part.qdev.empty()) qdev.push_back(part.qdev[r]);
            }
          }
          const std::size_t kept = x.size();
          model.spectrum.x = std::move(x);
          model.spectrum.y = std::move(y);
          model.spectrum.error = std::move(error);
          model.spectrum.points = static_cast<int>(kept);
          model.spectrum.items[12] = std::to_string(kept);
          model.qdev = std::move(qdev);
          model.rows.resize(kept);
          for (std::size_t k = 0; k < kept; ++k) model.rows[k] = k;
          model.measured.assign(kept, true);
          model.left_out = rings - kept;
          model.note = note + left_out_note(rings - kept);

          Provenance provenance;
          provenance.version = kSuiteVersion;
          provenance.date = now_iso();
          provenance.command = command;
          provenance.inputs = std::move(input_files);
          std::vector<std::string> comments = {
              "The plan as used by sans reduce (SANS reduction suite " +
                  std::string(kSuiteVersion) + ") on " + provenance.date +
                  ", every default filled in.",
              "Reducing it again gives the same values. SHA-256 of the inputs:"};
          for (const InputFile& f : provenance.inputs) {
            comments.push_back(f.sha256 + "  " + f.path.string());
          }
          provenance.plan_toml = plan_toml(plan, sample, comments);
          sink(i, FrameSample{sample.name, sample.title, std::move(model), std::move(provenance)});
        } catch (const std::exception& e) {
          failures[i] = e.what();
        }
      }
      let_go();
      const std::size_t count = done.fetch_add(1) + 1;
      if (!quiet) {
        std::lock_guard<std::mutex> guard(report);
        std::cerr << "sans reduce: " << count << "/" << jobs.size() << " "
                  << (job.sample.name.empty() ? job.sample.origin : job.sample.name)
                  << (failures[i].empty() ? " done" : " FAILED") << "\n";
      }
    }
  };
  {
    std::vector<std::jthread> workers;
    try {
      std::vector<std::shared_ptr<const RawRun>> loaded(names.size());
      std::vector<std::string> load_faults(names.size());
      on_threads(names.size(), pool, [&](std::size_t i) {
        try {
          formats::FrameReader reader;
          std::shared_ptr<formats::Frame> frame;
          loaded[i] = load(reader, names[i], frame);
        } catch (const std::exception& e) {
          load_faults[i] = e.what();
        }
      });
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (!load_faults[i].empty()) throw Refused(plan.file + ": " + load_faults[i]);
        inputs.runs.emplace(names[i], loaded[i]);
      }
      std::vector<std::uint8_t> mask;
      if (!d.mask_file.empty()) {
        inputs.mask = input_file(plan, d.mask_file);
        try {
          mask = formats::read_mask_dataset(inputs.mask->path, d.mask_dataset, d.nx, d.ny);
        } catch (const formats::FrameError& e) {
          throw Refused(plan.file + ": mask " + e.what());
        }
      }

      // The samples' runs read from here on, while the ring map is computed, once.
      const std::size_t started = std::min<std::size_t>(pool, jobs.size());
      for (std::size_t t = 1; t < started; ++t) workers.emplace_back(work);
      try {
        map = si::RingMap::build(frame_geometry(plan), frame_corrections(plan), mask,
                                 static_cast<int>(pool));
      } catch (const si::GeometryError& e) {
        throw Refused(plan.file + ": [regrouping] / [detector]: " + e.what());
      }
      if (map.highest() == 0) throw Refused(plan.file + ": no pixel of the detector lies in a ring");
      rings = static_cast<std::size_t>(map.highest());
      blocks = (rings + points - 1) / points;
      try {
        shared = shared_categories(plan, inputs, spectra, blocks);
      } catch (const std::exception& e) {
        throw Refused(plan.file + ": the shared categories cannot be normalised: " + e.what());
      }

      for (const FrameJob& job : jobs) {
        if (job.plan.empty()) continue;  // kept in memory
        std::error_code ec;
        fs::create_directories(job.plan.parent_path(), ec);
        if (ec) {
          throw Refused(job.plan.parent_path().string() + ": cannot make the output directory (" +
                        ec.message() + ")");
        }
      }
      note = "Reduced by sans reduce (SANS reduction suite " + std::string(kSuiteVersion) +
             ") from " + plan.file + ": the frames of a " + std::to_string(d.nx) + " x " +
             std::to_string(d.ny) + " detector integrated into rings of constant Q width" +
             (d.solid_angle ? ", corrected for the solid angle" : "") +
             (d.efficiency_mu_t ? ", for the detector efficiency" : "") +
             (d.gravity ? ", for gravity" : "") + ", followed by corrix's normalisation.";
    } catch (...) {
      settle(State::refused);
      throw;
    }
    settle(State::ready);
    work();
  }
  return failures;
}

}  // namespace

int reduce_frames(const Plan& plan, std::vector<FrameJob>& jobs, bool force, bool quiet,
                  unsigned threads, const std::string& command) {
  std::vector<std::vector<fs::path>> written(jobs.size());
  const FrameSink write_files = [&](std::size_t i, FrameSample&& s) {
    const FrameJob& job = jobs[i];
    auto write = [&](const fs::path& path, const std::string& bytes) {
      if (path.empty()) return;
      write_output(path, bytes, force);
      written[i].push_back(path);
    };
    write(job.nxcansas, nxcansas_1d(s.model, s.provenance));
    if (!job.xml.empty()) write(job.xml, cansas_xml(s.model));
    if (!job.csv.empty()) write(job.csv, csv_text(s.model));
    write(job.plan, s.provenance.plan_toml);
  };
  const std::vector<std::string> failures =
      reduce_frame_samples(plan, jobs, quiet, threads, command, write_files);
  std::vector<const SamplePlan*> samples;
  for (const auto& job : jobs) samples.push_back(&job.sample);
  return report_samples(samples, failures, written, quiet);
}

std::vector<FrameSample> reduce_frames_in_memory(const Plan& plan, unsigned threads,
                                                 const std::string& command) {
  std::vector<FrameJob> jobs;
  for (const SamplePlan& sample : plan.samples) {
    FrameJob job;
    job.sample = sample;
    job.fault = sample_fault(plan, sample);
    jobs.push_back(std::move(job));
  }
  std::vector<FrameSample> kept(jobs.size());
  const FrameSink keep = [&](std::size_t i, FrameSample&& s) { kept[i] = std::move(s); };
  const std::vector<std::string> failures =
      reduce_frame_samples(plan, jobs, true, threads, command, keep);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (!failures[i].empty()) {
      throw Refused(jobs[i].sample.origin + ": sample " + jobs[i].sample.name + ": " +
                    failures[i]);
    }
  }
  return kept;
}

}  // namespace sans::companion
