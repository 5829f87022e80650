// The plan file of sans reduce, read with toml++; the table of runs; the plan as used, written
// back as TOML.
#include "sans/companion/plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <toml++/toml.h>

#include "sans/companion/cli.h"
#include "sans/companion/detector_image.h"
#include "sans/companion/files.h"
#include "sans/companion/reduce_frames.h"
#include "sans/formats/frame_file.h"

namespace fs = std::filesystem;

namespace sans::companion {

namespace {

// The message prefix of a place in the plan: "plan.toml:12: [regrouping] ring_width".
std::string place(std::string_view file, const toml::source_region& where, std::string_view key) {
  std::string out(file);
  // toml++ counts lines from 1, so 0 marks a node without a position; the message then names the
  // file and the key alone.
  if (where.begin.line > 0) out += ":" + std::to_string(where.begin.line);
  out += ": ";
  out += key;
  return out;
}

// Words the type for a refusal. Integers and floats are both "a number", since number_of takes
// either; the default covers the date, time and date-time types of TOML.
const char* type_name(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
    case toml::node_type::floating_point:
      return "a number";
    case toml::node_type::boolean:
      return "a boolean";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::table:
      return "a table";
    default:
      return "a date or time";
  }
}

// Reads the keys of one table, refusing the keys it does not know once every key was taken.
class TableReader {
 public:
  // The reader keeps a view of the file name and a reference to the table, so both must outlive
  // it. The prefix brings its own separator: "[regrouping] " and "tilt" give "[regrouping] tilt",
  // "[regrouping] centre." and "direct" give "[regrouping] centre.direct".
  TableReader(std::string_view file, const toml::table& table, std::string prefix)
      : file_(file), table_(table), prefix_(std::move(prefix)) {}

  // Being noreturn, it lets callers go on after a failed test as if the test had passed, for
  // example by dereferencing a node just found to be present.
  [[noreturn]] void refuse(const toml::source_region& where, std::string_view key,
                           const std::string& reason) const {
    throw Refused(place(file_, where, prefix_ + std::string(key)) + ": " + reason);
  }
  // A missing key has no node of its own, so the message points at the place of the table that
  // should hold it.
  [[noreturn]] void refuse_missing(std::string_view key, const std::string& what) const {
    throw Refused(place(file_, table_.source(), prefix_ + std::string(key)) + ": missing (" +
                  what + ")");
  }

  // Looks a key up and records it as known, even when it is absent. The typed readers below go
  // through here, so asking for a key is what makes refuse_unknown accept it and list it.
  const toml::node* get(std::string_view key) {
    known_.insert(std::string(key));
    return table_.get(key);
  }

  // A fallback of nullopt makes the key required. The fallback is returned without running check,
  // so a default may lie outside the range asked of a written value, as the time 0.0 of [detector]
  // does.
  double number(std::string_view key, std::optional<double> fallback,
                const std::function<std::string(double)>& check = {}) {
    const toml::node* node = get(key);
    if (node == nullptr) {
      if (!fallback) refuse_missing(key, "a number is required");
      return *fallback;
    }
    return number_of(*node, key, check);
  }

  double number_of(const toml::node& node, std::string_view key,
                   const std::function<std::string(double)>& check = {}) const {
    std::optional<double> value;
    // An integer is widened to double, so tilt = 5 and tilt = 5.0 mean the same.
    if (node.is_integer()) value = static_cast<double>(*node.value<std::int64_t>());
    if (node.is_floating_point()) value = node.value<double>();
    if (!value) {
      refuse(node.source(), key, std::string("expected a number, not ") + type_name(node));
    }
    // TOML has inf and nan as float values, so they reach this point and are refused before the
    // range check sees them.
    if (!std::isfinite(*value)) refuse(node.source(), key, "not a finite number");
    // A check returns an empty text for a good value and otherwise the reason for refusing it,
    // which goes into the message as it is.
    if (check) {
      const std::string fault = check(*value);
      if (!fault.empty()) refuse(node.source(), key, fault);
    }
    return *value;
  }

  std::string string(std::string_view key, std::optional<std::string> fallback) {
    const toml::node* node = get(key);
    if (node == nullptr) {
      if (!fallback) refuse_missing(key, "a string is required");
      return *fallback;
    }
    if (!node->is_string()) {
      refuse(node->source(), key, std::string("expected a string, not ") + type_name(*node));
    }
    return *node->value<std::string>();
  }

  // Only a TOML boolean is taken: 1 and "true" are refused rather than converted.
  bool boolean(std::string_view key, bool fallback) {
    const toml::node* node = get(key);
    if (node == nullptr) return fallback;
    if (!node->is_boolean()) {
      refuse(node->source(), key, std::string("expected true or false, not ") + type_name(*node));
    }
    return *node->value<bool>();
  }

  // An array of strings; a single string is taken as an array of one.
  std::vector<std::string> strings(std::string_view key, bool required) {
    const toml::node* node = get(key);
    std::vector<std::string> out;
    if (node == nullptr) {
      if (required) refuse_missing(key, "an array of run names is required");
      return out;
    }
    if (node->is_string()) return {*node->value<std::string>()};
    // After the refusal of other types array is not null. An empty array passes even when the key
    // is required, so a caller that needs at least one element has to test for that itself.
    const toml::array* array = node->as_array();
    if (array == nullptr) {
      refuse(node->source(), key,
             std::string("expected an array of strings, not ") + type_name(*node));
    }
    for (const toml::node& element : *array) {
      if (!element.is_string()) {
        refuse(element.source(), key,
               std::string("expected an array of strings; an element is ") + type_name(element));
      }
      out.push_back(*element.value<std::string>());
    }
    return out;
  }

  // Returns null when the key is absent, which callers read as "table not given". The pointer
  // leads into the parsed document and is valid only as long as that lives.
  const toml::table* table(std::string_view key) {
    const toml::node* node = get(key);
    if (node == nullptr) return nullptr;
    if (!node->is_table()) {
      refuse(node->source(), key, std::string("expected a table, not ") + type_name(*node));
    }
    return node->as_table();
  }

  // Refuses the first key that was never asked for.
  void refuse_unknown() const {
    for (auto&& [key, value] : table_) {
      if (!known_.contains(std::string(key.str()))) {
        std::string keys;
        for (const std::string& k : known_) keys += (keys.empty() ? "" : ", ") + k;
        throw Refused(place(file_, key.source(), prefix_ + std::string(key.str())) +
                      ": unknown key (the keys here are " + keys + ")");
      }
    }
  }

  // A lookup through raw() does not record the key. It serves to find the position of a key for a
  // message, or to test its presence before a typed reader takes it.
  const toml::table& raw() const { return table_; }
  const std::string& prefix() const { return prefix_; }

 private:
  std::string_view file_;
  const toml::table& table_;
  std::string prefix_;
  std::set<std::string> known_;
};

// This and the next two functions are checks for number and number_of: empty text means accepted.
std::string positive(double v) {
  return v > 0 ? "" : "must be greater than 0";
}
std::string transmission_range(double v) {
  return v > 0 && v <= 1 ? "" : "a transmission lies in 0 < T <= 1";
}
std::string not_zero(double v) {
  return v != 0 ? "" : "must not be 0 (corrix would divide by it)";
}

// Applies the limits common to the lists of runs: at most kMaxRunsPerList names, none of them
// empty. runs must come from this key, for then a list with elements proves that the node looked
// up for the message exists.
void check_run_list(TableReader& reader, std::string_view key,
                    const std::vector<std::string>& runs) {
  if (runs.size() > kMaxRunsPerList) {
    const toml::node* node = reader.raw().get(key);
    reader.refuse(node->source(), key,
                  std::to_string(runs.size()) + " runs; corrix sums at most " +
                      std::to_string(kMaxRunsPerList) + " per list");
  }
  for (const std::string& run : runs) {
    if (run.empty()) reader.refuse(reader.raw().get(key)->source(), key, "an empty run name");
  }
}

// Reads the centre given as text or as two numbers. The form { direct = ... } is taken by
// parse_plan before it calls this, since it needs a reader for a nested table.
CentrePlan read_centre(TableReader& r) {
  CentrePlan centre;
  const toml::node* node = r.get("centre");
  if (node == nullptr) {
    r.refuse_missing("centre", "[X0, Y0] in cm, \"find\", or { direct = \"RUN\" }");
  }
  if (node->is_string()) {
    if (*node->value<std::string>() != "find") {
      r.refuse(node->source(), "centre", "the only text value is \"find\"");
    }
    centre.kind = CentrePlan::Kind::find;
    return centre;
  }
  if (const toml::array* xy = node->as_array()) {
    if (xy->size() != 2) {
      r.refuse(node->source(), "centre", "expected [X0, Y0]: two numbers in cm");
    }
    // The kind keeps the default of CentrePlan here. The coordinates have to be finite but may
    // have either sign.
    centre.x0 = r.number_of(*xy->get(0), "centre");
    centre.y0 = r.number_of(*xy->get(1), "centre");
    return centre;
  }
  r.refuse(node->source(), "centre",
           std::string("expected [X0, Y0], \"find\" or { direct = \"RUN\" }, not ") +
               type_name(*node));
}

// Formats a number so that reading it back gives the same double: to_chars without a precision
// writes the shortest such text. 0.1 gives "0.1", 5 gives "5" and then "5.0", and 1e30 gives
// "1e+30", which has an exponent and stays as it is.
std::string shortest(double v) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  if (ec != std::errc()) return "nan";
  std::string text(buffer, end);
  // A TOML float needs a point or an exponent.
  if (text.find_first_of(".eE") == std::string::npos && text.find("inf") == std::string::npos &&
      text.find("nan") == std::string::npos) {
    text += ".0";
  }
  return text;
}

std::string toml_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
    // character below 0x20 without this cast.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      // The escape takes six characters and the terminating NUL, so 8 bytes are enough.
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", u);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string toml_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + toml_string(items[i]);
  return out + "]";
}


// [detector]: the area detector whose frames the runs are. The plan's other tables are read
// first; the combinations that frames do not take are refused here.
DetectorPlan read_detector(std::string_view file, const toml::table& table, Plan& plan,
                           const toml::table& root) {
  TableReader r(file, table, "[detector] ");
  DetectorPlan d;
  const toml::node* pixels = r.get("pixels");
  if (pixels == nullptr) r.refuse_missing("pixels", "[columns, rows]");
  const toml::array* xy = pixels->as_array();
  // The numbers must be TOML integers: [128.0, 128.0] is refused. The tests run in this order
  // because get(0) and get(1) need an array of two.
  if (xy == nullptr || xy->size() != 2 || !xy->get(0)->is_integer() || !xy->get(1)->is_integer()) {
    r.refuse(pixels->source(), "pixels", "expected [columns, rows]: two whole numbers");
  }
  const std::int64_t nx = *xy->get(0)->value<std::int64_t>();
  const std::int64_t ny = *xy->get(1)->value<std::int64_t>();
  // The limits of each side come first, so the product is at most 2^32 and fits 64 bits. 16384 x
  // 16384 is exactly 2^28 and passes; 65536 x 65536 passes the limits of the sides but fails the
  // product.
  if (nx < 1 || ny < 1 || nx > 65536 || ny > 65536 || nx * ny > (std::int64_t{1} << 28)) {
    r.refuse(pixels->source(), "pixels", "columns and rows from 1 to 65536, at most 2^28 pixels");
  }
  d.nx = static_cast<int>(nx);
  d.ny = static_cast<int>(ny);
  const toml::node* size = r.get("pixel_size");
  if (size == nullptr) r.refuse_missing("pixel_size", "mm, or [x, y] in mm");
  // One number stands for square pixels and sets both sides; an array gives x and y apart.
  if (const toml::array* both = size->as_array()) {
    if (both->size() != 2) r.refuse(size->source(), "pixel_size", "expected a number or [x, y]");
    d.pixel_x = r.number_of(*both->get(0), "pixel_size", positive);
    d.pixel_y = r.number_of(*both->get(1), "pixel_size", positive);
  } else {
    d.pixel_x = d.pixel_y = r.number_of(*size, "pixel_size", positive);
  }
  d.data = r.string("data", std::nullopt);
  // The position for the message is looked up by key, so this may be called only for a path that
  // was read from the plan, not for a default.
  auto dataset = [&](std::string_view key, const std::string& path) {
    if (path.empty() || path.front() != '/') {
      r.refuse(r.raw().get(key)->source(), key, "a dataset path begins with /");
    }
  };
  dataset("data", d.data);
  // Reads a value that is either a positive number or the path of a dataset; the variant keeps
  // which of the two was given. The fallback skips the check for positive.
  auto number_or_dataset = [&](std::string_view key,
                               std::optional<double> fallback) -> std::variant<double, std::string> {
    const toml::node* node = r.get(key);
    if (node == nullptr) {
      if (!fallback) r.refuse_missing(key, "a number, or the path of a dataset");
      return *fallback;
    }
    if (node->is_string()) {
      const std::string path = *node->value<std::string>();
      dataset(key, path);
      return path;
    }
    return r.number_of(*node, key, positive);
  };
  d.monitor = number_or_dataset("monitor", std::nullopt);
  // A written time must be positive, so 0.0 can come only from the default and means that no time
  // was given. plan_toml relies on this when it leaves the key out.
  d.time = number_or_dataset("time", 0.0);
  d.solid_angle = r.boolean("solid_angle", false);
  // The optional stays empty when the key is absent, so number is called only when there is a
  // value to read.
  if (r.raw().get("efficiency_mu_t") != nullptr) {
    d.efficiency_mu_t = r.number("efficiency_mu_t", std::nullopt, positive);
  }
  d.gravity = r.boolean("gravity", false);
  // A length given in the plan wins over that of [instrument], and 0 is allowed. Without the key
  // and without gravity the field keeps its default, and plan_toml does not write it.
  if (r.raw().get("collimation") != nullptr) {
    d.collimation = r.number("collimation", 0.0, [](double v) {
      return v >= 0 ? "" : "a collimation length of at least 0 m";
    });
  } else if (d.gravity) {
    // The fall is over the collimation of [instrument] unless given here.
    if (!plan.instrument) {
      r.refuse_missing("collimation", "m, the collimation length for gravity = true");
    }
    // This works only because parse_plan reads [instrument] before [detector].
    d.collimation = plan.instrument->collimation_length;
  }
  const std::string mask = r.string("mask", std::string());
  if (!mask.empty()) {
    // Splits at the last ":/", so an earlier colon in the file name does no harm.
    // "m.h5:/entry/mask" splits at 4 into "m.h5" and "/entry/mask"; the slash stays with the
    // dataset. A split at 0 would leave no file name.
    const std::size_t split = mask.rfind(":/");
    if (split == std::string::npos || split == 0) {
      r.refuse(r.raw().get("mask")->source(), "mask",
               "the mask of frames is \"FILE:/DATASET\", a boolean dataset (true = bad pixel)");
    }
    d.mask_file = mask.substr(0, split);
    d.mask_dataset = mask.substr(split + 1);
  }
  r.refuse_unknown();

  // What the suite's runs have and frames do not.
  const toml::table& regrouping = *root.get("regrouping")->as_table();
  // The key must be in the table t, since its node gives the line for the message.
  auto refuse_key = [&](const toml::table& t, std::string_view prefix, std::string_view key,
                        const std::string& why) {
    throw Refused(place(file, t.get(key)->source(), std::string(prefix) + std::string(key)) +
                  ": " + why);
  };
  if (!plan.regrouping.mask.empty()) {
    refuse_key(regrouping, "[regrouping] ", "mask",
               "a mask of tessel is for the suite's runs; the mask of frames is [detector] mask");
  }
  if (!plan.regrouping.wedges.empty()) {
    refuse_key(regrouping, "[regrouping] ", "wedges", "wedges are for the suite's runs");
  }
  if (const toml::table* output = root.get("output") ? root.get("output")->as_table() : nullptr) {
    for (const char* key : {"two_d", "report"}) {
      // Only a written true is refused; two_d = false or report = false is allowed in a plan for
      // frames.
      if (const toml::node* node = output->get(key); node != nullptr && node->value_or(false)) {
        refuse_key(*output, "[output] ", key,
                   "the 2D file and the report are made for the suite's runs only");
      }
    }
    const auto& f = plan.output.formats;
    if (std::find(f.begin(), f.end(), "suite") != f.end()) {
      refuse_key(*output, "[output] ", "formats",
                 "the suite's result file holds the suite's runs (at most 256 points)");
    }
  }
  // Both are switched off for frames even when the plan says nothing, so the defaults of the
  // output plan do not apply and plan_toml writes false.
  plan.output.two_d = false;
  plan.output.report = false;
  return d;
}
}  // namespace

// Turns the text of a plan into a Plan, or throws Refused at the first fault with file, line and
// key. Tables read here get a TableReader whose refuse_unknown runs after its keys are taken;
// [instrument] goes to instrument_from_table. [detector] comes last because it uses [instrument],
// judges what the other tables gave and changes the output plan.
Plan parse_plan(std::string_view file, std::string_view text) {
  toml::table root;
  try {
    root = toml::parse(text, std::string(file));
  } catch (const toml::parse_error& e) {
    throw Refused(std::string(file) + ":" + std::to_string(e.source().begin.line) +
                  ": not TOML: " + std::string(e.description()));
  }
  Plan plan;
  plan.file = std::string(file);
  plan.base = input_path(file).parent_path();
  // A bare name such as "plan.toml" has an empty parent path; "." makes the base a directory that
  // relative run names can be joined to.
  if (plan.base.empty()) plan.base = ".";
  TableReader top(file, root, "");

  // [regrouping]
  const toml::table* regrouping = top.table("regrouping");
  if (regrouping == nullptr) top.refuse_missing("[regrouping]", "rondelb's parameters");
  {
    TableReader r(file, *regrouping, "[regrouping] ");
    RegroupingPlan& g = plan.regrouping;
    const toml::node* centre = r.get("centre");
    // The table form gets its own reader, so that an unknown key inside { direct = "RUN" } is
    // refused as well. r.get has already marked "centre" as known, and read_centre asks for it
    // again for the other forms.
    if (centre != nullptr && centre->is_table()) {
      TableReader d(file, *centre->as_table(), "[regrouping] centre.");
      g.centre.kind = CentrePlan::Kind::direct;
      g.centre.direct = d.string("direct", std::nullopt);
      d.refuse_unknown();
    } else {
      g.centre = read_centre(r);
    }
    // Both ends are excluded: 89.9 passes, 90 and -90 are refused.
    g.tilt = r.number("tilt", 0.0, [](double v) {
      return std::fabs(v) < 90 ? "" : "a tilt lies strictly between -90 and 90 degrees";
    });
    g.ring_width = r.number("ring_width", std::nullopt, positive);
    g.distance = r.number("distance", std::nullopt, positive);
    g.wavelength = r.number("wavelength", std::nullopt, positive);
    // A negative prefactor is allowed; only 0 is refused.
    g.prefactor = r.number("prefactor", 1.0, not_zero);
    g.mask = r.string("mask", std::string());
    if (const toml::node* wedges = r.get("wedges")) {
      const toml::array* array = wedges->as_array();
      if (array == nullptr) {
        r.refuse(wedges->source(), "wedges",
                 std::string("expected an array of { phi, width } tables, not ") +
                     type_name(*wedges));
      }
      for (const toml::node& element : *array) {
        if (!element.is_table()) {
          r.refuse(element.source(), "wedges",
                   std::string("expected { phi = ..., width = ... }, not ") + type_name(element));
        }
        // Each wedge is read by its own reader, so both phi and width are required and a third key
        // is refused. The prefix does not say which wedge is at fault; the line number does.
        TableReader w(file, *element.as_table(), "[regrouping] wedges.");
        WedgePlan wedge;
        wedge.phi = w.number("phi", std::nullopt);
        wedge.width = w.number("width", std::nullopt, [](double v) {
          return v > 0 && v <= 180 ? "" : "a wedge opens 0 < width <= 180 degrees";
        });
        w.refuse_unknown();
        g.wedges.push_back(wedge);
      }
    }
    r.refuse_unknown();
  }

  // [instrument]: the Q resolution, as `sans export --instrument` reads it.
  if (const toml::table* instrument = top.table("instrument")) {
    plan.instrument = instrument_from_table(*instrument, file);
  }

  // [normalisation]
  if (const toml::table* normalisation = top.table("normalisation")) {
    TableReader r(file, *normalisation, "[normalisation] ");
    NormalisationPlan& n = plan.normalisation;
    n.cadmium = r.strings("cadmium", false);
    check_run_list(r, "cadmium", n.cadmium);
    // Describes one category of runs by its keys. The category is a reference, so the loop below
    // writes straight into plan.normalisation; a null thickness marks a category that has no
    // thickness key.
    struct Named {
      CategoryPlan& category;
      const char* runs;
      const char* transmission;
      const char* thickness;
    };
    for (const Named& c : {Named{n.water, "water", "water_transmission", nullptr},
                           Named{n.empty_cell, "empty_cell", "empty_cell_transmission", nullptr},
                           Named{n.background, "background", "background_transmission",
                                 "background_thickness"}}) {
      c.category.runs = r.strings(c.runs, false);
      check_run_list(r, c.runs, c.category.runs);
      // Runs and transmission go together: runs without a transmission are refused, and so is a
      // transmission without runs. An empty list, water = [], counts as no runs.
      const bool given = !c.category.runs.empty();
      const toml::node* t = r.get(c.transmission);
      if (given && t == nullptr) {
        r.refuse_missing(c.transmission, std::string("the transmission of the ") + c.runs +
                                             " runs, 0 < T <= 1");
      }
      if (!given && t != nullptr) {
        r.refuse(t->source(), c.transmission,
                 std::string("given without any ") + c.runs + " run");
      }
      // When runs are given, t is not null here, because the missing key was refused above.
      if (given) c.category.transmission = r.number_of(*t, c.transmission, transmission_range);
      // The thickness is read with its default of 1 even when there are no background runs, and
      // unlike the transmission it may be given without them.
      if (c.thickness != nullptr) c.category.thickness = r.number(c.thickness, 1.0, positive);
    }
    if (!n.empty_cell.runs.empty() && n.water.runs.empty()) {
      r.refuse(r.raw().get("empty_cell")->source(), "empty_cell",
               "an empty cell is subtracted from the water: it needs water runs (corrix skips the "
               "empty cell when there is no water)");
    }
    // factor and background_factor may be 0, which makes them differ from water_factor.
    n.factor = r.number("factor", 1.0);
    n.water_factor = r.number("water_factor", 1.0, not_zero);
    n.background_factor = r.number("background_factor", 1.0);
    n.incoherent = r.number("incoherent", 0.0);
    r.refuse_unknown();
  }

  // [[sample]]
  if (const toml::node* samples = top.get("sample")) {
    const toml::array* array = samples->as_array();
    // The test for tables makes the as_table() call in the loop valid for each element. A plan
    // without the key sample is accepted and has no samples.
    if (array == nullptr || !array->is_array_of_tables()) {
      top.refuse(samples->source(), "sample",
                 "expected [[sample]] tables (one or more), not " + std::string(type_name(*samples)));
    }
    std::set<std::string> names;
    for (const toml::node& element : *array) {
      TableReader s(file, *element.as_table(), "[[sample]] ");
      SamplePlan sample;
      // Records where the sample was written, in the same form as the messages, for example
      // "plan.toml:12".
      sample.origin = std::string(file) + ":" + std::to_string(element.source().begin.line);
      sample.name = s.string("name", std::nullopt);
      const std::string fault = [&] {
        if (sample.name.empty() || sample.name == "." || sample.name == ".." ||
            sample.name.find_first_of("/\\") != std::string::npos) {
          return std::string("not a file name (no /, \\, . or ..)");
        }
        // The name goes into the set only after it has passed the tests above, and insert reports
        // whether it was new, so one call both tests and records it.
        return names.insert(sample.name).second ? std::string()
                                                : std::string("a second sample of this name");
      }();
      if (!fault.empty()) s.refuse(s.raw().get("name")->source(), "name", fault);
      sample.runs = s.strings("runs", true);
      // strings has refused a missing key, but runs = [] gets through it and is caught here.
      if (sample.runs.empty()) {
        s.refuse(s.raw().get("runs")->source(), "runs", "a sample needs at least one run");
      }
      check_run_list(s, "runs", sample.runs);
      sample.transmission = s.number("transmission", std::nullopt, transmission_range);
      sample.thickness = s.number("thickness", 1.0, positive);
      sample.concentration = s.number("concentration", 1.0);
      sample.title = s.string("title", std::string());
      s.refuse_unknown();
      plan.samples.push_back(std::move(sample));
    }
  }

  // [output]
  if (const toml::table* output = top.table("output")) {
    TableReader r(file, *output, "[output] ");
    OutputPlan& o = plan.output;
    o.directory = r.string("directory", o.directory);
    if (o.directory.empty()) {
      r.refuse(r.raw().get("directory")->source(), "directory", "an empty directory name");
    }
    // strings would return an empty list for an absent key and so wipe out the default formats;
    // the key is therefore read only when it is there. formats = [] does give an empty list.
    if (r.raw().get("formats") != nullptr) {
      o.formats = r.strings("formats", false);
      for (const std::string& f : o.formats) {
        if (f != "nxcansas" && f != "xml" && f != "csv" && f != "suite") {
          r.refuse(r.raw().get("formats")->source(), "formats",
                   "unknown format \"" + f + "\" (nxcansas, xml, csv or suite)");
        }
      }
    }
    o.two_d = r.boolean("two_d", o.two_d);
    o.report = r.boolean("report", o.report);
    r.refuse_unknown();
  }
  if (const toml::table* detector = top.table("detector")) {
    plan.detector = read_detector(file, *detector, plan, root);
  }
  // Last of all, since only now has each known top-level key been asked for. A misspelled table
  // name is refused here instead of being ignored.
  top.refuse_unknown();
  return plan;
}

Plan read_plan(std::string_view file) {
  return parse_plan(file, read_input(file));
}

namespace {

// The fields of one CSV line: separated by commas, a field between double quotes may hold
// commas and doubled quotes.
std::vector<std::string> csv_fields(std::string_view line) {
  // Starts with one empty field, so back() is valid from the first character on. Each comma
  // outside quotes opens another field: a,"b, ""c""", gives three fields, a then b, "c" and then
  // an empty one.
  std::vector<std::string> fields(1);
  bool quoted_field = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted_field) {
      // This test has to come before the one for a closing quote, since a doubled quote would
      // otherwise end the quoted part. The second quote is skipped by the extra step of i.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted_field = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      // A quote may open in the middle of a field and is itself dropped: ab"c,d" gives abc,d. A
      // quote left open runs to the end of the line.
      quoted_field = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// Strips blanks and tabs at both ends; a text of nothing else gives an empty string.
std::string trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

std::optional<double> csv_number(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text has to be a number: "0.8x" stops short of the end and is refused. from_chars
  // ignores the locale and takes neither a leading blank nor a plus sign, but it does read inf and
  // nan, hence the test for finite.
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

// Reads the table at two levels of severity. A fault in the header makes the whole table unusable
// and throws Refused; a fault in a row is stored in that row's fault, and reading goes on, so the
// caller gets the good rows along with the faulty ones in their order.
std::vector<TableRow> parse_run_table(std::string_view file, std::string_view text) {
  std::vector<std::string> lines;
  {
    std::string current;
    // Lines are split before quotes are looked at, so a quoted field cannot run over a line end. A
    // carriage return before the newline is dropped.
    for (char c : text) {
      if (c == '\n') {
        if (!current.empty() && current.back() == '\r') current.pop_back();
        lines.push_back(std::move(current));
        current.clear();
      } else {
        current += c;
      }
    }
    // Takes a last line that has no newline after it.
    if (!current.empty()) lines.push_back(std::move(current));
  }
  if (lines.empty()) throw Refused(std::string(file) + ": an empty table (no header line)");
  static const std::vector<std::string> known = {"name",      "runs",          "transmission",
                                                 "thickness", "concentration", "title"};
  std::map<std::string, std::size_t> column;
  const std::vector<std::string> header = csv_fields(lines[0]);
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string name = trim(header[i]);
    // An unknown column is refused, so a misspelled "thicknes" does not leave the default
    // thickness in use unnoticed.
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      throw Refused(std::string(file) + ":1: unknown column \"" + name +
                    "\" (the columns are name, runs, transmission, thickness, concentration, "
                    "title)");
    }
    // column maps a name to its position, which lets the columns stand in any order; emplace fails
    // on a repeated name.
    if (!column.emplace(name, i).second) {
      throw Refused(std::string(file) + ":1: the column \"" + name + "\" is named twice");
    }
  }
  for (const char* required : {"name", "runs", "transmission"}) {
    if (!column.contains(required)) {
      throw Refused(std::string(file) + ":1: no column \"" + required +
                    "\" (name, runs and transmission are required)");
    }
  }
  std::vector<TableRow> rows;
  for (std::size_t l = 1; l < lines.size(); ++l) {
    // Blank lines give no row but still count in the numbering below.
    if (trim(lines[l]).empty()) continue;
    TableRow row;
    row.row = static_cast<int>(l);
    const std::vector<std::string> fields = csv_fields(lines[l]);
    // Gives the trimmed text of a column in this row, or nothing when the header lacks that
    // column.
    auto field = [&](const char* name) -> std::optional<std::string> {
      const auto it = column.find(name);
      if (it == column.end() || it->second >= fields.size()) return std::nullopt;
      return trim(fields[it->second]);
    };
    SamplePlan sample;
    sample.origin = std::string(file) + " row " + std::to_string(row.row);
    // Keeps the row with its fault and without the sample read so far. Each call has to be
    // followed by continue, or the row would be added twice.
    auto refuse_row = [&](const std::string& fault) {
      row.fault = fault;
      rows.push_back(row);
    };
    // A count that differs often comes from an unquoted comma, as in a title. The test also makes
    // the dereferences of field("name") and field("runs") below valid, because both columns are
    // required.
    if (fields.size() != header.size()) {
      refuse_row(std::to_string(fields.size()) + " fields, the header names " +
                 std::to_string(header.size()));
      continue;
    }
    sample.name = *field("name");
    if (sample.name.empty() || sample.name == "." || sample.name == ".." ||
        sample.name.find_first_of("/\\") != std::string::npos) {
      refuse_row("name \"" + sample.name + "\" is not a file name");
      continue;
    }
    std::istringstream runs(*field("runs"));
    // The stream splits at blanks, so "r1 r2" is two runs and a run name in the table cannot
    // contain a blank.
    for (std::string run; runs >> run;) sample.runs.push_back(run);
    if (sample.runs.empty() || sample.runs.size() > kMaxRunsPerList) {
      refuse_row("runs: " + std::to_string(sample.runs.size()) + " runs (1 to " +
                 std::to_string(kMaxRunsPerList) + ", separated by blanks)");
      continue;
    }
    std::string fault;
    // Reads one number and notes only the first fault of the row, so the calls below can follow
    // each other without a test in between. An empty field counts as absent: it takes the
    // fallback, or is a fault when required.
    auto number = [&](const char* name, double fallback, bool required,
                      const std::function<std::string(double)>& check) {
      const std::optional<std::string> text = field(name);
      if (!text || text->empty()) {
        if (required && fault.empty()) fault = std::string(name) + ": missing";
        return fallback;
      }
      const std::optional<double> value = csv_number(*text);
      if (!value) {
        if (fault.empty()) fault = std::string(name) + ": \"" + *text + "\" is not a number";
        return fallback;
      }
      const std::string why = check ? check(*value) : std::string();
      if (!why.empty() && fault.empty()) fault = std::string(name) + ": " + why;
      return *value;
    };
    // The fallback 1 does not reach a result: a missing transmission sets fault, and the row is
    // refused below.
    sample.transmission = number("transmission", 1, true, transmission_range);
    sample.thickness = number("thickness", 1, false, positive);
    sample.concentration = number("concentration", 1, false, {});
    sample.title = field("title").value_or("");
    if (!fault.empty()) {
      refuse_row(fault);
      continue;
    }
    row.sample = std::move(sample);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Finds the file behind a name in the plan. DOS names go through input_path and absolute paths
// stay as they are; other names are relative to the plan's own directory and not to the working
// directory, so "a.raw" in runs/plan.toml is runs/a.raw.
fs::path plan_path(const Plan& plan, std::string_view name) {
  if (is_dos_name(name)) return input_path(name);
  const fs::path path{std::string(name)};
  if (path.is_absolute()) return path;
  return plan.base / path;
}

namespace {

// Returns an empty text when the file can serve in its role, otherwise a message that begins with
// the role. The role also steers the checks: the exact text "mask" selects the tests for a mask,
// so callers must pass it unchanged.
std::string run_fault(const Plan& plan, std::string_view name, std::string_view role) {
  const fs::path path = plan_path(plan, name);
  std::error_code ec;
  // The form with an error code does not throw, so an unreadable directory ends up in the same
  // message as a missing file.
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    return std::string(role) + " " + std::string(name) + ": no such file (" + path.string() + ")";
  }
  if (!fs::is_regular_file(status)) {
    return std::string(role) + " " + std::string(name) + ": not a file (" + path.string() + ")";
  }
  if (plan.detector) {
    // A run of frames: its file, dataset, shape, monitor and time, checked without reading it.
    try {
      // The dataset to test comes from [detector]; read_detector refuses a [regrouping] mask, so a
      // mask reaching this branch is that of the frames.
      if (role == "mask") {
        formats::read_mask_dataset(path, plan.detector->mask_dataset, plan.detector->nx,
                                   plan.detector->ny);
      } else {
        formats::check_frame(path, frame_request(*plan.detector));
      }
    } catch (const formats::FrameError& e) {
      return std::string(role) + " " + e.what();
    }
    return {};
  }
  // Without [detector] a run is recognised by its size alone, while a mask has to be no more than
  // an existing regular file.
  if (role != "mask") {
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || detector_size_of_file(size) == 0) {
      // Asked only after the size did not fit, to give a hint that is more useful than the size.
      if (formats::is_hdf5_file(path)) {
        return std::string(role) + " " + std::string(name) +
               ": an HDF5 file; a plan whose runs are frames has a [detector] table";
      }
      return std::string(role) + " " + std::string(name) + ": not a raw run of 128 x 128 or " +
             "64 x 64 cells (" + std::to_string(size) + " bytes)";
    }
  }
  return {};
}

}  // namespace

// Reports the first fault among the runs of one sample; the files that samples share are left to
// shared_fault.
std::string sample_fault(const Plan& plan, const SamplePlan& sample) {
  for (const std::string& run : sample.runs) {
    std::string fault = run_fault(plan, run, "run");
    if (!fault.empty()) return fault;
  }
  return {};
}

// Checks the files that do not belong to one sample: the normalisation runs, the masks and the
// direct-beam run. It stops at the first fault, in that order.
std::string shared_fault(const Plan& plan) {
  const NormalisationPlan& n = plan.normalisation;
  // The pairs hold pointers to the lists of the plan, so the lists themselves are not copied.
  for (const auto& [role, list] :
       {std::pair{"cadmium run", &n.cadmium}, std::pair{"water run", &n.water.runs},
        std::pair{"empty-cell run", &n.empty_cell.runs},
        std::pair{"background run", &n.background.runs}}) {
    for (const std::string& run : *list) {
      std::string fault = run_fault(plan, run, role);
      if (!fault.empty()) return fault;
    }
  }
  if (!plan.regrouping.mask.empty()) {
    std::string fault = run_fault(plan, plan.regrouping.mask, "mask");
    if (!fault.empty()) return fault;
  }
  if (plan.detector && !plan.detector->mask_file.empty()) {
    std::string fault = run_fault(plan, plan.detector->mask_file, "mask");
    if (!fault.empty()) return fault;
  }
  // direct holds a run name only for this kind of centre.
  if (plan.regrouping.centre.kind == CentrePlan::Kind::direct) {
    std::string fault = run_fault(plan, plan.regrouping.centre.direct, "direct-beam run");
    if (!fault.empty()) return fault;
  }
  return {};
}

// Writes the plan for one sample with the defaults filled in, as text meant for parse_plan to read
// again; keys that it would refuse are left out. The centre goes out as numbers whatever its kind,
// so a centre that was to be found must be in x0 and y0 before the call.
std::string plan_toml(const Plan& plan, const SamplePlan& sample,
                      const std::vector<std::string>& comments) {
  auto paths = [&](const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& name : names) {
      // Paths are made absolute, so the written plan means the same files wherever it is stored.
      // lexically_normal tidies "." and ".." in the text alone, without looking at links.
      out.push_back(fs::absolute(plan_path(plan, name)).lexically_normal().string());
    }
    return out;
  };
  const RegroupingPlan& g = plan.regrouping;
  const NormalisationPlan& n = plan.normalisation;
  std::string out;
  // Each comment must be a single line: text after a newline would no longer stand behind the #
  // sign.
  for (const std::string& line : comments) out += "# " + line + "\n";
  out += "\n[regrouping]\n";
  out += "centre = [" + shortest(g.centre.x0) + ", " + shortest(g.centre.y0) + "]\n";
  out += "tilt = " + shortest(g.tilt) + "\n";
  out += "ring_width = " + shortest(g.ring_width) + "\n";
  out += "distance = " + shortest(g.distance) + "\n";
  out += "wavelength = " + shortest(g.wavelength) + "\n";
  out += "prefactor = " + shortest(g.prefactor) + "\n";
  if (!g.mask.empty()) out += "mask = " + toml_string(paths({g.mask})[0]) + "\n";
  // Without wedges this gives "wedges = []", which parse_plan accepts; one wedge gives [{ phi =
  // 0.0, width = 20.0 }].
  out += "wedges = [";
  for (std::size_t i = 0; i < g.wedges.size(); ++i) {
    out += (i ? ", " : "") + std::string("{ phi = ") + shortest(g.wedges[i].phi) +
           ", width = " + shortest(g.wedges[i].width) + " }";
  }
  out += "]\n";
  if (plan.detector) {
    const DetectorPlan& d = *plan.detector;
    // A number is written bare and a dataset path in quotes, the difference by which
    // number_or_dataset tells them apart.
    auto value = [](const std::variant<double, std::string>& v) {
      return std::holds_alternative<double>(v) ? shortest(std::get<double>(v))
                                               : toml_string(std::get<std::string>(v));
    };
    out += "\n[detector]\n";
    out += "pixels = [" + std::to_string(d.nx) + ", " + std::to_string(d.ny) + "]\n";
    out += "pixel_size = [" + shortest(d.pixel_x) + ", " + shortest(d.pixel_y) + "]\n";
    out += "data = " + toml_string(d.data) + "\n";
    out += "monitor = " + value(d.monitor) + "\n";
    // A time not given stays unsaid: 0 is no time the plan may give.
    if (!std::holds_alternative<double>(d.time) || std::get<double>(d.time) > 0) {
      out += "time = " + value(d.time) + "\n";
    }
    out += std::string("solid_angle = ") + (d.solid_angle ? "true" : "false") + "\n";
    if (d.efficiency_mu_t) out += "efficiency_mu_t = " + shortest(*d.efficiency_mu_t) + "\n";
    out += std::string("gravity = ") + (d.gravity ? "true" : "false") + "\n";
    // By now the length is filled in, even if it came from [instrument], so it is written out
    // whenever gravity uses it.
    if (d.gravity) out += "collimation = " + shortest(d.collimation) + "\n";
    if (!d.mask_file.empty()) {
      // Joins the two parts that read_detector split. The dataset begins with a slash, so the text
      // has ":/" between them again; only the file part is made absolute.
      out += "mask = " + toml_string(paths({d.mask_file})[0] + ":" + d.mask_dataset) + "\n";
    }
  }
  if (plan.instrument) {
    const Instrument& in = *plan.instrument;
    out += "\n[instrument]\n";
    out += "wavelength_spread = " + shortest(in.wavelength_spread) + "\n";
    out += "source_aperture = " + shortest(in.source_aperture) + "\n";
    out += "sample_aperture = " + shortest(in.sample_aperture) + "\n";
    out += "collimation_length = " + shortest(in.collimation_length) + "\n";
    out += "detector_resolution = " + shortest(in.detector_resolution) + "\n";
  }
  out += "\n[normalisation]\n";
  out += "cadmium = " + toml_list(paths(n.cadmium)) + "\n";
  out += "water = " + toml_list(paths(n.water.runs)) + "\n";
  // parse_plan refuses a transmission without runs, so it is left out for an empty list, here and
  // for the two categories below.
  if (!n.water.runs.empty()) out += "water_transmission = " + shortest(n.water.transmission) + "\n";
  out += "empty_cell = " + toml_list(paths(n.empty_cell.runs)) + "\n";
  if (!n.empty_cell.runs.empty()) {
    out += "empty_cell_transmission = " + shortest(n.empty_cell.transmission) + "\n";
  }
  out += "background = " + toml_list(paths(n.background.runs)) + "\n";
  if (!n.background.runs.empty()) {
    out += "background_transmission = " + shortest(n.background.transmission) + "\n";
  }
  // Written even without background runs, since parse_plan takes the thickness by itself.
  out += "background_thickness = " + shortest(n.background.thickness) + "\n";
  out += "factor = " + shortest(n.factor) + "\n";
  out += "water_factor = " + shortest(n.water_factor) + "\n";
  out += "background_factor = " + shortest(n.background_factor) + "\n";
  out += "incoherent = " + shortest(n.incoherent) + "\n";
  out += "\n[[sample]]\n";
  out += "name = " + toml_string(sample.name) + "\n";
  out += "runs = " + toml_list(paths(sample.runs)) + "\n";
  out += "transmission = " + shortest(sample.transmission) + "\n";
  out += "thickness = " + shortest(sample.thickness) + "\n";
  out += "concentration = " + shortest(sample.concentration) + "\n";
  out += "title = " + toml_string(sample.title) + "\n";
  out += "\n[output]\n";
  // A relative output directory is resolved against the plan's directory, like the runs.
  out += "directory = " +
         toml_string(fs::absolute(plan_path(plan, plan.output.directory)).lexically_normal().string()) +
         "\n";
  out += "formats = " + toml_list(plan.output.formats) + "\n";
  out += std::string("two_d = ") + (plan.output.two_d ? "true" : "false") + "\n";
  out += std::string("report = ") + (plan.output.report ? "true" : "false") + "\n";
  return out;
}

}  // namespace sans::companion
