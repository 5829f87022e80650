// What corrix writes for a result: the names, the result file (a spectrum file with the
// 13-item header), the column file and the printed report with its ESC/P codes. These are
// pure functions returning the exact bytes; the program writes them through File and Printer.
#pragma once

#include <string>
#include <string_view>

#include "sans/normalisation/computation.h"

namespace sans::normalisation {

// The last extension number tried for a result name.
inline constexpr int kMaxResultExtension = 99;

// The names of the result with extension number k (1 ... 99), for the number part of the
// last sample's identifier: "ZI0500.01", "ZI0500.E01", "0500.01".
struct ResultNames {
  std::string result;
  std::string column;
  std::string short_name;
};
ResultNames result_names(std::string_view prefix, std::string_view number_part, int k);

// What the header line of a result file holds besides the result's points.
struct ResultHeader {
  std::string_view name;          // the result name, 9 characters
  std::string_view title;         // cut to 11 characters
  std::string_view monitor_text;  // 8 characters, sum_text() of the sample monitor sum
  std::string_view time_text;     // 8 characters, sum_text() of the sample time sum
  const SampleHeader& sample;     // items 5, 7 ... 11 of the last sample file, as text
  float concentration = 1;
  std::string_view date;  // MM-DD-YYYY
  std::string_view time;  // HH:MM:SS
};

// The result file: the 115-character header line and one 32-character line per point
// ("+.1000E-01,-.2500E+01,+.3000E-01"), each ended by CR LF.
std::string result_file_text(const ResultHeader& header, const Result& result);

// The column file: Q, I and ERR of each point with "#.####^^^^ ", CR LF, no header.
std::string column_file_text(const Result& result);

// What the printed report shows.
struct ReportContent {
  std::string_view result_name;
  std::string_view title;  // printed whole
  const SampleHeader& sample;
  const Factors& factors;
  std::string_view prefix;  // the file prefix of every identifier
  const Category& cadmium;
  const Category& water;
  const Category& empty_cell;
  const Category& background;
  const Category& sample_list;
  const Result& result;
  std::string_view date;
  std::string_view time;
};

// The report as sent to the printer: draft quality, 15 characters per inch and a form feed,
// the centred title, the factors, the files of every category, the formula, one line per point
// and the date.
std::string report_text(const ReportContent& content);

}  // namespace sans::normalisation
