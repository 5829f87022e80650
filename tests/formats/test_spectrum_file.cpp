// Tests of the regrouped spectrum file writer: free names, the header line, the point lines.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sans/formats/spectrum_file.h"
#include "sans/platform/errors.h"

namespace sans::formats {
namespace {

namespace fs = std::filesystem;

const std::string kRawText = "  0500TOZI  eau            600  10000012-22-2026ABCDEFGH";

class SpectrumFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("sans-spectrum-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    data_ = root_ / "C" / "DATA";
    fs::remove_all(root_);
    fs::create_directories(data_);
    ::setenv("SANS_DRIVES", root_.c_str(), 1);
    std::copy(kRawText.begin(), kRawText.end(), header_.chars.begin());
    // Parameters 1 ... 8: (unused), X0, Y0, DR, distance, wavelength, prefactor, concentration.
    parameters_ = {99.0f, 32.0f, 31.5f, 0.5f, 5.0f, 6.0f, 1.0f, 0.5f, 77.0f};
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void touch(const std::string& leaf) { std::ofstream(data_ / leaf) << "old " << leaf; }

  // Writes run 500's spectrum with the given points; returns the outcome, its name and
  // extension kept in name_ and extension_.
  SpectrumWriteStatus write(const std::vector<float>& x, const std::vector<float>& y,
                            const std::vector<float>& e, char volume = 'C') {
    last_ = write_run_spectrum(FINAM(500, 'C', "ZI"), static_cast<std::int32_t>(x.size()),
                               parameters_, x, y, e, volume, header_);
    name_ = last_.spectrum_name;
    extension_ = last_.extension;
    return last_.status;
  }

  SpectrumWriteStatus write_points(std::size_t points) {
    std::vector<float> x(points), y(points), e(points);
    for (std::size_t i = 0; i < points; ++i) {
      x[i] = 0.001f * static_cast<float>(i + 1);
      y[i] = 12.5f;
      e[i] = -0.0025f;
    }
    return write(x, y, e);
  }

  fs::path root_;
  fs::path data_;
  RawHeader header_;
  std::vector<float> parameters_;
  std::string name_;
  std::int32_t extension_ = -7;
  SpectrumWriteResult last_;
};

TEST_F(SpectrumFileTest, HeaderLineAndPointLinesByteForByte) {
  ASSERT_EQ(write({0.0125f, 12.5f}, {0.0f, 1.0f}, {-0.0025f, 1e-12f}), SpectrumWriteStatus::written);
  EXPECT_EQ(extension_, 0);
  EXPECT_EQ(name_, "ZI0500");
  const std::string header_line =
      "  0500. 0,TOZI  eau  ,  100000,     600,  1.0000,12-22-2026ABCDEFGH,  5.00,  6.00,"
      " 32.00, 31.50,   .50,   .5000,  2";
  ASSERT_EQ(header_line.size(), 115u);
  EXPECT_EQ(read(data_ / "ZI0500.00"), header_line + "\r\n" +
                                           " .1250E-01  .0000E+00 -.2500E-02\r\n"
                                           " .1250E+02  .1000E+01  .1000E-11\r\n");
  for (std::size_t column : {10, 22, 31, 40, 49, 68, 75, 82, 89, 96, 103, 112}) {
    EXPECT_EQ(header_line[column - 1], ',') << column;
  }
}

TEST_F(SpectrumFileTest, FortyFivePointsMakeFortySixLines) {
  ASSERT_EQ(write_points(45), SpectrumWriteStatus::written);
  const std::string text = read(data_ / "ZI0500.00");
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size());  // every line ends with CR LF, nothing follows
  ASSERT_EQ(lines.size(), 46u);
  EXPECT_EQ(lines[0].size(), 115u);
  EXPECT_EQ(lines[0].substr(112), " 45");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size(), 32u);
    EXPECT_EQ(lines[i].find('\n'), std::string::npos);
  }
  EXPECT_EQ(lines[45], " .4500E-01  .1250E+02 -.2500E-02");
}

TEST_F(SpectrumFileTest, FieldsTooNarrowGetAsterisks) {
  parameters_[4] = 1000.0f;   // distance in F6.2
  parameters_[7] = 12345.0f;  // concentration in F8.4
  ASSERT_EQ(write({1.0f}, {2.0f}, {3.0f}), SpectrumWriteStatus::written);
  const std::string text = read(data_ / "ZI0500.00");
  EXPECT_EQ(text.substr(68, 6), "******");
  EXPECT_EQ(text.substr(103, 8), "********");
  EXPECT_EQ(text.substr(68 + 7, 6), "  6.00");
}

TEST_F(SpectrumFileTest, NoPointsWritesTheHeaderLineOnly) {
  ASSERT_EQ(write({}, {}, {}), SpectrumWriteStatus::written);
  const std::string text = read(data_ / "ZI0500.00");
  EXPECT_EQ(text.size(), 117u);
  EXPECT_EQ(text.substr(112), "  0\r\n");
}

TEST_F(SpectrumFileTest, TakesTheFirstFreeExtensionAndReplacesNothing) {
  struct Case {
    std::vector<std::string> present;
    std::int32_t extension;
    const char* leaf;
  };
  const Case cases[] = {
      {{}, 0, "ZI0500.00"},
      {{"ZI0500.00"}, 1, "ZI0500.01"},
      {{"ZI0500.00", "ZI0500.01", "ZI0500.02", "ZI0500.03", "ZI0500.04", "ZI0500.05", "ZI0500.06",
        "ZI0500.07", "ZI0500.08", "ZI0500.09"},
       10,
       "ZI0500.10"},
      {{"ZI0500.00", "ZI0500.01", "ZI0500.03"}, 2, "ZI0500.02"},
      {{"zi0500.00"}, 1, "ZI0500.01"},  // names are case-blind
      {{"ZI0499.00", "ZI0500.DAT"}, 0, "ZI0500.00"},
  };
  for (const Case& c : cases) {
    fs::remove_all(data_);
    fs::create_directories(data_);
    for (const auto& leaf : c.present) touch(leaf);
    ASSERT_EQ(write_points(1), SpectrumWriteStatus::written);
    EXPECT_EQ(extension_, c.extension);
    EXPECT_EQ(name_, "ZI0500");
    EXPECT_TRUE(fs::exists(data_ / c.leaf)) << c.leaf;
    for (const auto& leaf : c.present) EXPECT_EQ(read(data_ / leaf), "old " + leaf);
  }
}

TEST_F(SpectrumFileTest, NameTakenDuringTheSearchIsPassedOver) {
  // A directory is no file for the existence test, but the exclusive creation finds the name
  // taken, as when another program creates it between the test and the creation.
  fs::create_directory(data_ / "ZI0500.00");
  ASSERT_EQ(write_points(1), SpectrumWriteStatus::written);
  EXPECT_EQ(extension_, 1);
  EXPECT_TRUE(fs::is_directory(data_ / "ZI0500.00"));
  EXPECT_TRUE(fs::is_regular_file(data_ / "ZI0500.01"));
}

TEST_F(SpectrumFileTest, OutputVolumeReplacesTheDriveLetter) {
  fs::create_directories(root_ / "D" / "DATA");
  ASSERT_EQ(write({1.0f}, {2.0f}, {3.0f}, 'd'), SpectrumWriteStatus::written);
  EXPECT_TRUE(fs::exists(root_ / "D" / "DATA" / "ZI0500.00"));
  EXPECT_FALSE(fs::exists(data_ / "ZI0500.00"));
}

TEST_F(SpectrumFileTest, AllHundredNamesTakenLeavesThemAlone) {
  for (int k = 0; k < 100; ++k)
    touch("ZI0500." + std::string(k < 10 ? "0" : "") + std::to_string(k));
  EXPECT_EQ(write_points(1), SpectrumWriteStatus::no_free_name);
  EXPECT_EQ(name_, "");
  EXPECT_EQ(std::distance(fs::directory_iterator(data_), fs::directory_iterator()), 100);
  EXPECT_EQ(read(data_ / "ZI0500.42"), "old ZI0500.42");
}

TEST_F(SpectrumFileTest, WriteErrorInThePointLinesLeavesNoFile) {
  // The file size limit lets the header line and a few point lines through.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tight = saved;
  tight.rlim_cur = 117 + 3 * 34 + 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  const SpectrumWriteStatus status = write_points(45);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  // Not created: nothing is left under the name (nor beside it), and the I/O layer's report
  // says which file failed.
  EXPECT_EQ(status, SpectrumWriteStatus::not_created);
  EXPECT_TRUE(fs::is_empty(data_));
  ASSERT_TRUE(last_.error.has_value());
  EXPECT_EQ(last_.error->name(), "C:\\DATA\\ZI0500.00");
}

TEST_F(SpectrumFileTest, ShortArraysAreRefused) {
  const std::vector<float> two{1.0f, 2.0f};
  EXPECT_THROW(write_run_spectrum(FINAM(500, 'C', "ZI"), 3, parameters_, two, two, two, 'C',
                                  header_),
               std::out_of_range);
  EXPECT_THROW(write_run_spectrum(FINAM(500, 'C', "ZI"), 2,
                                  std::span<const float>(parameters_).first(7), two, two, two,
                                  'C', header_),
               std::out_of_range);
  EXPECT_TRUE(fs::is_empty(data_));
}

}  // namespace
}  // namespace sans::formats
