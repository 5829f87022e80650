// Tests of the record templates: output and input through the templates the programs use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "sans/platform/console.h"
#include "sans/platform/file.h"
#include "sans/platform/printer.h"
#include "sans/runtime/fortran/record_templates.h"

namespace sans::runtime::fortran {
namespace {

using Records = std::vector<std::string>;

float four_chars(const char* text) {
  float f;
  std::memcpy(&f, text, 4);
  return f;
}

// A test name from a case's template: its letters and digits, after the case's index (gtest
// names hold nothing else).
std::string case_name(std::size_t index, std::string_view tmpl) {
  std::string name = std::to_string(index);
  for (char c : tmpl.substr(0, 40)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      name += c;
    } else if (name.back() != '_') {
      name += '_';
    }
  }
  while (name.back() == '_') name.pop_back();
  return name;
}

// The templates of the cases are parsed by the compiler, as the programs' are.
struct OutputCase {
  Template tmpl;
  std::vector<FormatValue> values;
  Records records;
};

class Output : public ::testing::TestWithParam<OutputCase> {};

TEST_P(Output, WritesRecords) {
  const OutputCase& c = GetParam();
  EXPECT_EQ(format_records(c.tmpl, c.values), c.records) << c.tmpl.text();
}

std::string output_name(const ::testing::TestParamInfo<OutputCase>& info) {
  return case_name(info.index, info.param.tmpl.text());
}

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Fields, Output,
    ::testing::Values(
        OutputCase{"(F5.2)", {31.5f}, {"31.50"}}, OutputCase{"(I4)", {12345}, {"****"}},
        OutputCase{"(I2)", {7}, {" 7"}}, OutputCase{"(I3)", {-5}, {" -5"}},
        OutputCase{"(I2)", {-10}, {"**"}}, OutputCase{"(I1)", {0}, {"0"}},
        OutputCase{"(F8.4)", {0.5f}, {"   .5000"}}, OutputCase{"(F8.4)", {0.0f}, {"   .0000"}},
        OutputCase{"(F8.4)", {1.0f}, {"  1.0000"}}, OutputCase{"(F6.2)", {5.0f}, {"  5.00"}},
        OutputCase{"(F6.2)", {1000.0f}, {"******"}}, OutputCase{"(F6.2)", {-0.7f}, {"  -.70"}},
        OutputCase{"(F5.2)", {0.125f}, {"  .13"}}, OutputCase{"(F5.2)", {-0.125f}, {" -.13"}},
        OutputCase{"(F4.1)", {9.96f}, {"10.0"}}, OutputCase{"(F3.1)", {9.96f}, {"***"}},
        OutputCase{"(F4.0)", {0.0f}, {"  0."}}, OutputCase{"(F6.0)", {64.0f}, {"   64."}},
        OutputCase{"(F13.2)", {123456.789f}, {"    123456.79"}},
        OutputCase{"(F8.6)", {0.00087965f}, {" .000880"}},
        OutputCase{"(F8.4)", {kInf}, {"********"}}, OutputCase{"(F5.1)", {kNaN}, {"*****"}},
        OutputCase{"(F6.2)", {3}, {"  3.00"}}, OutputCase{"(E10.4)", {12.5f}, {" .1250E+02"}},
        OutputCase{"(E10.4)", {-0.0025f}, {"-.2500E-02"}},
        OutputCase{"(E10.4)", {0.0f}, {" .0000E+00"}},
        OutputCase{"(E10.4)", {0.99996f}, {" .1000E+01"}},
        OutputCase{"(E10.4)", {1.0e-30f}, {" .1000E-29"}},
        OutputCase{"(E10.4)", {3.4028235e38f}, {" .3403E+39"}},
        OutputCase{"(E9.4)", {12.5f}, {".1250E+02"}}, OutputCase{"(E9.4)", {-12.5f}, {"*********"}},
        OutputCase{"(E10.4)", {-kInf}, {"**********"}},
        OutputCase{"(E10.4)", {kNaN}, {"**********"}},
        OutputCase{"(A)", {std::string_view("XYZ")}, {"XYZ"}},
        OutputCase{"(A8)", {std::string_view("AB")}, {"      AB"}},
        OutputCase{"(A2)", {std::string_view("ABCD")}, {"AB"}},
        OutputCase{"(A4)", {four_chars("MASQ")}, {"MASQ"}},
        OutputCase{"(A4)", {0x44434241}, {"ABCD"}}),
    output_name);

INSTANTIATE_TEST_SUITE_P(
    Templates, Output,
    ::testing::Values(
        // The first character of the record is the blank of 1X; / and the end of the
        // template end two records.
        OutputCase{"(1X,' FICHIER  ',A6,'   EXT.= ',I2,' CREE',/)",
                   {std::string_view("ZI0500"), 3},
                   {"  FICHIER  ZI0500   EXT.=  3 CREE", ""}},
        OutputCase{"(' NOM DU FICHIER DE MASQUE EN MEMOIRE : ',2A4/)",
                   {four_chars("MASQ"), four_chars("M   ")},
                   {" NOM DU FICHIER DE MASQUE EN MEMOIRE : MASQM   ", ""}},
        OutputCase{"(E10.4,1X,E10.4,1X,E10.4)",
                   {0.5f, 1.0f, 0.0f, -0.0025f, 12.5f, 2.0f},
                   {" .5000E+00  .1000E+01  .0000E+00", "-.2500E-02  .1250E+02  .2000E+01"}},
        // Values run out: the texts before the next data item are still written.
        OutputCase{"(' A',I2,' B',I2,' C')", {1}, {" A 1 B"}},
        OutputCase{"(/' ERREUR SFENRN : SIGNE MAL PLACE DANS LE NOMBRE',I4/)",
                   {2},
                   {"", " ERREUR SFENRN : SIGNE MAL PLACE DANS LE NOMBRE   2", ""}},
        OutputCase{"(' X',/,' Y')", {}, {" X", " Y"}},
        // Without a group the whole template is used again; with groups the last outermost
        // one, with its repeat count.
        OutputCase{"(I2)", {1, 2, 3}, {" 1", " 2", " 3"}},
        OutputCase{"(I1,2(I2),' /')", {1, 2, 3, 4, 5, 6}, {"1 2 3 /", " 4 5 /", " 6"}},
        OutputCase{"(' T',(I2),(' G',I1))", {1, 2, 3}, {" T 1 G2", " G3"}},
        OutputCase{"(2(I1,'-'),I1)", {1, 2, 3, 4}, {"1-2-3", "4-"}},
        // A reverted part without data items ends the writing instead of looping.
        OutputCase{"(I1,(' X'))", {1, 2}, {"1 X", " X"}}, OutputCase{"(I2)(I3)", {5}, {" 5"}},
        OutputCase{"( 1x , 'a' , i 2 , f 6 . 2 ) ignored", {5, 1.5f}, {" a 5  1.50"}},
        OutputCase{"(' L''ARBRE')", {}, {" L'ARBRE"}},
        OutputCase{"(5X,' OPT.=2  CREER UN ' 'NOUVEAU FICHIER MASQUE')",
                   {},
                   {"      OPT.=2  CREER UN NOUVEAU FICHIER MASQUE"}},
        OutputCase{"('A'//'B',2/)", {}, {"A", "", "B", "", ""}},
        OutputCase{"(5X,10F6.0)", {0.0f, 13.0f, 26.0f}, {"         0.   13.   26."}},
        OutputCase{"(3a)",
                   {std::string_view(" "), std::string_view("\x1b"), std::string_view("\x03")},
                   {" \x1b\x03"}}),
    output_name);

TEST(RecordTemplates, ParameterTableOfNineTriples) {
  std::vector<FormatValue> values;
  const char* labels[9] = {"ANGLE   ", "X0  CMS.", "Y0  CMS.", "DR  CMS.", "D    M. ",
                           "LAMBDA A", "PREFACT.", "CONC.   ", "MODE    "};
  for (int i = 0; i < 9; ++i) {
    values.emplace_back(i + 1);
    values.emplace_back(std::string_view(labels[i]));
    values.emplace_back(static_cast<float>(i) + 0.5f);
  }
  Records records = format_records(
      "(' LES PARAMETRES DE REGROUPEMENT EN MEMOIRE SONT :'/       (2(I3,2X,A8,' = ',F8.4,8X)))",
      values);
  Records expected = {
      " LES PARAMETRES DE REGROUPEMENT EN MEMOIRE SONT :",
      "  1  ANGLE    =    .5000          2  X0  CMS. =   1.5000        ",
      "  3  Y0  CMS. =   2.5000          4  DR  CMS. =   3.5000        ",
      "  5  D    M.  =   4.5000          6  LAMBDA A =   5.5000        ",
      "  7  PREFACT. =   6.5000          8  CONC.    =   7.5000        ",
      "  9  MODE     =   8.5000        ",
  };
  EXPECT_EQ(records, expected);
}

TEST(RecordTemplates, SpectrumHeaderLine) {
  std::vector<FormatValue> values;
  append_chars(values, "  0500");
  values.emplace_back(0);
  append_chars(values, "TOZI SAMPLE");
  append_chars(values, " 1000000");
  append_chars(values, "  3600");
  values.emplace_back(1.0f);
  append_chars(values, "12-22-2026 ABCDEFG");
  for (float v : {5.0f, 10.0f, 31.0f, 31.0f, 0.7f}) values.emplace_back(v);
  values.emplace_back(0.5f);
  values.emplace_back(45);
  Records records = format_records(
      "(6A1,'.',I2,',',11A1,',',8A1,',','  ',6A1,',',F8.4,',',     18A1,',',F6.2,',',F6.2,',',"
      "F6.2,',',F6.2,',',F6.2,',',F8.4,       ',',I3)",
      values);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0],
            "  0500. 0,TOZI SAMPLE, 1000000,    3600,  1.0000,12-22-2026 ABCDEFG,  5.00, 10.00, "
            "31.00, 31.00,   .70,   .5000, 45");
  EXPECT_EQ(records[0].size(), 115u);
}

TEST(RecordTemplates, InternalRecords) {
  EXPECT_EQ(write_internal(2, "(I2)", {7}), " 7");
  EXPECT_EQ(write_internal(8, "(I1)", {3}), "3       ");
  EXPECT_EQ(write_internal(4, "(2I1)", {4, 2}), "42  ");
  EXPECT_THROW(write_internal(1, "(I2)", {7}), TemplateError);
  EXPECT_THROW(write_internal(8, "(I1/I1)", {1, 2}), TemplateError);
}

TEST(RecordTemplates, MisuseIsReported) {
  for (const char* bad :
       {"I2", "(I2", "(Q2)", "(F8)", "(F8.)", "('abc)", "(0X)", "(I0)", "(2'AB')", ""}) {
    EXPECT_THROW(parse_template(bad), TemplateError) << bad;
  }
  EXPECT_THROW(format_records("(I2)", {1.5f}), TemplateError);
  EXPECT_THROW(format_records("(F8.4)", {std::string_view("A")}), TemplateError);
  std::int32_t i = 0;
  EXPECT_THROW(read_internal("1.5", "(F3.1)", {&i}), TemplateError);
}

// A console on strings.
class ConsoleFixture : public ::testing::Test {
 protected:
  void use_input(const std::string& text) {
    in_.str(text);
    in_.clear();
  }

  std::istringstream in_;
  std::ostringstream out_;
  sans::platform::Console console_{in_, out_, false};
};

TEST_F(ConsoleFixture, ConsoleShowsRecordsWithCarriageControl) {
  write_console(console_, "(1X,' FICHIER  ',A6,'   EXT.= ',I2,' CREE',/)",
                {std::string_view("ZI0500"), 3});
  write_console(console_, "(' NOM DU FICHIER DE MASQUE EN MEMOIRE : ',2A4/)",
                {four_chars("MASQ"), four_chars("M   ")});
  console_.end_record();
  EXPECT_EQ(
      out_.str(),
      " FICHIER  ZI0500   EXT.=  3 CREE\n\nNOM DU FICHIER DE MASQUE EN MEMOIRE : MASQM   \n\n");
}

TEST(RecordTemplates, TextFilesAndPrinterKeepTheFirstCharacterAndEndWithCrLf) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("sans-templates-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "C" / "DATA");
  ::setenv("SANS_DRIVES", root.c_str(), 1);
  {
    sans::platform::File file = sans::platform::File::replace("C:\\DATA\\ZI0500.00");
    // The 1X met before the next data item is still written.
    write_file(file, "(E10.4,1X,E10.4,1X,E10.4)", {0.5f, 12.5f, -0.0025f, 0.0f});
    file.commit();
    sans::platform::Printer printer;
    write_printer(printer, "(1X,' FICHIER  ',A6,/)", {std::string_view("ZI0500")});
    printer.close();
  }
  auto contents = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(contents(root / "C" / "DATA" / "ZI0500.00"),
            " .5000E+00  .1250E+02 -.2500E-02\r\n .0000E+00 \r\n");
  EXPECT_EQ(contents(root / "PRN.TXT"), "  FICHIER  ZI0500\r\n\r\n");
  ::unsetenv("SANS_DRIVES");
  fs::remove_all(root);
}

struct InputCase {
  const char* text;
  Template tmpl;
  ReadStatus status;
  std::int32_t value;
};

class IntegerInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(IntegerInput, ReadsIntegerFields) {
  const InputCase& c = GetParam();
  std::int32_t value = -999;
  EXPECT_EQ(read_internal(c.text, c.tmpl, {&value}), c.status) << c.text;
  if (c.status == ReadStatus::ok) {
    EXPECT_EQ(value, c.value) << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, IntegerInput,
                         ::testing::Values(InputCase{"  123456", "(I8)", ReadStatus::ok, 123456},
                                           InputCase{" -45", "(I4)", ReadStatus::ok, -45},
                                           InputCase{"07", "(I2)", ReadStatus::ok, 7},
                                           InputCase{"  ", "(I2)", ReadStatus::ok, 0},
                                           InputCase{"", "(I2)", ReadStatus::ok, 0},
                                           InputCase{"1 2", "(I3)", ReadStatus::ok, 12},
                                           InputCase{"123", "(I2)", ReadStatus::ok, 12},
                                           InputCase{"12a", "(I3)", ReadStatus::error, 0},
                                           InputCase{"1.5", "(I3)", ReadStatus::error, 0},
                                           InputCase{" - ", "(I3)", ReadStatus::error, 0},
                                           InputCase{"99999999999", "(I11)", ReadStatus::error, 0},
                                           InputCase{"12", "(/I2)", ReadStatus::end, 0}),
                         [](const ::testing::TestParamInfo<InputCase>& info) {
                           return case_name(info.index, info.param.tmpl.text());
                         });

TEST(RecordTemplates, ReadsTextsAndReals) {
  char four[4];
  EXPECT_EQ(read_internal("AB", "(A4)", {std::span<char>(four)}), ReadStatus::ok);
  EXPECT_EQ(std::string(four, 4), "AB  ");
  // A field wider than the destination gives its rightmost characters.
  EXPECT_EQ(read_internal("ABCDEF", "(A6)", {std::span<char>(four)}), ReadStatus::ok);
  EXPECT_EQ(std::string(four, 4), "CDEF");
  float half = 0;
  EXPECT_EQ(read_internal("MASQ", "(A4)", {&half}), ReadStatus::ok);
  EXPECT_EQ(format_records("(A4)", {half}), Records{"MASQ"});

  std::int32_t a = 0, b = 0;
  EXPECT_EQ(read_internal("  1  2", "(2I3)", {&a, &b}), ReadStatus::ok);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(read_internal(" 12345", "(1X,I2,2X,I1)", {&a, &b}), ReadStatus::ok);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 5);

  float r = 0;
  EXPECT_EQ(read_internal("  1.5", "(F8.4)", {&r}), ReadStatus::ok);
  EXPECT_FLOAT_EQ(r, 1.5f);
  EXPECT_EQ(read_internal("15", "(F8.4)", {&r}), ReadStatus::ok);
  EXPECT_FLOAT_EQ(r, 0.0015f);
  EXPECT_EQ(read_internal(".25E+01", "(E10.4)", {&r}), ReadStatus::ok);
  EXPECT_FLOAT_EQ(r, 2.5f);
  EXPECT_EQ(read_internal("1.2.3", "(F5.1)", {&r}), ReadStatus::error);
}

TEST_F(ConsoleFixture, ReadsOneLinePerRecord) {
  use_input("A\n\n 12  7\n3\n4\n");
  char c = '?';
  ASSERT_EQ(read_console(console_, "(A1)", {std::span<char>(&c, 1)}), ReadStatus::ok);
  EXPECT_EQ(c, 'A');
  ASSERT_EQ(read_console(console_, "(a1)", {std::span<char>(&c, 1)}), ReadStatus::ok);
  EXPECT_EQ(c, ' ');
  // The rest of a line after the last item is ignored; the reverted template takes the next.
  std::int32_t a = 0, b = 0, d = 0;
  ASSERT_EQ(read_console(console_, "(I3)", {&a, &b, &d}), ReadStatus::ok);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 3);
  EXPECT_EQ(d, 4);
  EXPECT_THROW(read_console(console_, "(I3)", {&a}), sans::platform::EndOfInput);
}

TEST_F(ConsoleFixture, AReadEndsTheOpenRecordFirst) {
  use_input("5\n");
  write_console(console_, "(' OPTION  ? ')");
  std::int32_t option = 0;
  ASSERT_EQ(read_console(console_, "(I2)", {&option}), ReadStatus::ok);
  EXPECT_EQ(option, 5);
  EXPECT_EQ(out_.str(), "OPTION  ? \n");
}

}  // namespace
}  // namespace sans::runtime::fortran
