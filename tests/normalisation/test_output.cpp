/*
 * Compares the texts corrix produces, byte for byte, with literals: the file names, the result
 * file, the column file and the printed report. Small hand-made results and categories are passed
 * straight to the text functions, so no spectrum is read and nothing is normalised here. The
 * literals fix widths, padding, signs and line ends, and changing any of these in the output code
 * requires changing them here as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sans/normalisation/output.h"

namespace sans::normalisation {
namespace {

// The extension has two digits at both ends of the tested range, 1 and 99. The column file puts an
// E before them, and the short name leaves out the prefix.
TEST(ResultNames, ExtensionOnTwoDigits) {
  struct Case {
    int k;
    const char *result, *column, *short_name;
  };
  for (const Case& c : {Case{1, "ZI0500.01", "ZI0500.E01", "0500.01"},
                        Case{10, "ZI0500.10", "ZI0500.E10", "0500.10"},
                        Case{99, "ZI0500.99", "ZI0500.E99", "0500.99"}}) {
    const ResultNames names = result_names("ZI", "0500", c.k);
    EXPECT_EQ(names.result, c.result);
    EXPECT_EQ(names.column, c.column);
    EXPECT_EQ(names.short_name, c.short_name);
  }
}

// Two points: Q = 0.01, I = -2.5, ERR = 0.03, and a point whose intensity is 0.
Result two_points() {
  // The values are consistent with I = ECH - BF: 1.25 - 3.75 = -2.5 and 0.5 - 0.5 = 0. The zero
  // intensity is there for the report, where a ratio to it cannot be printed.
  Result r;
  r.points = 2;
  r.q[0] = 0.01f, r.intensity[0] = -2.5f, r.error[0] = 0.03f;
  r.sample[0] = 1.25f, r.background[0] = 3.75f;
  r.q[1] = 0.5f, r.intensity[1] = 0, r.error[1] = 0.0012f;
  r.sample[1] = 0.5f, r.background[1] = 0.5f;
  return r;
}

// The items carry no leading blanks, so the writer has to restore the width: "5.00" goes out as "
// 5.00". The title in here is not the one written; the result file takes the title from its own
// header.
const SampleHeader kSample{"TITLE      ", "1.0000", "5.00", "6.00", "32.00", "31.50", "1.00"};

TEST(ResultFile, HeaderPiecesAndPointLinesByteForByte) {
  const ResultHeader header{"ZI0500.03", "UNE SOLUTION DILUEE", "00123456", "00003600", kSample,
                            0.5f,        "01-02-2026",          "03:04:05"};
  const std::string text = result_file_text(header, two_points());
  const std::string first_line =
      "ZI0500.03,UNE SOLUTIO,00123456,00003600,  1.0000,01-02-202603:04:05,  5.00,  6.00, "
      "32.00, 31.50,  1.00,  0.5000,002";
  // The title is cut to 11 characters and date and time share 18, which keeps the line at 115
  // whatever the title length.
  EXPECT_EQ(first_line.size(), 115u);
  EXPECT_EQ(text, first_line + "\r\n" +
                      "+.1000E-01,-.2500E+01,+.3000E-01\r\n"
                      "+.5000E+00,+.0000E+00,+.1200E-02\r\n");
}

TEST(ResultFile, ShortNameAndTitleArePaddedToTheirPieces) {
  const ResultHeader header{"ZI05.01", "EAU", "00000100",   "00000010",
                            kSample,   1.0f,  "01-02-2026", "03:04:05"};
  Result none;
  const std::string text = result_file_text(header, none);
  // The name is filled to 9 characters and the title to 11, so with their commas they take 22.
  // Without points the file is the header alone, ending in 000.
  EXPECT_EQ(text.substr(0, 22), "ZI05.01  ,EAU        ,");
  EXPECT_EQ(text.substr(text.size() - 6), ",000\r\n");
}

TEST(ColumnFile, ThreeColumnsEachFollowedByABlank) {
  EXPECT_EQ(column_file_text(two_points()),
            " .1000E-01 -.2500E+01  .3000E-01 \r\n"
            " .5000E+00  .0000E+00  .1200E-02 \r\n");
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Empty lines are kept as empty strings. Text after the last CR LF would leave start short of
  // the end, which the check below reports.
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the report ends with CR LF";
  return lines;
}

TEST(Report, CodesFactorsFileListAndPointLines) {
  Factors f;
  f.t_water = 0.9f, f.t_empty = 0.95f, f.t_background = 0.85f, f.e_background = 2;
  f.t_sample = 0.5f, f.e_sample = 1.5f;
  f.fn = 2, f.fw = 1, f.fb = 0.5f, f.bi = 0.25f, f.concentration = 3;
  Category cadmium, water, empty, background, sample;
  // The slots are filled directly because the report prints only identifiers and monitors, the
  // latter in units of 10000: 12346 appears as 1.235. The empty cell has no files and therefore
  // gets no line.
  cadmium.slots[0] = {"0400.00", 12346}, cadmium.files = 1;
  water.slots[0] = {"0401.00", 100000}, water.slots[1] = {"0401.01", 5000}, water.files = 2;
  background.slots[0] = {"0403.00", 20000}, background.files = 1;
  sample.slots[0] = {"0500.03", 123456}, sample.files = 1;
  const Result result = two_points();
  const ReportContent content{"ZI0500.01", "SOLUTION A", kSample,   f,          "ZI",
                              cadmium,     water,        empty,     background, sample,
                              result,      "01-02-2026", "03:04:05"};
  const std::string report = report_text(content);
  // The prefix contains a zero byte, so the length 8 has to be given; without it the string would
  // stop after two characters.
  EXPECT_EQ(report.substr(0, 8), std::string("\x1bx\0\x1bg\x0c\r\n", 8));
  const std::vector<std::string> lines = lines_of(report);
  const std::vector<std::string> expected = {
      std::string("\x1bx\0\x1bg\x0c", 6),
      std::string(36, ' ') + "SPECTRE ZI0500.01: SOLUTION A",
      "",
      "  Longueur d'onde (A): L= 6.00",
      "  Distance (m):        D= 5.00",
      "  Concentration:       c=  3 ",
      "  Bruit incoherent:   BI=  .25 ",
      "  Facteur norm.        F=  2 ",
      "  Facteur:            FW=  1 ",
      "  Facteur:            FB=  .5 ",
      "",
      "  Cadmium                     ZI0400.00  Mon= 1.235",
      "  Eau (ou Vanadium)           ZI0401.00  Mon=10.000  Tr=0.9000",
      "  Eau (ou Vanadium)           ZI0401.01  Mon= 0.500  Tr=0.9000",
      "  Bruit de fond echantillon   ZI0403.00  Mon= 2.000  Tr=0.8500  Ep=2.0000",
      "  Echantillon                 ZI0500.03  Mon=12.346  Tr=0.5000  Ep=1.5000",
      "",
      "  ECH=(FN/FW)*(I(ech)/MTe)/(W-CV)          BF=(FN*FB/FW)*(I(bf)/MTe)/(W-CV)          "
      "I=ECH-BF-BI",
      "",
      " N      Q          I           ECH         BF           C/I      ERR ABS",
      "",
      " 1  .1000E-01  -.2500E+01  +.1250E+01  +.3750E+01  -.1200E+01  .3000E-01",
      " 2  .5000E+00  +.0000E+00  +.5000E+00  +.5000E+00  **********  .1200E-02",
      "",
      "  01-02-2026 03:04:05",
      "",
      "",
      "",
  };
  // C/I is the concentration over the intensity, 3 / -2.5 = -1.2 at the first point; at the second
  // the intensity is 0 and asterisks fill the column.
  EXPECT_EQ(lines, expected);
}

TEST(Report, TitleIsCentredOnItsCharactersAndPrintedWhole) {
  Factors f;
  Category none;
  Result result;
  const std::string title = "échantillon très dilué n° 3";  // 27 characters
  const ReportContent content{"ZI0500.01", title, kSample, f,      "ZI", none, none,
                              none,        none,  none,    result, "",   ""};
  const std::vector<std::string> lines = lines_of(report_text(content));
  ASSERT_GT(lines.size(), 1u);
  // Half the title length is taken off column 41, counted in characters: 27 / 2 = 13 leaves 28
  // blanks. Counting UTF-8 bytes would give 31 and shift the title left. Unlike in the result
  // file, it is not cut.
  EXPECT_EQ(lines[1], std::string(41 - 13, ' ') + "SPECTRE ZI0500.01: " + title);
}

}  // namespace
}  // namespace sans::normalisation
