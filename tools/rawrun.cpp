// rawrun: writes a raw detector file, for tests and sample data.
//
// The file is a header record of 256 bytes (text in its first 127 characters, blanks after)
// followed by N*N/128 count records of 128 counts each, every count 16 bits high byte first,
// cells in detector order (row after row, inside a row by increasing column).
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Turns command-line options into one run in memory, a 127-character header and an array of n*n
// counts, and writes it out at the end. run_main goes over the arguments twice: first for the
// detector size, which fixes the length of the array, then for the rest in order, so that later
// options overwrite earlier ones. The parsing and placing helpers throw UsageError on bad input,
// and main turns that into exit status 2 and other standard exceptions into 1. The output is
// opened only after every option has been accepted, so a bad argument leaves an existing file
// untouched.
constexpr std::size_t kRecordBytes = 256;
constexpr std::size_t kHeaderChars = 127;
// At two bytes a count, 128 counts fill one 256-byte record; n = 64 gives 4096 / 128 = 32 records
// and n = 128 gives 128.
constexpr std::size_t kCountsPerRecord = 128;

constexpr std::string_view kHelp = R"(Usage: rawrun OUTPUT [options]

Writes a raw detector file at OUTPUT (a plain path; its directory must exist): a 256-byte
header record, then N*N/128 count records of 128 counts, high byte first, in detector order
(row y after row, inside a row by increasing column x; x and y count from 0).

Detector:
  --n 64|128            cells per side (default 128)
  --records K           write only the first K count records (a short file; 0 = header only)

Header fields (characters counted from 1; everything not given is blank):
  --run TEXT            characters 1..6, right-justified (e.g. --run 0500 gives "  0500")
  --title TEXT          characters 7..12, left-justified
  --sample TEXT         characters 13..24, left-justified
  --time TEXT           characters 25..30, right-justified
  --monitor TEXT        characters 31..38, right-justified (normally an integer)
  --date TEXT           characters 39..48, left-justified
  --at COL=TEXT         TEXT placed from character COL on (e.g. --at 49=ABCDEFGH)
  --header-raw TEXT     the 127 header characters verbatim (shorter text is padded with blanks)
A text longer than its field is an error. Options apply in the order given.

Counts (0..65535; all 0 unless given; options apply in the order given, later ones win):
  --flat V              every cell V
  --ramp                cell (x,y) counts y*N+x (modulo 65536)
  --cell X,Y=V          cell (X,Y) counts V (may be repeated)
  --disc CX,CY,R=V      every cell whose distance from (CX,CY) is at most R counts V
                        (CX, CY, R in cells, may be fractional)
  --counts FILE         N*N whitespace-separated numbers in detector order ("-" = stdin)

Example:
  rawrun C/DATA/ZI0500.DAT --run 0500 --title TOZI --time 600 --monitor 100000 \
         --date 12-22-2026 --flat 10 --disc 64,64,5=0
)";

// Marks bad arguments and bad counts input. Its handler in main has to stand before the one for
// std::exception, which would otherwise catch it too and return 1.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Run {
  int n = 128;
  long records = -1;  // -1: all
  // Stays exactly 127 characters long: place and place_at replace a span with text of the same
  // length, and write_run relies on that length.
  std::string header = std::string(kHeaderChars, ' ');
  std::vector<std::uint16_t> counts = std::vector<std::uint16_t>(128 * 128, 0);
};

long parse_integer(std::string_view text, std::string_view what) {
  long value = 0;
  const auto* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so the test on ptr is what rejects
  // "12x"; a number too large for long shows up in ec.
  if (text.empty() || result.ec != std::errc() || result.ptr != end) {
    throw UsageError("bad " + std::string(what) + ": '" + std::string(text) + "'");
  }
  return value;
}

double parse_real(std::string_view text, std::string_view what) {
  double value = 0;
  const auto* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  // from_chars accepts "inf" and "nan", hence the isfinite test: a NaN would make every distance
  // comparison in set_disc false, and an infinite radius would cover the whole detector.
  if (text.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) {
    throw UsageError("bad " + std::string(what) + ": '" + std::string(text) + "'");
  }
  return value;
}

std::uint16_t parse_count(std::string_view text) {
  const long value = parse_integer(text, "count");
  // Checked before the cast, which would wrap 65536 to 0 without notice.
  if (value < 0 || value > 65535) {
    throw UsageError("count out of 0..65535: " + std::string(text));
  }
  return static_cast<std::uint16_t>(value);
}

// Splits "A,B=V" style arguments: the part before '=' at the commas, and the value after it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto pos = text.find(separator, start);
    // At the last part pos is npos, and the oversized length makes substr take the rest. Empty
    // parts are kept, so "3,,5" gives three, and the number parsers then reject the empty one. The
    // parts are views into the caller's text.
    parts.push_back(text.substr(start, pos - start));
    if (pos == std::string_view::npos) return parts;
    start = pos + 1;
  }
}

// Rewrites the whole field, blanks included, so repeating an option leaves nothing of the earlier
// text. Columns count from 1. For --monitor 120000, width 8 less 6 characters gives offset 2: two
// blanks, then the number, in characters 31..38.
void place(Run& run, std::size_t column, std::size_t width, std::string_view text, bool right,
           std::string_view what) {
  if (text.size() > width) {
    throw UsageError(std::string(what) + " longer than " + std::to_string(width) +
                     " characters: '" + std::string(text) + "'");
  }
  std::string field(width, ' ');
  field.replace(right ? width - text.size() : 0, text.size(), text);
  run.header.replace(column - 1, width, field);
}

// Unlike place, it changes only as many characters as the text has and leaves the rest as they
// were. The first '=' ends the column, so the text may itself contain '='.
void place_at(Run& run, std::string_view argument) {
  const auto eq = argument.find('=');
  if (eq == std::string_view::npos) throw UsageError("--at needs COL=TEXT");
  const long column = parse_integer(argument.substr(0, eq), "column");
  const std::string_view text = argument.substr(eq + 1);
  // The test for column < 1 has to come first: with 0 the unsigned subtraction wraps, and adding
  // the length of a nonempty text wraps it back to a small number that would pass the second test.
  if (column < 1 || static_cast<std::size_t>(column) - 1 + text.size() > kHeaderChars) {
    throw UsageError("--at text does not fit characters 1..127: " + std::string(argument));
  }
  run.header.replace(static_cast<std::size_t>(column) - 1, text.size(), text);
}

// "X,Y=V" or "CX,CY,R=V": the numbers before '=' and the count after it.
std::pair<std::vector<std::string_view>, std::uint16_t> cell_argument(std::string_view argument,
                                                                      std::size_t numbers,
                                                                      std::string_view option) {
  const auto eq = argument.find('=');
  if (eq == std::string_view::npos) throw UsageError(std::string(option) + " needs ...=V");
  auto parts = split(argument.substr(0, eq), ',');
  // Lets the callers index the parts without checking the size again.
  if (parts.size() != numbers) {
    throw UsageError(std::string(option) + ": bad argument '" + std::string(argument) + "'");
  }
  return {parts, parse_count(argument.substr(eq + 1))};
}

void set_cell(Run& run, std::string_view argument) {
  const auto [parts, value] = cell_argument(argument, 2, "--cell");
  const long x = parse_integer(parts[0], "column");
  const long y = parse_integer(parts[1], "row");
  // Without the test on x, a column equal to n would land on the first cell of the next row. In
  // range, "3,2=7" at n = 128 sets index 2*128 + 3 = 259.
  if (x < 0 || x >= run.n || y < 0 || y >= run.n) {
    throw UsageError("--cell outside the detector: " + std::string(argument));
  }
  run.counts[static_cast<std::size_t>(y * run.n + x)] = value;
}

// The edge belongs to the disc: for "64,64,5=0" cell (67,68) lies at distance 5 and is set, while
// (68,68) at about 5.66 is not. The centre may lie outside the detector, and a negative radius
// selects no cell.
void set_disc(Run& run, std::string_view argument) {
  const auto [parts, value] = cell_argument(argument, 3, "--disc");
  const double cx = parse_real(parts[0], "centre column");
  const double cy = parse_real(parts[1], "centre row");
  const double r = parse_real(parts[2], "radius");
  for (int y = 0; y < run.n; ++y) {
    for (int x = 0; x < run.n; ++x) {
      if (std::hypot(x - cx, y - cy) <= r)
        run.counts[static_cast<std::size_t>(y * run.n + x)] = value;
    }
  }
}

void read_counts(Run& run, const std::string& path) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (path != "-") {
    file.open(path);
    if (!file) throw UsageError("cannot read " + path);
    in = &file;
  }
  const std::size_t cells = static_cast<std::size_t>(run.n) * static_cast<std::size_t>(run.n);
  std::size_t k = 0;
  std::string word;
  while (*in >> word) {
    // Tested before the store, so that a surplus number cannot write past the end of the array.
    if (k == cells)
      throw UsageError(path + " holds more than " + std::to_string(cells) + " numbers");
    run.counts[k++] = parse_count(word);
  }
  if (k != cells) {
    throw UsageError(path + " holds " + std::to_string(k) + " numbers, " + std::to_string(cells) +
                     " are needed");
  }
}

// run.records must not exceed n*n/128, because the loop below indexes the counts unchecked;
// run_main enforces this.
void write_run(const Run& run, const std::string& path) {
  const std::size_t cells = static_cast<std::size_t>(run.n) * static_cast<std::size_t>(run.n);
  const std::size_t all_records = cells / kCountsPerRecord;
  const std::size_t records = run.records < 0 ? all_records : static_cast<std::size_t>(run.records);
  std::string bytes(kRecordBytes, ' ');
  bytes.replace(0, kHeaderChars, run.header);
  bytes.reserve(kRecordBytes * (records + 1));
  for (std::size_t k = 0; k < records * kCountsPerRecord; ++k) {
    // The shift fixes the byte order whatever the host's own: 500 is 0x01F4 and goes out as 1,
    // then 244.
    bytes.push_back(static_cast<char>(run.counts[k] >> 8));
    bytes.push_back(static_cast<char>(run.counts[k] & 0xFF));
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the test after it also catches errors that appear only then, as
  // well as a failed open.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

int run_main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const auto& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      return 0;
    }
  }
  // --n decides the detector size before any count option is applied.
  Run run;
  // A trailing --n without a value is passed over here; value() reports it in the second pass.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--n") {
      run.n = static_cast<int>(parse_integer(args[i + 1], "--n"));
      if (run.n != 64 && run.n != 128) throw UsageError("--n must be 64 or 128");
    }
  }
  run.counts.assign(static_cast<std::size_t>(run.n * run.n), 0);

  std::string output;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option.rfind("--", 0) != 0) {
      if (!output.empty()) throw UsageError("more than one output path: " + option);
      output = option;
      continue;
    }
    // Moves i on to the value, so each branch must call it exactly once; otherwise the value would
    // be read as an option or as the output path. That is also how "-" after --counts is kept from
    // being taken for the path.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(option + " needs a value");
      return args[++i];
    };
    if (option == "--n") {
      // The size is already applied; this only steps over the number.
      value();
    } else if (option == "--records") {
      run.records = parse_integer(value(), "--records");
      // Refusing negatives keeps -1 free to mean that the option was not given.
      if (run.records < 0 || run.records > run.n * run.n / static_cast<long>(kCountsPerRecord)) {
        throw UsageError("--records must be 0.." + std::to_string(run.n * run.n / 128));
      }
    } else if (option == "--run") {
      place(run, 1, 6, value(), true, "--run");
    } else if (option == "--title") {
      place(run, 7, 6, value(), false, "--title");
    } else if (option == "--sample") {
      place(run, 13, 12, value(), false, "--sample");
    } else if (option == "--time") {
      place(run, 25, 6, value(), true, "--time");
    } else if (option == "--monitor") {
      place(run, 31, 8, value(), true, "--monitor");
    } else if (option == "--date") {
      place(run, 39, 10, value(), false, "--date");
    } else if (option == "--at") {
      place_at(run, value());
    } else if (option == "--header-raw") {
      // Covers all 127 characters, so it wipes every header option given before it.
      place(run, 1, kHeaderChars, value(), false, "--header-raw");
    } else if (option == "--flat") {
      run.counts.assign(run.counts.size(), parse_count(value()));
    } else if (option == "--ramp") {
      for (std::size_t k = 0; k < run.counts.size(); ++k) {
        // Cells are stored row after row, so k is already y*n + x; the largest, 127*128 + 127 =
        // 16383, fits in 16 bits.
        run.counts[k] = static_cast<std::uint16_t>(k & 0xFFFF);
      }
    } else if (option == "--cell") {
      set_cell(run, value());
    } else if (option == "--disc") {
      set_disc(run, value());
    } else if (option == "--counts") {
      read_counts(run, value());
    } else {
      throw UsageError("unknown option " + option);
    }
  }
  if (output.empty()) throw UsageError("no output path given");
  write_run(run, output);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run_main(argc, argv);
  } catch (const UsageError& e) {
    std::cerr << "rawrun: " << e.what() << " (see rawrun --help)\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "rawrun: " << e.what() << '\n';
    return 1;
  }
}
