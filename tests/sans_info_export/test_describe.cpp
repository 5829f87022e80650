// The kind of a file from its content, the description of the binary kinds, and the reading of
// spectrum files (origin, abscissa, faults), over small fixture files written byte by byte.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "sans/companion/cli.h"
#include "sans/companion/describe.h"
#include "sans/companion/export_formats.h"
#include "sans/companion/resolution.h"
#include "sans/companion/spectra.h"

namespace sans::companion {
namespace {

namespace fs = std::filesystem;

// The bytes of a record file holding records of the given lengths (all bytes `fill`).
std::string record_file(const std::vector<std::size_t>& lengths, char fill = 0) {
  // The byte 0x4b opens the file and 0x82 closes it. Between them a record is cut into blocks of
  // at most 128 bytes, with the same mark byte before and after a block, so a record of 512 bytes
  // takes 4 * 130 = 520 bytes in the file.
  std::string out(1, '\x4b');
  for (std::size_t length : lengths) {
    std::size_t left = length;
    // A do loop, so that a record of length 0 still leaves one empty block with its two marks
    // instead of vanishing from the file.
    do {
      const std::size_t block = std::min<std::size_t>(left, 128);
      const bool more = left > 128;
      // The mark is 0x81 while more of the record follows, otherwise the length of the last block.
      // A record of 300 bytes gives blocks of 128, 128 and 44 marked 0x81, 0x81 and 0x2C; one of
      // exactly 128 is a single block marked 0x80.
      const char mark = static_cast<char>(more ? 0x81 : block);
      out += mark;
      out += std::string(block, fill);
      out += mark;
      left -= block;
    } while (left > 0);
  }
  out += '\x82';
  return out;
}

// The record lengths of a regrouping file: one record of 80 bytes, `map_records` records of 1024,
// then the tables. An empty `tables` stands for a file cut before them.
std::vector<std::size_t> regrouping_records(std::size_t map_records,
                                            std::vector<std::size_t> tables) {
  std::vector<std::size_t> lengths{80};
  lengths.insert(lengths.end(), map_records, 1024);
  lengths.insert(lengths.end(), tables.begin(), tables.end());
  return lengths;
}

// A raw run: the header text padded to 256 bytes, then the counts high byte first.
std::string raw_run(const std::string& header, const std::vector<std::uint16_t>& counts) {
  std::string out = header;
  // Besides padding a short header, resize would cut one longer than 256, so the counts start at
  // byte 256 either way.
  out.resize(256, ' ');
  for (std::uint16_t c : counts) {
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

// The fields stand at fixed columns without separators: the monitor count 100000 ends at character
// 38 and the date follows at once. An edit must keep the widths, or the fields after it are read
// from the wrong columns.
const std::string kRawHeader = "  0500TOZI  CADMIUM       1800  10000022/12/202612:00:00";

// A header of 13 comma-separated items, the last one the number of points, then rows of x, y and
// error split by blanks. The date is written day first, with slashes.
const std::string kRondelb =
    "  0500. 0,SYNTH CADMI,  360000,    1800,  1.0000,22/12/202612:00:00,  5.00,  6.00,"
    " 32.00, 32.00,   .50,  1.0000,  2\r\n"
    " .1047E-02  .2500E+01  .3000E-01\r\n"
    " .2094E-02  .1250E+01  .2000E-01\r\n";
// The layout of kRondelb, but x reaches 344.3, so the reader has to take it for an angle and not
// for Q.
const std::string kArcuat =
    "  0504. 1,SYNTH SPHER,  360000,    1800, 10.0000,22/12/202612:00:00,  5.00,  6.00,"
    " 32.00, 32.00,  2.00,  1.0000,  2\r\n"
    " .1400E+02  .2359E-01  .3816E-04\r\n"
    " .3443E+03  .2373E-01  .3915E-04\r\n";
// Here the rows are comma-separated with signed numbers, and the date is month first with dashes.
// The second intensity is negative, which must be read as a value and not refused.
const std::string kCorrix =
    "ZI0505.01,SPHERES R40,00720000,00003600,  1.0000,12-24-202604:14:00,  5.00,  6.00, 32.00,"
    " 32.00,  0.50,  1.0000,002\r\n"
    "+.1047E-02,+.2500E+01,+.3000E-01\r\n"
    "+.2094E-02,-.1250E+01,+.2000E-01\r\n";
// The sample is blank and both counters are 1. The export tests expect header values of this kind
// to be treated as constants of grafel, not as measurements.
const std::string kGrafel =
    "ZI9000.01,           ,00000001,00000001,  1.0000,12-24-202604:14:00,  2.50, 10.00,  1.00,"
    "  1.00,  1.00,  1.0000,002\r\n"
    "+.1047E-02,+.2500E+01,+.3000E-01\r\n"
    "+.2094E-02,+.1250E+01,+.2000E-01\r\n";
// The two 64.00 stand where the other headers have the beam centre X0, Y0; the export tests expect
// them to be dropped as placeholders.
const std::string kKopia =
    "LA0512.00,SPHERES R40,1200000 ,600     ,  1.0000,12-22-202612:00:00,  2.00, 10.00, 64.00,"
    " 64.00,  1.00,  1.0000,002\r\n"
    "+.9424E-02,+.1861E+01,+.7190E-01\r\n"
    "+.1256E-01,+.1952E+01,+.6377E-01\r\n";
// Not the 13-item layout: a header of ten items, then four lines of eight numbers without any x or
// error column.
const std::string kRingRun =
    "512,SPHERES R40,1200000,600,1.0,0,22-12-2026 12:00:00,2,10,0\r\n"
    "0        670      937      1121     1310     1450     1638     1707\r\n"
    "1801     1824     1824     1792     1872     1809     1683     1625\r\n"
    "1509     1415     1323     1185     1060     926      868      742\r\n"
    "654      522      459      440      345      257      256      0\r\n";

// Gives a test its own temporary directory. Files are written there under chosen names, because
// for some kinds the name decides as well as the content.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "sans-describe-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so it needs writable data, and `pattern`
    // holds the real directory name only after the call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // With the error_code overload a failed removal does not throw out of TearDown; the result is
    // deliberately not checked.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller opens the path. Binary mode keeps the \r\n of the fixtures as written.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  // The kind, or the refusal's message after "NAME: ".
  std::string outcome(const std::string& name, const std::string& bytes) {
    const std::string path = write(name, bytes);
    try {
      return std::string(kind_name(recognise(path, bytes)));
    } catch (const Refused& e) {
      // A refusal has to begin with the path it concerns. The prefix is checked and then cut off,
      // since the temporary directory differs from run to run and could not stand in an expected
      // text.
      const std::string what = e.what();
      EXPECT_EQ(what.rfind(path + ": ", 0), 0u) << what;
      return what.substr(path.size() + 2);
    }
  }
  fs::path dir_;
};

// Runs the recogniser over one small file per case. Neutral names such as "V" and "A" show that
// the content decides; "sregv.p" and "SREGA.P" show that the name helps when the tables are
// missing, in either letter case.
TEST_F(Files, KindsInTheirOrderOfChecks) {
  std::vector<std::uint16_t> zeros64(64 * 64, 0);
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;  // a kind, or the start of the refusal
  };
  // The torn files are cut inside a block. For "torn SREGV.P" the 80-byte record ends at byte 83
  // and the next two at 1123 and 2163, so a cut at 2000 falls in record 3, the one the message
  // names. Fixtures with a zero byte are built with an explicit length, as a plain literal would
  // end there.
  const std::vector<Case> cases = {
      {"empty", "", "the file is empty"},
      {"M128", record_file(std::vector<std::size_t>(8, 512)), "mask"},
      {"M64", record_file(std::vector<std::size_t>(2, 512)), "mask"},
      {"V", record_file(regrouping_records(32, {360, 720, 720, 364})), "sregv"},
      {"A", record_file(regrouping_records(8, {520, 1040, 1040, 524})), "srega"},
      // Cut before the tables: the name tells, or nothing does.
      {"sregv.p", record_file({80}), "sregv"},
      {"SREGA.P", record_file(regrouping_records(3, {})), "srega"},
      {"PARAMS", record_file({80}), "a regrouping file cut before its tables"},
      {"fresh", "\x4b\x82", "an empty record file"},
      {"odd", record_file({100}), "a record file whose first record is 100 bytes"},
      {"torn", record_file({512}).substr(0, 300), "a record file: its record-file framing breaks"},
      {"torn mask", record_file({512, 512}).substr(0, 700), "a mask: its record-file framing"},
      {"torn SREGV.P", record_file(regrouping_records(4, {})).substr(0, 2000),
       "a regrouping file (SREGV.P or SREGA.P): its record-file framing breaks in record 3"},
      {"ZI0500.DAT", raw_run(kRawHeader, zeros64), "raw"},
      {"header.DAT", raw_run(kRawHeader, {}), "raw"},  // refused when described
      {"corrix.asc", "\"TOZI\",\"ZI\",\"C\",\"N\",\"\"\r\n", "settings"},
      {"grafelea.asc", "12,15,\"VGA, Paradise\",\"TOZI\",\"ZI\",\"C\",1,0,\"S\"\r\n", "settings"},
      {"ZI0500.00", kRondelb, "spectrum"},
      {"LA0512", kRingRun, "ring-run"},
      {"ZI0505.E01", ".1047E-02 .2500E+01 .3000E-01 \r\n.2094E-02 .1250E+01 .2000E-01 \r\n",
       "column"},
      {"notes.txt", "some words\r\nand more\r\n", "not a file of the suite: a text"},
      {"junk", std::string("\x01\x02\x03\x00\xff", 5), "not a file of the suite: binary"},
      // What sans writes and reads, by their signatures.
      {"r.h5", std::string("\x89HDF\r\n\x1a\n", 8) + std::string(40, '\0'), "nxcansas"},
      {"f.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0'), "png"},
      {"f.pdf", "%PDF-1.5\n%...", "pdf"},
      {"f.svg", "<?xml version=\"1.0\"?>\n<svg width=\"860pt\">", "svg"},
      {"r.xml", "<?xml version=\"1.0\"?>\n<SASroot version=\"1.1\"><SASentry/></SASroot>",
       "cansas-xml"},
      {"r.csv", "# sans export of ZI0505.01: result of corrix\nq,i,di\n0.01,1,0.1\n", "csv"},
      {"instrument.toml", "wavelength_spread = 0.1 # FWHM\nsource_aperture = 30\n", "instrument"},
      {"other.toml", "wavelength_spread = 0.1\ncolour = \"blue\"\n", "not a file of the suite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = outcome(c.name, c.bytes);
    // Just the start is compared, so an expected text may be shorter than the message; the full
    // outcome is printed on failure.
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << got;
  }
}

// The three counts are chosen to expose a wrong reading: 65535 would be -1 as a signed number, 258
// would be 513 with its bytes swapped, and 7 in the last cell is lost if the reading stops early.
TEST_F(Files, RawRunCountsAreUnsignedAndHighByteFirst) {
  std::vector<std::uint16_t> counts(64 * 64, 0);
  counts[0] = 65535;
  counts[1] = 258;
  counts[4095] = 7;
  const std::string path = write("ZI0500.DAT", raw_run(kRawHeader, counts));
  const Description d = describe(path);
  EXPECT_EQ(d.json["kind"], "raw");
  EXPECT_EQ(d.json["run"], "0500");
  EXPECT_EQ(d.json["title"], "TOZI");
  EXPECT_EQ(d.json["sample"], "CADMIUM");
  EXPECT_EQ(d.json["time"], "1800");
  // The monitor is reported as a number, while the time above stays the text of its field.
  EXPECT_EQ(d.json["monitor"], 100000);
  EXPECT_EQ(d.json["date"], "22/12/2026");
  EXPECT_EQ(d.json["size"], 64);
  EXPECT_EQ(d.json["total_counts"], 65535 + 258 + 7);
  EXPECT_EQ(d.json["highest_count"], 65535);
  EXPECT_EQ(d.json["lowest_count"], 0);
  EXPECT_EQ(d.json["zero_cells"], 4096 - 3);
}

// These files are refused by describe for their size or a header field. The long one has 256 + 2 *
// (4096 + 128) = 8704 bytes, which is more than a 64 x 64 run takes.
TEST_F(Files, DamagedRawRunsAreRefused) {
  std::vector<std::uint16_t> zeros(64 * 64, 0);
  std::string bad_monitor = kRawHeader;
  // Offset 30 is character 31 counted from 1. The new text is also 8 characters long, so the date
  // behind it stays in its columns and the monitor is the one damaged field.
  bad_monitor.replace(30, 8, "  12x456");
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"header.DAT", raw_run(kRawHeader, {}), "a raw run of 256 bytes"},
      {"long.DAT", raw_run(kRawHeader, std::vector<std::uint16_t>(64 * 64 + 128, 1)),
       "a raw run of 8704 bytes"},
      {"monitor.DAT", raw_run(bad_monitor, zeros), "the monitor field (characters 31-38)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(c.name, c.bytes);
    try {
      describe(path);
      // Reached when describe returns normally. The failure is recorded without leaving the loop,
      // so the remaining cases still run.
      ADD_FAILURE() << "not refused";
    } catch (const Refused& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST_F(Files, MaskBadCellsAndTheBoxOfTheGoodOnes) {
  // 64 x 64: row 0 wholly bad (words 1 ... 8 = 0xFF) and cell (63, 63) bad (bit 7 of word 512).
  std::string records;
  std::string words(2 * 512, '\0');
  // A word is two bytes, low byte first, and its cells lie in the low byte: eight words of 0xFF
  // give the 64 cells of row 0, and the odd bytes stay 0.
  for (int w = 0; w < 8; ++w) words[static_cast<std::size_t>(2 * w)] = '\xff';
  words[2 * 511] = '\x80';
  std::string file(1, '\x4b');
  for (int r = 0; r < 2; ++r) {
    const std::string record = words.substr(static_cast<std::size_t>(512 * r), 512);
    for (int b = 0; b < 4; ++b) {
      // The same framing as record_file, written out here because that helper can fill a record
      // with one byte value only. The fourth block is the last of its 512-byte record, so its mark
      // is its length, 128 = 0x80.
      const char mark = b < 3 ? '\x81' : '\x80';
      file += mark + record.substr(static_cast<std::size_t>(128 * b), 128) + mark;
    }
  }
  file += '\x82';
  const Description d = describe(write("BEAMSTOP", file));
  EXPECT_EQ(d.json["kind"], "mask");
  EXPECT_EQ(d.json["size"], 64);
  EXPECT_EQ(d.json["bad_cells"], 65);
  // 64 cells of row 0 and one corner make 65. Row 0 is wholly bad and moves y_min to 1; the single
  // bad corner leaves x_max and y_max at 63, as good cells remain in that row and column.
  EXPECT_EQ(d.json["good_box"],
            (nlohmann::ordered_json{{"x_min", 0}, {"x_max", 63}, {"y_min", 1}, {"y_max", 63}}));
}

// A file that ends after its first record is described and not refused: `complete` is false, the
// rings are null, and the nine parameters are still listed.
TEST_F(Files, RegroupingFileCutBeforeItsTablesIsIncomplete) {
  const Description d = describe(write("SREGV.P", record_file({80})));
  EXPECT_EQ(d.json["kind"], "sregv");
  EXPECT_EQ(d.json["complete"], false);
  EXPECT_EQ(d.json["map_records"], 0);
  EXPECT_TRUE(d.json["rings"].is_null());
  EXPECT_EQ(d.json["parameters"].size(), 9u);
  EXPECT_EQ(d.json["parameters"][4]["unit"], "m");
}

// The name passed to the reader is just a label here, so origin and abscissa must follow from the
// text alone.
TEST(Spectra, OriginAndAbscissaFromTheContent) {
  const struct {
    const char* name;
    // A reference suffices, as the texts are constants that outlive the test.
    const std::string& text;
    SpectrumOrigin origin;
    Abscissa abscissa;
  } cases[] = {
      {"rondelb", kRondelb, SpectrumOrigin::regrouped, Abscissa::q},
      {"arcuat", kArcuat, SpectrumOrigin::regrouped, Abscissa::phi},
      {"corrix", kCorrix, SpectrumOrigin::result, Abscissa::q},
      {"grafel", kGrafel, SpectrumOrigin::stored, Abscissa::q},
      {"kopia", kKopia, SpectrumOrigin::regrouped, Abscissa::q},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Spectrum s = read_spectrum_text(c.name, c.text);
    EXPECT_EQ(s.origin, c.origin);
    EXPECT_EQ(s.abscissa(), c.abscissa) << s.not_q_reason;
    EXPECT_EQ(s.points, 2);
  }
  const Spectrum result = read_spectrum_text("corrix", kCorrix);
  // Exact comparison is sound: .1047E-02 and 0.001047f are the same decimal value and round to the
  // same float.
  EXPECT_EQ(result.x, (std::vector<float>{0.001047f, 0.002094f}));
  EXPECT_EQ(result.y, (std::vector<float>{2.5f, -1.25f}));
  EXPECT_EQ(result.items[0], "ZI0505.01");
  // The items are kept as text, so the leading zeros of the point count survive.
  EXPECT_EQ(result.items[12], "002");
  EXPECT_EQ(result.distance, 5.0f);
  EXPECT_EQ(result.wavelength, 6.0f);
}

TEST(Spectra, NegativeXIsNotQ) {
  std::string text = kGrafel;
  // Both texts are 10 characters long, and find meets the x of the first point first; -.1000E+03
  // is -100.
  text.replace(text.find("+.1047E-02"), 10, "-.1000E+03");
  const Spectrum s = read_spectrum_text("guinier", text);
  EXPECT_EQ(s.abscissa(), Abscissa::phi);
  EXPECT_NE(s.not_q_reason.find("point 1 has x = -100"), std::string::npos) << s.not_q_reason;
}

TEST(Spectra, FaultsAreNamed) {
  // Leaves one point where the header announces two.
  std::string short_file = kCorrix.substr(0, kCorrix.rfind("+.2094"));
  std::string word = kCorrix;
  word.replace(word.find("-.1250E+01"), 10, "  xyz     ");
  std::string many = kCorrix;
  // 257 is one more than the reader holds. The file still has two points, so the limit must be
  // tested before the missing points are noticed.
  many.replace(many.find(",002\r\n"), 6, ",257\r\n");
  std::string twelve = kCorrix;
  // Drops the twelfth item. The search text includes ",002" because an earlier item also reads
  // 1.0000 and must stay.
  twelve.replace(twelve.find(",  1.0000,002"), 13, ",002");
  const struct {
    const char* name;
    std::string text;
    const char* reason;
  } cases[] = {
      {"short", short_file, "the file ends before the 002 points its header announces"},
      {"word", word, "\"xyz\" should be a number"},
      {"many", many, "announces 257 points; the suite's spectrum reader holds 0 to 256"},
      {"twelve", twelve, "does not hold the 13 comma-separated items"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      read_spectrum_text(c.name, c.text);
      ADD_FAILURE() << "not refused";
    } catch (const Refused& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST(Spectra, IsoDateFromBothHeaderForms) {
  // The separator decides the order: dashes mean month first, slashes day first. An impossible
  // month or hour, mixed separators or a missing time give nullopt.
  EXPECT_EQ(iso_date("12-24-202604:14:00"), "2026-12-24T04:14:00");  // corrix, grafel, kopia
  EXPECT_EQ(iso_date("22/12/202612:00:00"), "2026-12-22T12:00:00");  // the raw run's
  EXPECT_EQ(iso_date("13-01-202600:00:00"), std::nullopt);
  EXPECT_EQ(iso_date("12/13/202600:00:00"), std::nullopt);  // month 13 read day first
  EXPECT_EQ(iso_date("12-24-202625:00:00"), std::nullopt);
  EXPECT_EQ(iso_date("12-24/202604:14:00"), std::nullopt);
  EXPECT_EQ(iso_date("12-24-2026"), std::nullopt);
}

TEST(Spectra, FloatTextReadsBackAsTheSameFloat) {
  // 16777217 is 2^24 + 1, which no float holds, so the literal is already 16777216; 1e-38f lies
  // below the smallest normal float and tests the subnormal range.
  for (float v : {0.001047f, -1.25f, 3.816e-05f, 16777217.0f, 1e-38f, 0.0f}) {
    EXPECT_EQ(std::strtof(float_text(v).c_str(), nullptr), v) << float_text(v);
  }
}

// The lines of a text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // Without a further newline `end` is npos, the count becomes huge and substr stops at the end
    // of the text. A final newline adds no empty line: "a\nb\n" gives "a" and "b".
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

TEST(Exports, CsvOfAResult) {
  const ExportModel m = export_model("ZI0505.01", read_spectrum_text("ZI0505.01", kCorrix), false);
  const std::vector<std::string> lines = lines_of(csv_text(m));
  const std::vector<std::string> tail = {"# columns: q (1/A), i (1/cm), di (1/cm)", "q,i,di",
                                         "0.001047,2.5,0.03", "0.002094,-1.25,0.02"};
  // Guards the iterator arithmetic below, which would step before the first line of a shorter
  // text.
  ASSERT_GE(lines.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()), tail);
  for (const char* line : {"# distance: 5.00 m", "# wavelength: 6.00 A", "# X0: 32.00 cm",
                           "# ring width: 0.50 cm", "# concentration: 1.0000"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
  EXPECT_EQ(
      lines[0].rfind("# sans export of ZI0505.01: result of corrix (SANS reduction suite ", 0), 0u);
}

// Header values that grafel fills in with constants must not reach the exports as if measured: the
// model leaves them empty and the XML has no element for them, while the CSV keeps the monitor in
// a comment that says what it is.
TEST(Exports, StoredFileLeavesOutGrafelsConstants) {
  const ExportModel m = export_model("ZI9000.01", read_spectrum_text("ZI9000.01", kGrafel), false);
  EXPECT_EQ(nxcansas_intensity_unit(m), "arbitrary");
  EXPECT_EQ(xml_intensity_unit(m), "none");
  for (const auto* value : {&m.distance, &m.wavelength, &m.x0, &m.y0, &m.ring_width, &m.monitor,
                            &m.counting_time, &m.prefactor, &m.concentration}) {
    EXPECT_FALSE(*value);
  }
  const std::string xml = cansas_xml(m);
  EXPECT_EQ(xml.find("<SDD"), std::string::npos);
  EXPECT_EQ(xml.find("<wavelength"), std::string::npos);
  EXPECT_EQ(xml.find("name=\"monitor\""), std::string::npos);
  EXPECT_NE(xml.find("<radiation>neutron</radiation>"), std::string::npos);
  EXPECT_NE(csv_text(m).find("# monitor: 00000001 (constant of grafel)\n"), std::string::npos);
  // Without instrument values there is no resolution to compute.
  ExportChoices choices;
  choices.instrument = Instrument{0.1, 30, 10, 5, 0};
  // A resolution needs wavelength, distance and ring width. With these empty, asking for one is
  // refused instead of being computed from the constants.
  EXPECT_THROW(export_model("ZI9000.01", read_spectrum_text("ZI9000.01", kGrafel), false, choices),
               Refused);
}

TEST(Exports, KopiasPlaceholdersAreLeftOutAndItsRingWidthUsed) {
  const Spectrum s = read_spectrum_text("LA0512.00", kKopia);
  EXPECT_TRUE(s.ring_detector);
  EXPECT_FALSE(read_spectrum_text("ZI0500.00", kRondelb).ring_detector);
  ExportChoices choices;
  choices.instrument = Instrument{0.1, 20, 8, 2, 0};
  const ExportModel m = export_model("LA0512.00", s, false, choices);
  EXPECT_FALSE(m.x0);
  EXPECT_FALSE(m.y0);
  EXPECT_FALSE(m.concentration);
  EXPECT_EQ(m.ring_width, kRingDetectorRingWidth);
  EXPECT_EQ(m.distance, 2.0f);
  ASSERT_EQ(m.qdev.size(), 2u);
  // The arguments after the instrument are wavelength 10, distance 2, ring width 1 and Q, so the
  // expected value uses the ring width of the ring detector together with the header's own
  // wavelength and distance.
  EXPECT_DOUBLE_EQ(m.qdev[0], sigma_q(*choices.instrument, 10, 2, 1, s.x[0]));
  const std::string xml = cansas_xml(m);
  EXPECT_EQ(xml.find("<beam_center"), std::string::npos);
  EXPECT_NE(xml.find("<Qdev unit=\"1/A\">"), std::string::npos);
  EXPECT_NE(csv_text(m).find("# X0: 64.00 (placeholder of kopia)\n"), std::string::npos);
}

// A spectrum of four rings, two of them without good cells (I = 0, error 0) as rondelb writes
// the rings under the beam stop.
const std::string kMasked =
    "  0500. 0,SYNTH CADMI,  360000,    1800,  1.0000,22/12/202612:00:00,  5.00,  6.00,"
    " 32.00, 32.00,   .50,  1.0000,  4\r\n"
    " .1047E-02  .0000E+00  .0000E+00\r\n"
    " .2094E-02  .0000E+00  .0000E+00\r\n"
    " .3141E-02  .2500E+01  .3000E-01\r\n"
    " .4188E-02  .1250E+01  .2000E-01\r\n";

TEST(Exports, PointsWithoutAMeasurementAreLeftOutOrMarked) {
  const Spectrum s = read_spectrum_text("ZI0500.00", kMasked);
  ExportChoices choices;
  choices.instrument = Instrument{0.1, 30, 10, 5, 5};
  const ExportModel m = export_model("ZI0500.00", s, false, choices);
  // `rows` holds indices into the spectrum counted from 0: the rings 0 and 1 have error 0 and are
  // dropped, 2 and 3 stay.
  EXPECT_EQ(m.rows, (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(m.left_out, 2u);
  EXPECT_NE(m.note.find("2 points carry no measurement"), std::string::npos) << m.note;
  const std::vector<std::string> csv = lines_of(csv_text(m));
  // Two data rows end the text, so the column names are third from the end. The dq column appears
  // because an instrument was chosen.
  EXPECT_EQ(std::vector<std::string>(csv.end() - 3, csv.end() - 2),
            std::vector<std::string>{"q,i,di,dq"});
  EXPECT_EQ(csv[csv.size() - 2].rfind("0.003141,2.5,0.03,", 0), 0u);
  const std::string xml = cansas_xml(m);
  std::size_t rows = 0;
  for (std::size_t at = xml.find("<Idata>"); at != std::string::npos;
       at = xml.find("<Idata>", at + 1))
    ++rows;
  EXPECT_EQ(rows, 2u);
  EXPECT_EQ(m.date_iso, "2026-12-22T12:00:00");

  // The same choices are used again, so the instrument still applies. Now the four rings stay and
  // `measured` marks the first two as empty; they get a resolution too, as it does not depend on
  // the intensity.
  choices.keep_masked = true;
  const ExportModel kept = export_model("ZI0500.00", s, false, choices);
  EXPECT_EQ(kept.rows.size(), 4u);
  EXPECT_EQ(kept.measured, (std::vector<bool>{false, false, true, true}));
  EXPECT_EQ(kept.left_out, 0u);
  EXPECT_EQ(kept.qdev.size(), 4u);
}

}  // namespace
}  // namespace sans::companion
