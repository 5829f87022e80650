// sans export [--to nxcansas|xml|csv] [--phi] [-o OUT] [--force] FILE...: spectra, results
// and stored files in the forms today's tools read.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "sans/companion/cli.h"
#include "sans/companion/describe.h"
#include "sans/companion/export_formats.h"
#include "sans/companion/files.h"
#include "sans/companion/spectra.h"

namespace sans::companion {

namespace {

struct ExportOptions {
  std::string to = "nxcansas";
  bool phi = false;
  std::string output;
  bool force = false;
  std::vector<std::string> files;
};

[[noreturn]] void refuse(std::string_view name, const std::string& reason) {
  throw Refused(std::string(name) + ": " + reason);
}

// Exports one file; returns the path written.
std::string export_one(const ExportOptions& o, const std::string& input) {
  const std::string bytes = read_suite_file(input);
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
  for (std::size_t i = 0; i < s.error.size(); ++i) {
    if (s.error[i] < 0) {
      refuse(input, "damaged: point " + std::to_string(i + 1) + " has a negative error");
    }
  }
  if (!o.phi && s.abscissa() != Abscissa::q) {
    const bool stored = s.origin == SpectrumOrigin::stored;
    refuse(input, "its x is not Q: " + s.not_q_reason +
                      (stored ? " (grafel stored the points of a representation whose x is not Q)"
                              : " (an I(phi) spectrum of arcuat is exported with --phi)"));
  }
  const ExportModel m = export_model(input, std::move(s), o.phi);
  std::string content;
  std::string suffix;
  if (o.to == "xml") {
    content = cansas_xml(m);
    suffix = ".xml";
  } else if (o.to == "csv") {
    content = csv_text(m);
    suffix = ".csv";
  } else {
    content = nxcansas_bytes(m);
    suffix = ".h5";
  }
  const std::filesystem::path out =
      o.output.empty() ? output_beside(input, suffix) : std::filesystem::path(o.output);
  // --force replaces an existing output, never the file being exported.
  std::error_code ec;
  if (std::filesystem::equivalent(input_path(input), out, ec)) {
    refuse(out.string(), "is the input itself; it is never replaced by its export");
  }
  write_output(out, content, o.force, {input});
  return out.string();
}

int run_export(const ExportOptions& o) {
  if (!o.output.empty() && o.files.size() != 1) {
    std::cerr << "sans export: -o names one output, for one input file (" << o.files.size()
              << " given)\n";
    return kExitUsage;
  }
  if (o.phi && o.to == "xml") {
    std::cerr << "sans export: canSAS XML holds I(Q) only; an I(phi) spectrum goes to "
                 "--to nxcansas or --to csv\n";
    return kExitUsage;
  }
  const char* format = o.to == "xml"   ? "canSAS 1D XML 1.1"
                       : o.to == "csv" ? "CSV"
                       : o.phi         ? "NeXus, I(phi)"
                                       : "NXcanSAS";
  int status = kExitOk;
  for (const std::string& input : o.files) {
    try {
      const std::string out = export_one(o, input);
      std::cout << input << " -> " << out << " (" << format << ")\n";
    } catch (const Refused& e) {
      std::cerr << "sans: " << e.what() << "\n";
      status = kExitRefused;
    }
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
      "output goes beside its input with .h5, .xml or .csv appended, or to -o OUT; an existing "
      "output is replaced only with --force, and is written whole or not at all. Exit status 1 "
      "when a file is refused, 2 for a usage error.");
  sub->add_option("--to", o->to, "output format: nxcansas (default), xml or csv")
      ->check(CLI::IsMember({"nxcansas", "xml", "csv"}));
  sub->add_flag("--phi", o->phi,
                "the spectrum is I(phi) (arcuat): CSV columns phi_deg,i,di, or an NXdata group "
                "whose axis is phi in degrees");
  sub->add_option("-o,--output", o->output, "the output file (for one input only)")
      ->check(empty_output_name);
  sub->add_flag("--force", o->force, "replace an existing output");
  sub->add_option("FILE", o->files,
                  "spectrum files: Linux paths, or DOS names such as C:\\DATA\\ZI0505.01 "
                  "resolved through SANS_DRIVES")
      ->required();
  sub->callback([&action, o] { action = [o] { return run_export(*o); }; });
}

}  // namespace sans::companion
