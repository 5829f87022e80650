// `sans` replacing an output with --force, with a fault at each file operation of the commit
// (the file layer's fault hook): a failure before the rename leaves the old output and says
// nothing was written; a failing directory fsync after it leaves the new output in place and
// says so, with exit status 0.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "command_line.h"
#include "synthetic_runs.h"

namespace {

using sans::test_support::Ran;
using sans::test_support::run_sans;
using sans::test_support::ScratchDir;
using sans::test_support::slurp;

struct Faulted {
  std::string op;  // the operation the fault hit, as the hook names it
  Ran ran;
  std::string output;
};

TEST(OutputCommit, AFailingDirectorySyncAfterTheRenameIsReportedAsWhatItIs) {
  ScratchDir dir;
  ASSERT_TRUE(sans::test_support::write_raw_run(RAWRUN_BIN, dir / "ZI0730.DAT", 64,
                                                std::vector<std::uint32_t>(64 * 64, 3)));
  const std::string old_output = "old picture";
  // Every operation of the command, in order: the fault at operation n, n = 1, 2, ...
  std::vector<Faulted> runs;
  for (int n = 1; n < 100; ++n) {
    { std::ofstream(dir / "out.png", std::ios::binary) << old_output; }
    ::setenv("SANS_FILE_FAULT", (std::to_string(n) + ":EIO").c_str(), 1);
    Faulted f;
    f.ran = run_sans(dir.path(), "image ZI0730.DAT -o out.png --force");
    ::unsetenv("SANS_FILE_FAULT");
    const std::string mark = "SANS_FILE_FAULT: operation " + std::to_string(n) + " (";
    const std::size_t at = f.ran.err.find(mark);
    if (at == std::string::npos) break;  // past the last operation
    f.op = f.ran.err.substr(at + mark.size(), f.ran.err.find(')', at) - at - mark.size());
    f.output = slurp(dir / "out.png");
    runs.push_back(f);
  }
  ASSERT_FALSE(runs.empty()) << "the fault hook was never reached";
  // The last fsync is the directory's, after the rename.
  std::size_t rename = runs.size(), dir_sync = runs.size();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].op == "rename") rename = i;
    if (runs[i].op == "fsync") dir_sync = i;
  }
  ASSERT_LT(rename, dir_sync) << "no directory fsync after the rename";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Faulted& f = runs[i];
    const std::string where = "fault at operation " + std::to_string(i + 1) + " (" + f.op + ")";
    if (i < dir_sync && f.op != "close") {
      EXPECT_EQ(f.ran.status, 1) << where << ": " << f.ran.err;
      EXPECT_NE(f.ran.err.find("nothing was written"), std::string::npos) << where << f.ran.err;
      EXPECT_EQ(f.output, old_output) << where;
    } else {
      EXPECT_EQ(f.ran.status, 0) << where << ": " << f.ran.err;
      EXPECT_EQ(f.ran.err.find("nothing was written"), std::string::npos) << where << f.ran.err;
      EXPECT_EQ(f.output.substr(0, 8), "\x89PNG\r\n\x1a\n") << where;
    }
    if (i == dir_sync) {
      EXPECT_NE(f.ran.err.find("out.png: written, but the disk did not confirm that it is stored"),
                std::string::npos)
          << f.ran.err;
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string leaf = entry.path().filename().string();
    EXPECT_TRUE(leaf == ".out" || leaf == ".err" || leaf[0] != '.') << leaf << " left behind";
  }
}

}  // namespace
