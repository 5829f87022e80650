#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sans/platform/errors.h"
#include "sans/runtime/basic/basic_format.h"
#include "sans/runtime/basic/item_reader.h"

namespace sans::runtime::basic {
namespace {

int error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::IoError& e) {
    return e.number();
  }
  return 0;
}

// A spectrum file as the programs write it: header of 13 items, then points.
TEST(ItemReader, ReadsASpectrumFileItemByItem) {
  ItemReader in(
      "LA0512.00,TITRE      ,00012345,  000100,  1.0000,12-05/202614:30:00,  2.00, 10.00, "
      "64.00, 64.00,  1.00,  1.0000,002\r\n"
      "+.9424E-02,+.1000E+01,+.3162E-01\r\n"
      "+.1257E-01,-.2500E+01,+.3000E-01\r\n",
      "A:\\DATA\\LA0512.00");
  EXPECT_EQ(in.read_text(), "LA0512.00");
  EXPECT_EQ(in.read_text(), "TITRE      ");  // trailing blanks of a text item are kept
  EXPECT_EQ(in.read_text(), "00012345");
  EXPECT_EQ(in.read_text(), "000100");  // leading blanks skipped
  EXPECT_DOUBLE_EQ(in.read_number(), 1.0);
  EXPECT_EQ(in.read_text(), "12-05/202614:30:00");
  for (double expected : {2.0, 10.0, 64.0, 64.0, 1.0, 1.0})
    EXPECT_DOUBLE_EQ(in.read_number(), expected);
  EXPECT_EQ(in.read_number(), 2);
  EXPECT_FLOAT_EQ(static_cast<float>(in.read_number()), 0.009424f);
  EXPECT_DOUBLE_EQ(in.read_number(), 1.0);
  EXPECT_DOUBLE_EQ(in.read_number(), 0.03162);
  EXPECT_DOUBLE_EQ(in.read_number(), 0.01257);
  EXPECT_DOUBLE_EQ(in.read_number(), -2.5);
  EXPECT_DOUBLE_EQ(in.read_number(), 0.03);
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(error_of([&] { in.read_number(); }), platform::err::input_past_end);
  EXPECT_EQ(error_of([&] { in.read_text(); }), platform::err::input_past_end);
  EXPECT_EQ(error_of([&] { in.read_line(); }), platform::err::input_past_end);
}

TEST(ItemReader, SeparatorsBlanksAndLineEnds) {
  // Numbers end at blanks too (the column file); LF, CR LF and CR all end lines.
  ItemReader in(" .1000E-01  .2500E+01 -.3000E-01 \n1,,3\r2\rlast line, with comma\n");
  EXPECT_DOUBLE_EQ(in.read_number(), 0.01);
  EXPECT_DOUBLE_EQ(in.read_number(), 25.0 / 10);
  EXPECT_DOUBLE_EQ(in.read_number(), -0.03);
  EXPECT_EQ(in.read_number(), 1);
  EXPECT_EQ(in.read_number(), 0);  // an empty numeric item
  EXPECT_EQ(in.read_number(), 3);
  EXPECT_EQ(in.read_number(), 2);
  EXPECT_EQ(in.read_text(), "last line");
  EXPECT_EQ(in.read_text(), "with comma");
  EXPECT_TRUE(in.at_end());
}

TEST(ItemReader, QuotedTextsAndWholeLines) {
  ItemReader in("\"VGA, Paradise\" ,\"TOLA\"\r\n  a line, kept whole  \r\nnext\x1a garbage");
  EXPECT_EQ(in.read_text(), "VGA, Paradise");
  EXPECT_EQ(in.read_text(), "TOLA");
  EXPECT_EQ(in.read_line(), "  a line, kept whole  ");
  EXPECT_EQ(in.read_line(), "next");  // Ctrl-Z ends the file
  EXPECT_TRUE(in.at_end());
}

TEST(ItemReader, NonNumericItemIsTypeMismatch) {
  ItemReader in("12abc,4");
  EXPECT_EQ(error_of([&] { in.read_number(); }), basic_err::type_mismatch);
  EXPECT_EQ(in.read_number(), 4);  // the bad item was passed over
}

TEST(ItemReader, OpensFilesByDosName) {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("item_reader_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "C" / "DATA");
  std::ofstream(root / "C" / "DATA" / "ZI0500.00", std::ios::binary) << "A,1.5\r\n";
  ::setenv("SANS_DRIVES", root.c_str(), 1);
  ItemReader in = ItemReader::open("c:\\data\\zi0500.00");
  EXPECT_EQ(in.read_text(), "A");
  EXPECT_EQ(in.read_number(), 1.5);
  EXPECT_EQ(error_of([] { ItemReader::open("C:\\DATA\\MISSING.00"); }),
            platform::err::file_not_found);
  EXPECT_EQ(error_of([] { ItemReader::open("C:\\NODIR\\ZI0500.00"); }),
            platform::err::path_not_found);
  EXPECT_EQ(error_of([] { ItemReader::open("Q:\\DATA\\ZI0500.00"); }),
            platform::err::disk_not_ready);
  std::filesystem::remove_all(root);
  ::unsetenv("SANS_DRIVES");
}

}  // namespace
}  // namespace sans::runtime::basic
