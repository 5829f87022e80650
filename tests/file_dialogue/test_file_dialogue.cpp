// Tests of the words around the stored files: what viopnd, PCRSV and mdmas1 write and return,
// and the spectrum identifier question.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drive_fixture.h"
#include "sans/file_dialogue/file_dialogue.h"
#include "sans/formats/mask_file.h"
#include "sans/platform/console.h"
#include "sans/platform/errors.h"

namespace sans::file_dialogue {
namespace {

namespace fs = std::filesystem;
using formats::FINAM;

// A drives directory with C/DATA, and a console whose output the test reads.
class FileDialogueTest : public sans::testing::DriveTest {
 protected:
  // The base class must run first because it provides root_, on which data_ is built. The text
  // fills only the beginning of the header.
  void SetUp() override {
    DriveTest::SetUp();
    data_ = root_ / "C" / "DATA";
    const std::string text = "  0500TOZI  eau            600  10000012-22-2026ABCDEFGH";
    std::copy(text.begin(), text.end(), header_.chars.begin());
  }

  // The screen so far, with the last record ended; then a clean screen.
  std::string screen() {
    console_.end_record();
    std::string text = out_.str();
    out_.str("");
    return text;
  }

  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // next call looks at it.
  void touch(const std::string& leaf, const std::string& text) {
    std::ofstream(data_ / leaf, std::ios::binary) << text;
  }

  // PCRSV on run 500's spectrum of `points` points.
  std::int32_t store(std::int32_t points) {
    // One vector of ones serves as all three columns, since only the storing matters here. The 42
    // in status and the -7 in extension_ are values the call would not return, so a test can tell
    // whether they were set.
    const std::vector<float> values(static_cast<std::size_t>(points), 1.0f);
    const std::vector<float> parameters = {0, 32, 31.5f, 0.5f, 5, 6, 1, 0.5f};
    std::int32_t status = 42;
    PCRSV(console_, status, 1, FINAM(500, 'C', "ZI"), name_, extension_, points, parameters,
          values, values, values, 'C', header_);
    return status;
  }

  fs::path data_;
  formats::RawHeader header_;
  std::string name_;
  std::int32_t extension_ = -7;
  std::istringstream in_;
  std::ostringstream out_;
  // Members are initialised in the order of declaration, so the console has to come after the two
  // streams it is built on.
  platform::Console console_{in_, out_, false};
};

TEST_F(FileDialogueTest, ViopndNamesTheFileThenSaysWhyItIsNotOpen) {
  touch("ZI0001.DAT", "  0001" + std::string(250, ' '));
  struct Case {
    int run;
    int status;
    const char* screen;
  };
  const Case cases[] = {
      {500, -1,
       "FICHIER A OUVRIR C:\\DATA\\ZI0500.DAT            \n"
       "CE FICHIER N EXISTE PAS \n"},
      {1, 0, "FICHIER A OUVRIR C:\\DATA\\ZI0001.DAT            \n"},
  };
  for (const Case& c : cases) {
    // A fresh file object for each case keeps the open state of one run from hiding the result of
    // the next.
    formats::RawFile raw;
    formats::RawHeader header;
    EXPECT_EQ(viopnd(console_, raw, FINAM(c.run, 'C', "ZI"), header), c.status) << c.run;
    EXPECT_EQ(raw.is_open(), c.status == 0) << c.run;
    EXPECT_EQ(screen(), c.screen) << c.run;
  }
}

TEST_F(FileDialogueTest, ViopndReportsAFileThatCannotBeOpened) {
  // A file that exists but may not be read: checked in a child process that runs without
  // root's right to read it.
  touch("ZI0004.DAT", "  0004" + std::string(250, ' '));
  fs::permissions(data_ / "ZI0004.DAT", fs::perms::none);
  // The child may run under another user, which must be able to pass through these directories.
  // Otherwise the call would fail on the path and not on the file itself.
  for (const fs::path& dir : {root_, root_ / "C", data_}) {
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  }
  // Giving up root cannot be taken back, so it happens in a child process and the parent keeps its
  // rights for the clean-up.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Root ignores permission bits and would open the file. The group is changed first, because
    // after setuid the process may no longer change it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    formats::RawFile raw;
    formats::RawHeader header;
    // The expectations of the framework would be lost with the child, so the outcome is gathered
    // in one flag and passed on as the exit code.
    const int status = viopnd(console_, raw, FINAM(4, 'C', "ZI"), header);
    const bool ok = status == -1 && !raw.is_open() &&
                    screen() ==
                        "FICHIER A OUVRIR C:\\DATA\\ZI0004.DAT            \n"
                        "ERREUR OUVERTURE FICHIER \n";
    ::_exit(ok ? 0 : 1);
  }
  int wait_status = 0;
  ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 0) << "1: wrong status or screen, 2: setuid failed";
}

// The extension 00 is already taken by the file made here, so the spectrum goes to 01 and the
// older one stays in place.
TEST_F(FileDialogueTest, PcrsvStoresSilentlyAndGivesTheName) {
  touch("ZI0500.00", "old");
  EXPECT_EQ(store(2), 0);
  EXPECT_EQ(name_, "ZI0500");
  EXPECT_EQ(extension_, 1);
  EXPECT_TRUE(fs::exists(data_ / "ZI0500.01"));
  EXPECT_EQ(screen(), "");
}

TEST_F(FileDialogueTest, PcrsvEndsTheProgramWhenAllHundredNamesAreTaken) {
  for (int k = 0; k < 100; ++k) {
    touch("ZI0500." + std::string(k < 10 ? "0" : "") + std::to_string(k), "old");
  }
  // PCRSV is called directly and not through store, whose local status would be lost when the
  // exception leaves it. The -1 checked below must be set before the throw.
  std::int32_t status = 42;
  const std::vector<float> one{1.0f}, parameters{0, 32, 31.5f, 0.5f, 5, 6, 1, 0.5f};
  try {
    PCRSV(console_, status, 1, FINAM(500, 'C', "ZI"), name_, extension_, 1, parameters, one, one,
          one, 'C', header_);
    FAIL() << "the program was not ended";
  } catch (const platform::StopProgram& stop) {
    // The program ends with exit status 0 although nothing was stored; the failure shows only in
    // the message and in the variable status.
    EXPECT_EQ(stop.status(), 0);
    EXPECT_EQ(stop.line(), "Stop - Program terminated.");
  }
  EXPECT_EQ(status, -1);
  EXPECT_EQ(screen(), "FAITES DU MENAGE SUR VOTRE DISQUE !!!\n");
  EXPECT_EQ(extension_, -7);  // no name was taken
}

TEST_F(FileDialogueTest, PcrsvShowsTheReportOfAFileNotCreated) {
  // The file size limit lets the header line and a few point lines through.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Exceeding the limit raises this signal, which by default kills the process. Once it is
  // ignored, the write itself fails and the program can report it.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tight = saved;
  tight.rlim_cur = 117 + 3 * 34 + 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  // Only this call runs under the limit. Limit and signal are restored before the checks, as a
  // failing check writes output of its own.
  const std::int32_t status = store(45);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(status, 1);
  // The part already written must be gone, so that no shortened spectrum is left under a valid
  // name.
  EXPECT_TRUE(fs::is_empty(data_));
  const std::string text = screen();
  EXPECT_EQ(text.rfind("ERREUR E/S ", 0), 0u) << text;
  EXPECT_NE(text.find("C:\\DATA\\ZI0500.00"), std::string::npos) << text;
}

TEST_F(FileDialogueTest, Mdmas1SaysWhenACellCannotBeEliminated) {
  struct Case {
    int x, y;
    int status;
    const char* screen;
  };
  // The coordinates must be tested one by one. As a single index y * 64 + x, the cell (-8, 1)
  // would come to 56 and pass for a cell of row 0.
  const Case cases[] = {
      {3, 2, 0, ""},
      {-1, 0, 1, "ERREUR VALEUR MASQUE\n"},  // the blank is carriage control
      {-8, 1, 1, "ERREUR VALEUR MASQUE\n"},
      {63, 64, 1, "ERREUR VALEUR MASQUE\n"},
  };
  for (const Case& c : cases) {
    formats::Mask mask(64);
    EXPECT_EQ(mdmas1(console_, mask.words(), mask.words_per_row(), c.x, c.y), c.status)
        << c.x << "," << c.y;
    EXPECT_EQ(screen(), c.screen) << c.x << "," << c.y;
    // A new mask is all zero, so any other word means that a cell was eliminated. A refused cell
    // must leave the mask as it was.
    const bool changed = std::any_of(mask.words().begin(), mask.words().end(),
                                     [](std::int16_t w) { return w != 0; });
    EXPECT_EQ(changed, c.status == 0) << c.x << "," << c.y;
  }
}

TEST(SpectrumIdentifierQuestion, AsksWithThePromptAndCompletesTheAnswer) {
  std::istringstream in("500.3\n\n");
  std::ostringstream out;
  platform::Console console(in, out, false);
  runtime::basic::Screen screen(console);
  // The number is padded to four digits and the extension to two, so 500.3 becomes 0500.03. The
  // empty second line gives no identifier, and the question is asked once per call.
  EXPECT_EQ(ask_spectrum_identifier(screen), std::optional<std::string>("0500.03"));
  EXPECT_EQ(ask_spectrum_identifier(screen), std::nullopt);
  EXPECT_EQ(out.str(), "Numero du spectre . extension? \nNumero du spectre . extension? \n");
}

}  // namespace
}  // namespace sans::file_dialogue
