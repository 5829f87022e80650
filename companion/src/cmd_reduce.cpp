// sans reduce PLAN.toml [--table RUNS.csv] [--through-files] [--force] [--quiet] [--jobs N]:
// the whole reduction of rondelb followed by corrix, from a plan file, for one sample or a
// table of them, on a pool of threads.
#include <fontconfig/fontconfig.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sans/companion/cli.h"
#include "sans/companion/figure.h"
#include "sans/companion/files.h"
#include "sans/companion/local_time.h"
#include "sans/companion/plan.h"
#include "sans/companion/reduce.h"
#include "sans/companion/reduce_frames.h"
#include "sans/companion/reduce_outputs.h"
#include "sans/companion/report_html.h"
#include "sans/isotropic/rings.h"
#include "sans/version.h"

namespace fs = std::filesystem;
namespace nm = sans::normalisation;
namespace iso = sans::isotropic;

namespace sans::companion {

namespace {

// The value 0 of jobs means that --jobs was not given, as the option accepts only positive
// numbers; run_reduce then takes the number of cores.
struct ReduceOptions {
  std::string plan;
  std::string table;
  bool through_files = false;
  bool force = false;
  bool quiet = false;
  unsigned jobs = 0;
};

// A sample to reduce, or the reason it cannot be.
struct Job {
  SamplePlan sample;
  // Empty means that the sample can still be reduced. The first fault found stays, because each
  // later step passes over a job that has one; its text becomes the failure told at the end.
  std::string fault;
  bool from_table = false;  // a row of the table fails alone; a sample of the plan refuses it
};

// Where the outputs of one sample go.
struct OutputPaths {
  // An empty path stands for an output that was not asked for; all() and the writing in
  // reduce_sample both pass over it.
  fs::path nxcansas, xml, csv, suite, two_d, plan, html;
  // Entry k belongs to entry k of the plan's wedges, although the file names count from 1.
  std::vector<fs::path> wedges;

  std::vector<fs::path> all() const {
    std::vector<fs::path> out;
    for (const fs::path& p : {nxcansas, xml, csv, suite, two_d, plan, html}) {
      if (!p.empty()) out.push_back(p);
    }
    out.insert(out.end(), wedges.begin(), wedges.end());
    return out;
  }
};

// Only makes names and touches no file, so it can also be called for a job that has a fault. It
// keeps the outputs at the same index as the jobs.
OutputPaths output_paths(const Plan& plan, const fs::path& dir, const std::string& name) {
  OutputPaths o;
  const auto& f = plan.output.formats;
  // The names of the formats are compared as they stand, case included.
  auto asked = [&](const char* format) { return std::find(f.begin(), f.end(), format) != f.end(); };
  if (asked("nxcansas")) o.nxcansas = dir / (name + ".h5");
  if (asked("xml")) o.xml = dir / (name + ".xml");
  if (asked("csv")) o.csv = dir / (name + ".csv");
  if (asked("suite")) o.suite = dir / (name + ".txt");
  if (plan.output.two_d) o.two_d = dir / (name + "-2d.h5");
  // The plan as used is written for every sample, whatever formats are asked.
  o.plan = dir / (name + ".plan.toml");
  if (plan.output.report) o.html = dir / (name + ".html");
  for (std::size_t k = 1; k <= plan.regrouping.wedges.size(); ++k) {
    o.wedges.push_back(dir / (name + "-wedge" + std::to_string(k) + ".h5"));
  }
  return o;
}

// Samples done, of how many, and the time left: a bar redrawn on a terminal, plain lines
// otherwise, nothing when quiet. Standard error.
class Progress {
 public:
  // Descriptor 2 is standard error, where the progress goes; standard output may be redirected
  // without changing the form of the progress.
  Progress(std::size_t total, bool quiet)
      : total_(total), quiet_(quiet), terminal_(::isatty(2) != 0),
        start_(std::chrono::steady_clock::now()) {}

  void done(const std::string& name, bool ok) {
    // Called from every thread of the pool. The lock covers the printing as well as the count, so
    // that two lines are not mixed and the counts appear in order.
    std::lock_guard<std::mutex> guard(lock_);
    ++done_;
    if (quiet_) return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // The mean wall time for each finished sample times the samples left: 3 of 10 done in 6 s
    // gives 6 / 3 * 7 = 14.0 s. The gain from several threads is already in the elapsed time.
    const double left = done_ == 0 ? 0 : elapsed / static_cast<double>(done_) *
                                             static_cast<double>(total_ - done_);
    char eta[32];
    std::snprintf(eta, sizeof eta, "%.1f s left", left);
    if (terminal_) {
      constexpr int kWidth = 30;
      // Rounded down, so the bar is full only at the last sample: 3 of 10 gives 9 marks of 30. The
      // max keeps the division from a total of 0.
      const int filled = static_cast<int>(kWidth * done_ / std::max<std::size_t>(total_, 1));
      // The carriage return writes over the previous bar, and the spaces at the end cover what is
      // left of a longer time.
      std::cerr << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
                << std::string(static_cast<std::size_t>(kWidth - filled), ' ') << "] " << done_
                << "/" << total_ << " samples, " << eta << "   " << std::flush;
      // Ends the bar's line, so that the report that follows starts on a line of its own.
      if (done_ == total_) std::cerr << "\n";
    } else {
      std::cerr << "sans reduce: " << done_ << "/" << total_ << " " << name
                << (ok ? " done" : " FAILED") << ", " << eta << "\n";
    }
  }

 private:
  std::size_t total_, done_ = 0;
  bool quiet_, terminal_;
  std::chrono::steady_clock::time_point start_;
  std::mutex lock_;
};

// With --through-files the spectra go through the suite's files on a drive C of their own:
// SANS_DRIVES names a temporary directory while the samples are reduced (every input has been
// read and every output path resolved before), and is set back afterwards.
class SpectraDrive {
 public:
  SpectraDrive() {
    std::string pattern = (fs::temp_directory_path() / "sans-reduce-XXXXXX").string();
    // mkdtemp replaces the six X in place with a name not yet in use and makes the directory,
    // which is why the string must be writable and is read again afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw Refused("cannot make a temporary directory for the spectrum files");
    }
    path_ = pattern;
    fs::create_directories(path_ / "C" / "DATA");
    // The old value is copied, since the pointer from getenv need not stay valid after setenv. The
    // optional keeps a variable that was not set apart from one that was empty.
    if (const char* old = std::getenv("SANS_DRIVES")) old_ = old;
    ::setenv("SANS_DRIVES", path_.c_str(), 1);
  }
  // The object stands for a change to the environment of the whole process; a copy would set it
  // back and remove the directory twice.
  SpectraDrive(const SpectraDrive&) = delete;
  SpectraDrive& operator=(const SpectraDrive&) = delete;
  ~SpectraDrive() {
    if (old_) {
      ::setenv("SANS_DRIVES", old_->c_str(), 1);
    } else {
      ::unsetenv("SANS_DRIVES");
    }
    // With an error code remove_all does not throw for a file it cannot remove, which a destructor
    // must not do; what cannot be removed is left.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  std::optional<std::string> old_;
};

// What every sample of a plan shares, once computed.
struct Shared {
  // The functions below hold references into this member, so a Shared must not be moved or copied
  // once they are set.
  Prepared prepared;
  std::vector<SharedCategories> rings;
  // Runs parallel to wedge_spectra and to the plan's wedges: index k is the same wedge in all
  // three.
  std::vector<std::vector<SharedCategories>> wedges;
  std::vector<SharedCategories> cells;
  SpectraOf ring_spectra;
  std::vector<SpectraOf> wedge_spectra;
  SpectraOf cell_spectra;
  // The number of blocks the cells of the detector are cut into, as one spectrum holds at most
  // kMaxPoints points.
  std::size_t cell_block_count = 0;
};

// The function returned keeps references, so both arguments must outlive it. It gives a list of
// one spectrum, which is why the calls for rings and wedges pass a block count of 1. The flag
// through_files is read at each call and not when the function is made.
SpectraOf ring_spectra_of(const Prepared& prepared, const RingMap& rings) {
  return [&prepared, &rings](const RawRun& run) {
    return std::vector<nm::SpectrumFile>{prepared.through_files
                                             ? regroup_run_through_file(prepared, rings, run)
                                             : regroup_run(prepared, rings, run)};
  };
}


// A title in the plan or the table goes before the one in the header of the reduced runs.
std::string title_of(const SamplePlan& sample, const SampleResult& result) {
  return sample.title.empty() ? result.header.title : sample.title;
}

// Reduces one sample and writes its outputs; returns the paths written.
std::vector<fs::path> reduce_sample(const Plan& plan, const SamplePlan& given, const Inputs& inputs,
                                    const Shared& shared, const OutputPaths& out,
                                    const ReduceOptions& o, const std::string& command) {
  // A copy, because the title is filled in below and the sample belongs to the caller; the plan
  // written out then holds the title that was used.
  SamplePlan sample = given;
  const SampleResult result =
      normalise_sample(plan, sample, inputs, shared.rings, shared.ring_spectra, 1);
  sample.title = title_of(sample, result);
  const std::string date = now_iso();

  Provenance provenance;
  provenance.version = kSuiteVersion;
  provenance.date = date;
  provenance.command = command;
  // A run can serve in several places, for example as a run of the sample and of the background;
  // it is listed once, where it is first met.
  std::set<std::string> seen;
  auto add_input = [&](const InputFile& f) {
    if (seen.insert(f.path.string()).second) provenance.inputs.push_back(f);
  };
  const NormalisationPlan& n = plan.normalisation;
  // The cast gives all the elements one type: the plan is const and its lists with it, while the
  // local sample is not.
  for (const std::vector<std::string>* list : {&n.cadmium, &n.water.runs, &n.empty_cell.runs, &n.background.runs,
                           static_cast<const std::vector<std::string>*>(&sample.runs)}) {
    // at() throws for a run that was not loaded. run_reduce loads the shared runs and those of
    // every sample without a fault before the pool starts.
    for (const std::string& run : *list) add_input(inputs.runs.at(run)->file);
  }
  if (inputs.mask) add_input(*inputs.mask);
  std::vector<std::string> comments = {
      "The plan as used by sans reduce (SANS reduction suite " + std::string(kSuiteVersion) +
          ") on " + date + ", every default filled in.",
      "Reducing it again gives the same values. SHA-256 of the inputs:"};
  for (const InputFile& f : provenance.inputs) comments.push_back(f.sha256 + "  " + f.path.string());
  // This text goes to two places: into the provenance handed to each NXcanSAS file, and into the
  // .plan.toml file below. It must therefore be made before the first output is written.
  provenance.plan_toml = plan_toml(plan, sample, comments);

  const std::string note =
      "Reduced by sans reduce (SANS reduction suite " + std::string(kSuiteVersion) + ") from " +
      plan.file + ": rondelb's isotropic regrouping followed by corrix's normalisation.";
  // A ring spectrum fills a single block, so blocks[0] is the whole result.
  const ExportModel model =
      sample_model(plan, sample.name, sample.title, result, result.blocks[0], note);

  std::vector<fs::path> written;
  // Paths are noted in the order of writing, and the report lists them so. When a later step
  // throws, the files already written stay on the disk, but the sample counts as failed.
  auto write = [&](const fs::path& path, const std::string& bytes) {
    if (path.empty()) return;
    write_output(path, bytes, o.force);
    written.push_back(path);
  };
  write(out.nxcansas, nxcansas_1d(model, provenance));
  // The test stands outside write, since the text would otherwise be built for an output nobody
  // asked for.
  if (!out.xml.empty()) write(out.xml, cansas_xml(model));
  if (!out.csv.empty()) write(out.csv, csv_text(model));
  if (!out.suite.empty()) {
    write(out.suite, suite_result_text(sample.name, sample.title, result, result.blocks[0]));
  }
  for (std::size_t k = 0; k < shared.wedges.size(); ++k) {
    // Each wedge is normalised as a reduction of its own, with the shared categories regrouped
    // over the same wedge; those of the full rings would not match its cells.
    const SampleResult wedge = normalise_sample(plan, sample, inputs, shared.wedges[k],
                                                shared.wedge_spectra[k], 1);
    const WedgePlan& w = plan.regrouping.wedges[k];
    const std::string wedge_note = note + " The cells of the wedge phi = " +
                                   report_number(w.phi) + " degrees, width " +
                                   report_number(w.width) + " degrees, and of its mirror wedge.";
    const ExportModel wedge_model =
        sample_model(plan, sample.name, sample.title, wedge, wedge.blocks[0], wedge_note);
    write(out.wedges[k], nxcansas_1d(wedge_model, provenance));
  }
  if (!out.two_d.empty()) {
    // The cells go through the same normalisation as the rings, cut into several blocks, and are
    // put together again as an image afterwards.
    const SampleResult cells = normalise_sample(plan, sample, inputs, shared.cells,
                                                shared.cell_spectra, shared.cell_block_count);
    write(out.two_d, nxcansas_2d(sample_image(shared.prepared, plan, cells, sample.title),
                                 provenance));
  }
  write(out.plan, provenance.plan_toml);
  // The report comes last because it lists the files written before it; its own name is not in
  // that list.
  if (!out.html.empty()) {
    ReportInput r;
    r.name = sample.name;
    r.title = sample.title;
    // The report input only points to the plan, the sample, the image, the mask and the model. All
    // of them outlive r, which is used up within this block.
    r.plan = &plan;
    r.sample = &sample;
    // The picture shows the first run of the sample only, even when several are added up in the
    // result. front() needs a sample with at least one run.
    const RawRun& first = *inputs.runs.at(sample.runs.front());
    r.image = &first.image;
    r.bad = &inputs.bad;
    r.x0 = iso::param(shared.prepared.parameters, iso::kX0);
    r.y0 = iso::param(shared.prepared.parameters, iso::kY0);
    const iso::RingTables& t = shared.prepared.rings.tables;
    // Every tenth ring is drawn; ring l is at index l - 1. With 64 as the highest ring these are
    // the rings 10 to 60, six circles, and with fewer than 10 rings there is none.
    for (int l = 10; l <= t.highest; l += 10) r.ring_radii.push_back(t.radius[static_cast<std::size_t>(l - 1)]);
    r.model = &model;
    r.points = model_points(model);
    // The fit is made on the points of the exported model, so that the report and the exported
    // data agree.
    r.guinier = guinier_fit(r.points.q, r.points.intensity, r.points.error);
    r.inputs = provenance.inputs;
    for (const fs::path& p : written) r.outputs.push_back(p.filename().string());
    r.version = kSuiteVersion;
    r.date = date;
    // cairo draws on surfaces of their own in each thread (its font caches are locked by
    // cairo itself).
    write(out.html, report_html(r));
  }
  return written;
}

// Put together from the options and not from the arguments as typed, so the order is fixed and the
// text is not quoted for a shell. --quiet and --jobs are left out.
std::string command_line(const ReduceOptions& o) {
  std::string c = "sans reduce " + o.plan;
  if (!o.table.empty()) c += " --table " + o.table;
  if (o.through_files) c += " --through-files";
  if (o.force) c += " --force";
  return c;
}

// Works in stages: collect the jobs, check them, load the runs, compute what the samples share,
// then reduce on the pool. jobs, outputs, failures and written share one index, so no job is ever
// removed: one that cannot be reduced carries its fault to the report.
int run_reduce(const ReduceOptions& o) {
  Plan plan = read_plan(o.plan);
  std::vector<Job> jobs;
  for (const SamplePlan& s : plan.samples) jobs.push_back(Job{s, {}, false});
  if (!o.table.empty()) {
    std::set<std::string> names;
    // The plan's names go in first, as two samples of one name would write the same files. A row
    // that repeats a name of the plan or of an earlier row fails, and the first one keeps it.
    for (const SamplePlan& s : plan.samples) names.insert(s.name);
    for (TableRow& row : parse_run_table(o.table, read_input(o.table))) {
      Job job;
      job.from_table = true;
      if (row.sample) {
        job.sample = std::move(*row.sample);
        if (!names.insert(job.sample.name).second) job.fault = "a second sample of this name";
      } else {
        // A row that could not be parsed has no name; its origin, such as "runs.csv row 3", stands
        // for it in the progress and the report.
        job.sample.origin = o.table + " row " + std::to_string(row.row);
        job.fault = row.fault;
      }
      jobs.push_back(std::move(job));
    }
  }
  if (jobs.empty()) {
    throw Refused(plan.file + ": no [[sample]] in the plan and no --table: nothing to reduce");
  }
  // What the plan shares must be there, and so must the runs of the plan's own samples:
  // refused before anything is computed. A row of the table fails alone.
  if (const std::string fault = shared_fault(plan); !fault.empty()) {
    throw Refused(plan.file + ": " + fault);
  }
  for (Job& job : jobs) {
    if (!job.fault.empty()) continue;
    job.fault = sample_fault(plan, job.sample);
    if (!job.fault.empty() && !job.from_table) {
      throw Refused(job.sample.origin + ": sample " + job.sample.name + ": " + job.fault);
    }
  }
  // Made absolute and free of ".." once, here, so that the paths in the messages and in the list
  // of files are complete.
  const fs::path directory = fs::absolute(plan_path(plan, plan.output.directory)).lexically_normal();
  std::vector<OutputPaths> outputs;
  for (Job& job : jobs) {
    // Comes before the test for a fault, so that outputs[i] exists for every job.
    outputs.push_back(output_paths(plan, directory, job.sample.name));
    if (!job.fault.empty() || o.force) continue;
    for (const fs::path& p : outputs.back().all()) {
      std::error_code ec;
      // symlink_status does not follow a link, so a link to nothing also counts as an existing
      // output. A path that cannot be examined has a type other than not_found and is treated the
      // same way.
      if (fs::symlink_status(p, ec).type() != fs::file_type::not_found) {
        job.fault = p.string() + " already exists (use --force to replace it)";
        break;
      }
    }
  }

  // Frames of an area detector take a path of their own from here; the loading, the shared
  // categories and the pool below are for the suite's runs.
  if (plan.detector) {
    if (o.through_files) {
      throw Refused(plan.file + ": --through-files passes the suite's runs through its spectrum "
                                "files; frames are not");
    }
    // A centre to find is found on the first run of the first sample that can be reduced.
    std::string find_run;
    for (const Job& job : jobs) {
      if (job.fault.empty()) {
        find_run = job.sample.runs.front();
        break;
      }
    }
    find_frame_centre(plan, find_run);
    std::vector<FrameJob> frame_jobs;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      // Jobs with a fault are handed over too, with the fault, so that each sample is still
      // accounted for.
      frame_jobs.push_back({jobs[i].sample, jobs[i].fault, outputs[i].nxcansas, outputs[i].xml,
                            outputs[i].csv, outputs[i].plan});
    }
    return reduce_frames(plan, frame_jobs, o.force, o.quiet, o.jobs, command_line(o));
  }
  // The shared runs, then each sample's (a run that cannot be read fails its sample), then the
  // mask for the detector size of the runs.
  Inputs inputs;
  const NormalisationPlan& n = plan.normalisation;
  // A refusal here is not caught and ends the command, because every sample needs these runs.
  for (const auto* list : {&n.cadmium, &n.water.runs, &n.empty_cell.runs, &n.background.runs}) {
    for (const std::string& run : *list) load_run(plan, inputs, run);
  }
  for (Job& job : jobs) {
    if (!job.fault.empty()) continue;
    try {
      for (const std::string& run : job.sample.runs) load_run(plan, inputs, run);
    } catch (const Refused& e) {
      // A sample of the plan that cannot be read refuses the whole plan, whereas a row of the
      // table only records the reason and the others go on.
      if (!job.from_table) throw;
      job.fault = e.what();
    }
  }
  load_mask(plan, inputs);
  // A centre found by symmetry is found on the first run of the first sample that can be
  // reduced.
  std::string find_run;
  for (const Job& job : jobs) {
    if (job.fault.empty()) {
      find_run = job.sample.runs.front();
      break;
    }
  }
  std::error_code ec;
  // An existing directory is no error. It is made only after the plan has been checked and the
  // runs loaded, so that a plan refused before this point leaves no empty directory.
  fs::create_directories(directory, ec);
  if (ec) throw Refused(directory.string() + ": cannot make the output directory (" + ec.message() + ")");

  Shared shared;
  // Must be complete before the functions below are made, as they refer to its rings and wedges.
  shared.prepared = prepare(plan, inputs, find_run);
  std::unique_ptr<SpectraDrive> drive;
  if (o.through_files) {
    drive = std::make_unique<SpectraDrive>();
    // Set before the first spectrum is made, so that the shared categories and the samples take
    // the same way through the files.
    shared.prepared.through_files = true;
    shared.prepared.spectra_drive = drive->path();
  }
  const Prepared& prepared = shared.prepared;
  shared.ring_spectra = ring_spectra_of(prepared, prepared.rings);
  // The loop variable must be a reference: the function made from it keeps the address of the ring
  // map in prepared.wedges, and that vector must not change afterwards.
  for (const RingMap& wedge : prepared.wedges) {
    shared.wedge_spectra.push_back(ring_spectra_of(prepared, wedge));
  }
  shared.cell_spectra = [&prepared](const RawRun& run) { return cell_blocks(prepared, run); };
  // Division rounded up, so that a last block that is not full still counts. With 1000 cells and a
  // limit of 300 points it would be (1000 + 299) / 300 = 4 blocks.
  shared.cell_block_count =
      (static_cast<std::size_t>(prepared.detector.cells()) + nm::kMaxPoints - 1) / nm::kMaxPoints;
  try {
    // Computed once, in this thread, before the pool starts; the samples then only read them.
    shared.rings = shared_categories(plan, inputs, shared.ring_spectra, 1);
    for (const SpectraOf& s : shared.wedge_spectra) {
      shared.wedges.push_back(shared_categories(plan, inputs, s, 1));
    }
    if (plan.output.two_d) {
      shared.cells =
          shared_categories(plan, inputs, shared.cell_spectra, shared.cell_block_count);
    }
  } catch (const platform::IoError& e) {
    // A failure in the shared part concerns every sample, so it refuses the plan instead of being
    // told once for each.
    throw Refused(plan.file + ": the shared categories cannot be normalised: " + e.what());
  }

  // The pool: each thread takes the next sample until none is left. libxml2 and fontconfig
  // are made ready here, in one thread, as they ask before they are used by several.
  xmlInitParser();
  FcInit();
  const std::string command = command_line(o);
  Progress progress(jobs.size(), o.quiet);
  // Both lists have their full length before the threads start, and each entry is written only by
  // the thread that took its index, so they need no lock.
  std::vector<std::string> failures(jobs.size());
  std::vector<std::vector<fs::path>> written(jobs.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // fetch_add hands out each index once. Every thread ends on an index past the last job, so
    // with 3 jobs and 2 threads the counter stops at 5.
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      Job& job = jobs[i];
      if (job.fault.empty()) {
        // An exception that left the function of a thread would end the whole program; caught
        // here, it becomes the failure of this one sample.
        try {
          written[i] = reduce_sample(plan, job.sample, inputs, shared, outputs[i], o, command);
        } catch (const std::exception& e) {
          failures[i] = e.what();
        } catch (...) {
          failures[i] = "an unexpected failure";
        }
      } else {
        failures[i] = job.fault;
      }
      // Jobs that were not tried are counted as well, otherwise the progress would not reach the
      // total.
      progress.done(job.sample.name.empty() ? job.sample.origin : job.sample.name,
                    failures[i].empty());
    }
  };
  // hardware_concurrency may return 0 when the number is not known.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // No more threads than samples: 8 cores and 3 samples give 3. The list of jobs is not empty
  // here, so the result is at least 1.
  const unsigned threads =
      std::min<unsigned>(o.jobs == 0 ? cores : o.jobs, static_cast<unsigned>(jobs.size()));
  std::vector<std::thread> pool;
  // Starts at 1 because this thread does its share of the work too; with a single thread the pool
  // stays empty.
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  // Only after the join: it changes the environment and removes the directory, both of which the
  // threads use while they reduce.
  drive.reset();
  release_drawing_caches();

  std::vector<const SamplePlan*> samples;
  // Pointers into jobs, which must not change until the report is done.
  for (const auto& job : jobs) samples.push_back(&job.sample);
  return report_samples(samples, failures, written, o.quiet);
}

}  // namespace

// The three lists share one index, and an empty failure means success. Failures go to standard
// error even when quiet is set, the files written to standard output. One failure is enough for
// the refused status, but the loop goes on to tell about every sample.
int report_samples(const std::vector<const SamplePlan*>& samples,
                   const std::vector<std::string>& failures,
                   const std::vector<std::vector<fs::path>>& written, bool quiet) {
  int status = kExitOk;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const SamplePlan& sample = *samples[i];
    if (!failures[i].empty()) {
      std::cerr << "sans reduce: " << sample.origin
                << (sample.name.empty() ? "" : " (" + sample.name + ")") << ": " << failures[i]
                << "\n";
      status = kExitRefused;
      continue;
    }
    if (quiet) continue;
    std::cout << sample.name << ":";
    // Printed in the order of writing, on one line for each sample, after all the samples are
    // finished; the order of the samples does not depend on the threads.
    for (const fs::path& p : written[i]) std::cout << " " << p.string();
    std::cout << "\n";
  }
  return status;
}

void register_reduce(CLI::App& app, Action& action) {
  auto o = std::make_shared<ReduceOptions>();
  auto* sub = app.add_subcommand(
      "reduce", "The whole reduction (rondelb, then corrix) from a plan file, for one sample or "
                "a table of them");
  sub->add_option("PLAN", o->plan, "the plan file (TOML, see sans-reduce(5))")->required();
  sub->add_option("--table", o->table,
                  "a CSV table of samples, one per row: name,runs,transmission[,thickness,"
                  "concentration,title]; the plan is their common part");
  sub->add_flag("--through-files", o->through_files,
                "pass the spectra through the suite's spectrum files, as the dialogues do");
  sub->add_flag("--force", o->force, "replace existing outputs");
  sub->add_flag("--quiet", o->quiet, "no progress and no list of the files written");
  // The check refuses an explicit 0, which keeps that value free to mean that the option was not
  // given.
  sub->add_option("--jobs", o->jobs, "samples reduced at once (default: the cores; for frames, the idle cores, at least half)")
      ->check(CLI::PositiveNumber);
  sub->footer(
      "Every sample gets, in the plan's output directory: NAME.h5 (NXcanSAS 1D, with Qdev), "
      "NAME-2d.h5 (NXcanSAS 2D), NAME-wedgeK.h5 for each wedge, the formats asked (NAME.xml, "
      "NAME.csv, NAME.txt), NAME.plan.toml (the plan as used) and NAME.html (the report). Exit "
      "status 0, 1 when the plan is refused or any sample fails (the others are reduced), 2 "
      "for a usage error.");
  // The reduction starts only when the caller runs the action; the shared pointer in the lambda
  // keeps the options alive until then.
  sub->callback([&action, o] { action = [o] { return run_reduce(*o); }; });
}

}  // namespace sans::companion
