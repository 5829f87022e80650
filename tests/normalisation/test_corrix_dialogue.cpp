// The corrix dialogue run in-process over a scripted console and a temporary drive, for the
// behaviours whose proof is a file that must not be there afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "sans/normalisation/corrix.h"
#include "sans/platform/console.h"
#include "sans/runtime/basic/screen.h"

namespace sans::normalisation {
namespace {

namespace fs = std::filesystem;

// A sample spectrum of `points` points announced as `announced`, with `lines` data lines.
std::string spectrum(const std::string& monitor, int announced, int lines) {
  std::string count = "  " + std::to_string(announced);
  std::string text = "  0501. 0,SAMPLE     ," + monitor +
                     ",    3600,  1.0000,22-DEC-26 12:00:00,  5.00,  6.00, 32.00, 32.00,  1.00,"
                     "   .5000," +
                     count.substr(count.size() - 3) + "\r\n";
  for (int i = 0; i < lines; ++i) text += " .1000E-01  .2500E+01  .3000E-01\r\n";
  return text;
}

class CorrixDialogue : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/corrix-dialogue.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "C" / "DATA");
    ::setenv("SANS_DRIVES", root_.c_str(), 1);
    ::unsetenv("SANS_PRINTER");
  }
  void TearDown() override {
    ::unsetenv("SANS_DRIVES");
    fs::remove_all(root_);
  }

  void write_spectrum(const std::string& name, const std::string& text) {
    std::ofstream(root_ / "C" / "DATA" / name, std::ios::binary) << text;
  }

  // Runs the program over the answers; returns its exit status.
  int run(const std::string& answers) {
    std::istringstream in(answers);
    std::ostringstream out;
    platform::Console console(in, out, false);
    runtime::basic::Screen screen(console);
    int status = -1;
    try {
      run_corrix(screen);
      status = 0;
    } catch (const platform::StopProgram& stop) {
      status = stop.status();
    } catch (const platform::EndOfInput&) {
      status = 3;
    }
    transcript_ = out.str();
    return status;
  }

  // Every file below the drives directory, relative to it.
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), root_).string());
    }
    return names;
  }

  fs::path root_;
  std::string transcript_;
};

// Menu left at once, no cadmium, water or background, one sample, then its questions.
const std::string kToSampleQuestions = "0\n\n\n\n501\n\n1\n";

TEST_F(CorrixDialogue, FailuresThatEndTheProgramLeaveNoResultFile) {
  struct Case {
    const char* what;
    std::string file;
    std::string answers;
    int status;
    std::string last_line;
  };
  const std::string rest = "\n\n\n\n\nTitre\n\n\n-1\n";  // e, c, FW, FB, BI, title, save, print
  const Case cases[] = {
      {"monitor sum 0", spectrum("       0", 3, 3), kToSampleQuestions + rest, 1, "ERREUR=  11 "},
      {"fewer lines than announced", spectrum("  100000", 64, 10), kToSampleQuestions, 1,
       "ERREUR=  62 "},
      {"-1 at the third slot", spectrum("  100000", 3, 3), "0\n\n\n\n501\n501\n-1\n", 0, ""},
  };
  for (const Case& c : cases) {
    write_spectrum("ZI0501.00", c.file);
    fs::remove(root_ / "C" / "DATA" / "corrix.asc");
    EXPECT_EQ(run(c.answers), c.status) << c.what;
    EXPECT_EQ(files(), (std::set<std::string>{"C/DATA/ZI0501.00", "C/DATA/corrix.asc"})) << c.what;
    if (!c.last_line.empty()) {
      EXPECT_NE(transcript_.find("\n" + c.last_line + "\n"), std::string::npos) << c.what << ":\n"
                                                                                << transcript_;
    }
  }
}

TEST_F(CorrixDialogue, PrintsOnlyWhenTheAnswerStartsWithO) {
  struct Case {
    const char* answer;
    bool printed;
  };
  write_spectrum("ZI0501.00", spectrum("  100000", 3, 3));
  for (const Case& c : {Case{"oui", true}, Case{"o", true}, Case{"non", false}, Case{"", false},
                        Case{" oui", false}}) {
    fs::remove(root_ / "PRN.TXT");
    // Not saved ("N"), so every run finds the same free name.
    EXPECT_EQ(run(kToSampleQuestions + "\n\n\n\n\n\nN\n" + c.answer + "\n-1\n"), 0) << c.answer;
    EXPECT_EQ(fs::exists(root_ / "PRN.TXT"), c.printed) << "answer \"" << c.answer << "\"";
    EXPECT_FALSE(fs::exists(root_ / "C" / "DATA" / "ZI0501.01")) << "N does not save";
  }
}

TEST(CorrixSettingsFile, FiveQuotedFieldsAndDefaultsForMissingOnes) {
  const CorrixSettings full = settings_from_items({"TOLA", "LA", "D", "O", "reserve"});
  EXPECT_EQ(settings_line(full).str(), "\"TOLA\",\"LA\",\"D\",\"O\",\"reserve\"\r\n");
  // A file cut short keeps what it has; the prefix follows from the experiment name.
  const CorrixSettings cut = settings_from_items({"TOLA"});
  EXPECT_EQ(settings_line(cut).str(), "\"TOLA\",\"LA\",\"C\",\"N\",\"\"\r\n");
  EXPECT_EQ(settings_line(settings_from_items({})).str(), "\"TOZI\",\"ZI\",\"C\",\"N\",\"\"\r\n");
}

}  // namespace
}  // namespace sans::normalisation
