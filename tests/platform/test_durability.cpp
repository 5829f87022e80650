// What reaches the disk: every kind of writer, seen through a file system that records its
// calls and knows what a machine stopped at any moment would hold. A committed file is on
// the disk under its name; a stop before that leaves the name as it was, never a cut file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recording_file_system.h"
#include "sans/platform/errors.h"
#include "sans/platform/file.h"
#include "sans/platform/file_system.h"

namespace fs = std::filesystem;
using sans::testing::RecordingFileSystem;
using namespace sans::platform;

namespace {

struct Writer {
  const char* name;
  bool replace;          // a replaced file (else a new one)
  bool unnamed;          // unnamed files (O_TMPFILE) on the file system
  bool unnamed_link;     // an unnamed file can be linked (/proc or AT_EMPTY_PATH)
  const char* naming;    // the call that gives the content its final name
};

// Test names and failure messages show the writer's name, not its bytes.
void PrintTo(const Writer& writer, std::ostream* os) {
  *os << writer.name;
}

const Writer kWriters[] = {
    {"NewFileUnnamed", false, true, true, "link unnamed"},
    {"ReplacedFileUnnamed", true, true, true, "rename"},
    {"NewFileNamedTemporary", false, false, true, "rename exclusive"},
    {"ReplacedFileNamedTemporary", true, false, true, "rename"},
    {"NewFileUnnamedNotLinkable", false, true, false, "rename exclusive"},
    {"ReplacedFileUnnamedNotLinkable", true, true, false, "rename"},
};

const std::string kOld = "old parameters";
const std::string kNew(70000, 'n');  // more than one buffer of the copy into a named file

class Durability : public ::testing::TestWithParam<Writer> {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/sans-durable-XXXXXX";
    dir_ = mkdtemp(templ);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path target() const { return dir_ / "SREGV.P"; }

  void configure(RecordingFileSystem& recorder) const {
    recorder.refuse_unnamed = !GetParam().unnamed;
    recorder.refuse_unnamed_link = !GetParam().unnamed_link;
  }

  // A fresh directory (holding the old file for a replacement) and one writer through
  // `recorder`, committed.
  void write_through(RecordingFileSystem& recorder) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (GetParam().replace) std::ofstream(target(), std::ios::binary) << kOld;
    UseFileSystem use(recorder);
    File f = GetParam().replace ? File::replace_path(target()) : File::create_new_path(target());
    f.write(kNew);
    f.commit();
  }

  fs::path dir_;
};

std::size_t last_index(const std::vector<std::string>& ops, const std::string& op) {
  const auto it = std::find(ops.rbegin(), ops.rend(), op);
  return it == ops.rend() ? std::string::npos : static_cast<std::size_t>(ops.rend() - it - 1);
}

TEST_P(Durability, TheFileIsSyncedThenNamedThenItsDirectorySynced) {
  RecordingFileSystem recorder;
  configure(recorder);
  write_through(recorder);

  const std::vector<std::string> ops = recorder.ops();
  std::string trace;
  for (const auto& c : recorder.calls()) trace += c.op + (c.leaf.empty() ? "" : " " + c.leaf) + "; ";
  // The last naming call gives the final name.
  std::size_t naming = std::string::npos;
  for (std::size_t i = 0; i < recorder.calls().size(); ++i) {
    const auto& c = recorder.calls()[i];
    if (c.op == GetParam().naming && c.leaf == "SREGV.P") naming = i;
  }
  const std::size_t written = last_index(ops, "write");
  const std::size_t file_synced = last_index(ops, "fsync file");
  const std::size_t dir_synced = last_index(ops, "fsync directory");
  ASSERT_NE(naming, std::string::npos) << "no " << GetParam().naming << ": " << trace;
  ASSERT_NE(file_synced, std::string::npos) << "the file is never synced: " << trace;
  ASSERT_NE(dir_synced, std::string::npos) << "the directory is never synced: " << trace;
  EXPECT_LT(written, file_synced) << trace;
  EXPECT_LT(file_synced, naming) << trace;
  EXPECT_LT(naming, dir_synced) << trace;

  // Committed: on the disk under its name, and nothing else left there.
  EXPECT_EQ(recorder.disk_after_crash(dir_.string()),
            (RecordingFileSystem::Disk{{"SREGV.P", kNew}}))
      << trace;
}

TEST_P(Durability, AStopAtAnyCallLeavesTheNameAsItWasOrWhole) {
  RecordingFileSystem dry_run;
  configure(dry_run);
  write_through(dry_run);
  const std::size_t calls = dry_run.calls().size();
  for (std::size_t n = 1; n <= calls; ++n) {
    RecordingFileSystem recorder;
    configure(recorder);
    recorder.crash_before_call(n);
    write_through(recorder);
    ASSERT_TRUE(recorder.frozen().has_value()) << "call " << n;
    // Before the directory is opened nothing has been done in it.
    const auto frozen = recorder.frozen()->find(dir_.string());
    if (frozen == recorder.frozen()->end()) continue;
    const RecordingFileSystem::Disk& disk = frozen->second;
    const std::string where = "stopped before call " + std::to_string(n) + " (" +
                              recorder.calls()[n - 1].op + ")";
    for (const auto& [leaf, content] : disk) {
      if (leaf == "SREGV.P") {
        EXPECT_TRUE(content == kNew || (GetParam().replace && content == kOld))
            << where << ": SREGV.P holds " << content.size() << " bytes";
      } else {
        // A named temporary may survive a stop (a later writer removes it): never the name.
        EXPECT_EQ(leaf.rfind(".SREGV.P.sans-", 0), 0u) << where << ": " << leaf;
      }
    }
    if (GetParam().replace) {
      EXPECT_TRUE(disk.count("SREGV.P")) << where << ": the old file is lost";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, Durability, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<Writer>& info) {
                           return std::string(info.param.name);
                         });

// A directory that cannot be synced after the content got its name: a new file loses its name
// again and the failure is reported; a replaced file is in place, whole, its durability not
// confirmed (the old content is gone: nothing could be taken back).
TEST(DirectorySyncFailure, NewFileIsTakenBackReplacedFileIsInPlaceUnconfirmed) {
  char templ[] = "/tmp/sans-durable-XXXXXX";
  const fs::path dir = mkdtemp(templ);
  const fs::path target = dir / "out.txt";
  RecordingFileSystem recorder;
  recorder.fail = [](const std::string& op) { return op == "fsync directory" ? EIO : 0; };
  {
    UseFileSystem use(recorder);
    File created = File::create_new_path(target);
    created.write("new");
    try {
      created.commit();
      ADD_FAILURE() << "an unconfirmed new file was reported stored";
    } catch (const IoError& e) {
      EXPECT_EQ(e.number(), err::disk_media_error);
    }
    EXPECT_FALSE(fs::exists(target));

    std::ofstream(target, std::ios::binary) << "old";
    File replaced = File::replace_path(target);
    replaced.write("new");
    EXPECT_EQ(replaced.commit(), Commit::unconfirmed);
  }
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

}  // namespace
