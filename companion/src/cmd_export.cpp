// sans export [--to nxcansas|xml|csv] [--phi] [--instrument FILE] [--keep-masked] [-o OUT]
// [--force] FILE...: spectra, results and stored files in the forms today's tools read.
#include <CLI/CLI.hpp>
#include <cctype>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sans/companion/cli.h"
#include "sans/companion/describe.h"
#include "sans/companion/export_formats.h"
#include "sans/companion/files.h"
#include "sans/companion/resolution.h"
#include "sans/companion/spectra.h"

namespace sans::companion {

namespace {

// One set of options serves each file of the list; output is empty for a name beside the input and
// - for standard output.
struct ExportOptions {
  std::string to;  // empty: from the extension of -o, or nxcansas
  bool phi = false;
  std::string output;
  std::string instrument;
  bool keep_masked = false;
  bool force = false;
  std::vector<std::string> files;
};

// Thrown for one input and caught in run_export's loop, so it ends that file's export and the loop
// goes on to the next.
[[noreturn]] void refuse(std::string_view name, const std::string& reason) {
  throw Refused(std::string(name) + ": " + reason);
}

// The format an output name's extension stands for ("" when it names none).
std::string format_of_extension(const std::string& output) {
  std::string ext = std::filesystem::path(output).extension().string();
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a byte above 127 can be as plain char. With the case folded, .HDF5 matches
  // .hdf5.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".h5" || ext == ".hdf5" || ext == ".nxs" || ext == ".hdf") return "nxcansas";
  if (ext == ".xml") return "xml";
  if (ext == ".csv") return "csv";
  return "";
}

// Exports one file; returns the path written ("-" for standard output).
std::string export_one(const ExportOptions& o, const std::string& format,
                       const ExportChoices& choices, const std::string& input) {
  const std::string bytes = read_suite_file(input);
  // The kind is settled before the parse so that a column file or another file of the suite gets a
  // message about what it is, not one about a bad header.
  const FileKind kind = recognise(input, bytes);
  if (kind == FileKind::column) {
    refuse(input,
           "a column file of corrix has no header to name its values; export the result file "
           "it was written with (ZInnnn.kk) instead");
  }
  if (kind != FileKind::spectrum) {
    refuse(input, "a " + std::string(kind_name(kind)) +
                      " file, not a spectrum: only spectra, results and stored files are exported");
  }
  Spectrum s = read_spectrum_text(input, bytes);
  if (s.points == 0) refuse(input, "a spectrum without points: there is nothing to export");
  // A standard deviation cannot be negative, while 0 is allowed and marks a point without a
  // measurement. The message counts points from 1, so index 4 is point 5.
  for (std::size_t i = 0; i < s.error.size(); ++i) {
    if (s.error[i] < 0) {
      refuse(input, "damaged: point " + std::to_string(i + 1) + " has a negative error");
    }
  }
  // This test and the next hold --phi against what the x values allow, in both directions. Both
  // need s whole, so they come before it is moved into the model.
  if (!o.phi && s.abscissa() != Abscissa::q) {
    const bool stored = s.origin == SpectrumOrigin::stored;
    refuse(input, "its x is not Q: " + s.not_q_reason +
                      (stored ? " (grafel stored the points of a representation whose x is not Q)"
                              : " (an I(phi) spectrum of arcuat is exported with --phi)"));
  }
  if (o.phi && s.abscissa() == Abscissa::q) {
    refuse(input,
           "its x is Q, not an angle (every x lies within 0 ... 4 pi / lambda): --phi is for an "
           "I(phi) spectrum of arcuat, whose x is the angle of a sector in degrees");
  }
  const ExportModel m = export_model(input, std::move(s), o.phi, choices);
  // A spectrum can have points and still give no rows, when each of them has an error of 0 and is
  // left out; without this test an empty export would be written.
  if (m.rows.empty()) {
    refuse(input,
           "no point carries a measurement (every error is 0); --keep-masked exports "
           "them anyway");
  }
  std::string content;
  std::string suffix;
  // The last branch stands for nxcansas: run_export passes no other value, since --to is checked
  // against the three names and an empty format is replaced.
  if (format == "xml") {
    content = cansas_xml(m);
    suffix = ".xml";
  } else if (format == "csv") {
    content = csv_text(m);
    suffix = ".csv";
  } else {
    content = nxcansas_bytes(m);
    suffix = ".h5";
  }
  if (o.output == "-") {
    std::cout << content;
    std::cout.flush();
    return "-";
  }
  // The suffix is appended, not swapped, so ZI0505.01 and ZI0505.02 keep separate outputs,
  // ZI0505.01.h5 and ZI0505.02.h5.
  const std::filesystem::path out =
      o.output.empty() ? output_beside(input, suffix) : std::filesystem::path(o.output);
  // --force replaces an existing output, never the file being exported.
  std::error_code ec;
  // equivalent compares the files themselves, so another spelling of the path or a link to the
  // input is caught too. With ec, an output that does not exist yet gives false and no exception.
  if (std::filesystem::equivalent(input_path(input), out, ec)) {
    refuse(out.string(), "is the input itself; it is never replaced by its export");
  }
  write_output(out, content, o.force, {input});
  return out.string();
}

int usage(const std::string& message) {
  std::cerr << "sans: export: " << message << "\n";
  return kExitUsage;
}

int run_export(const ExportOptions& o) {
  // Several inputs would all go to the one name, and with --force each would replace the one
  // before.
  if (!o.output.empty() && o.files.size() != 1) {
    return usage("-o names one output, for one input file (" + std::to_string(o.files.size()) +
                 " given)");
  }
  std::string format = o.to;
  // Settles the format from --to and the extension: I.HDF5 alone gives nxcansas, --to csv with
  // I.xml is refused, and --to csv with I.dat passes because .dat names no format.
  if (!o.output.empty() && o.output != "-") {
    const std::string implied = format_of_extension(o.output);
    if (format.empty()) {
      if (implied.empty()) {
        return usage(o.output + ": its extension names no format (.h5, .xml or .csv); give --to");
      }
      format = implied;
    } else if (!implied.empty() && implied != format) {
      return usage("--to " + format + " contradicts the extension of " + o.output + " (a " +
                   implied + " file)");
    }
  }
  // For - the extension step was skipped, so format is still --to as given; an empty one would
  // become nxcansas below and is refused here as well.
  if (o.output == "-" && format != "xml" && format != "csv") {
    return usage(
        "-o - writes to standard output, which takes --to xml or --to csv (NXcanSAS is "
        "a binary HDF5 file)");
  }
  if (format.empty()) format = "nxcansas";
  // Comes after the format is settled, since xml may have been chosen by the extension of -o and
  // not by --to.
  if (o.phi && format == "xml") {
    return usage(
        "canSAS XML holds I(Q) only; an I(phi) spectrum goes to --to nxcansas or "
        "--to csv");
  }
  if (o.phi && !o.instrument.empty()) {
    return usage(
        "--instrument gives the resolution of Q, which an I(phi) spectrum (--phi) has "
        "not");
  }
  ExportChoices choices;
  choices.keep_masked = o.keep_masked;
  if (!o.instrument.empty()) {
    // Read once, before the loop: a bad instrument file stops the command with nothing written.
    try {
      choices.instrument = read_instrument(o.instrument);
    } catch (const Refused& e) {
      std::cerr << "sans: " << e.what() << "\n";
      return kExitRefused;
    }
  }
  const char* shown = format == "xml"   ? "canSAS 1D XML 1.1"
                      : format == "csv" ? "CSV"
                      : o.phi           ? "NeXus, I(phi)"
                                        : "NXcanSAS";
  int status = kExitOk;
  bool written = false;
  for (const std::string& input : o.files) {
    // A refused file is reported and the loop goes on, but status keeps the refusal: if only the
    // second of three files is refused, two are written and the exit status is still kExitRefused.
    // Exceptions of other kinds leave the loop and end in main.
    try {
      const std::string out = export_one(o, format, choices, input);
      written = true;
      // With -o - standard output holds the document itself, so no progress line may be mixed in.
      if (out != "-") std::cout << input << " -> " << out << " (" << shown << ")\n";
    } catch (const Refused& e) {
      std::cerr << "sans: " << e.what() << "\n";
      status = kExitRefused;
    }
  }
  // Said once, after the files, and only when something was written without a resolution.
  if (written && !choices.instrument && !o.phi) {
    std::cerr << "sans: export: no Q resolution written (no Qdev); give the instrument with "
                 "--instrument FILE (a TOML file: wavelength_spread, source_aperture, "
                 "sample_aperture, collimation_length, detector_resolution)\n";
  }
  return status;
}

}  // namespace

void register_export(CLI::App& app, Action& action) {
  auto o = std::make_shared<ExportOptions>();
  auto* sub = app.add_subcommand(
      "export", "Write spectra, results or stored files as NXcanSAS, canSAS 1D XML or CSV");
  sub->footer(
      "A regrouped spectrum (rondelb, arcuat, kopia), a result (corrix) or a stored file "
      "(grafel, when its x is Q) is written as NXcanSAS (HDF5), canSAS 1D XML 1.1 or CSV. Each "
      "output goes beside its input with .h5, .xml or .csv appended, or to -o OUT (whose "
      "extension gives the format when --to is not given; -o - writes XML or CSV to standard "
      "output); an existing output is replaced only with --force, and is written whole or not "
      "at all. Points that carry no measurement (error 0: rings without good cells) are left "
      "out, and the file's note says how many. With --instrument, every point gets its Q "
      "resolution (Qdev, dq). Exit status 1 when a file is refused, 2 for a usage error.");
  sub->add_option("--to", o->to, "output format: nxcansas (default), xml or csv")
      ->check(CLI::IsMember({"nxcansas", "xml", "csv"}));
  sub->add_flag("--phi", o->phi,
                "the spectrum is I(phi) (arcuat): CSV columns phi_deg,i,di, or an NXdata group "
                "whose axis is phi in degrees");
  sub->add_option("--instrument", o->instrument,
                  "TOML file of the instrument (wavelength_spread, source_aperture, "
                  "sample_aperture, collimation_length, detector_resolution): the Q resolution "
                  "of every point is written");
  sub->add_flag("--keep-masked", o->keep_masked,
                "keep the points that carry no measurement (in NXcanSAS marked by the mask)");
  sub->add_option("-o,--output", o->output,
                  "the output file (for one input only); - for "
                  "standard output")
      ->check(empty_output_name);
  sub->add_flag("--force", o->force, "replace an existing output");
  sub->add_option("FILE", o->files,
                  "spectrum files: Linux paths, or DOS names such as C:\\DATA\\ZI0505.01 "
                  "resolved through SANS_DRIVES")
      ->required();
  // The lambdas hold o by value, which keeps the options alive after this function returns and
  // until run_export has read them.
  sub->callback([&action, o] { action = [o] { return run_export(*o); }; });
}

}  // namespace sans::companion
