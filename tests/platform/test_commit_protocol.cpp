// The file layer's commit protocol seen from outside: a writer killed at any operation leaves
// nothing under the final name, temporaries are cleaned once their writer is gone, symbolic
// links of the tree's owner are followed, and the path-based writers behave as the DOS ones.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sans/platform/drives.h"
#include "sans/platform/errors.h"
#include "sans/platform/file.h"

namespace fs = std::filesystem;
using namespace sans::platform;

namespace {

class CommitProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/sans-commit-XXXXXX";
    root_ = mkdtemp(templ);
    setenv("SANS_DRIVES", root_.c_str(), 1);
    data_ = root_ / "C" / "DATA";
    fs::create_directories(data_);
  }
  void TearDown() override {
    unsetenv("SANS_DRIVES");
    unsetenv("SANS_FILE_FAULT");
    fs::remove_all(root_);
  }
  void put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Whether the file system of the test directory has unnamed files (O_TMPFILE); where it
  // has not, the named temporaries are tested by reliability.file_faults_named_temporaries.
  bool unnamed_files() {
    const int fd = ::open(data_.c_str(), O_TMPFILE | O_WRONLY, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }
  // After a writer ended at any point: SREGV.P holds its old or its new content and the new
  // spectrum is absent or complete. Returns the content of SREGV.P.
  std::string expect_whole_or_absent(const std::string& where) {
    const std::string parameters = get(data_ / "SREGV.P");
    EXPECT_TRUE(parameters == "old parameters" || parameters == "new parameters") << where;
    if (fs::exists(data_ / "ZI0500.00")) {
      EXPECT_EQ(get(data_ / "ZI0500.00"), "new spectrum") << where;
    }
    return parameters;
  }

  std::vector<std::string> dot_files() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(data_)) {
      const std::string leaf = e.path().filename().string();
      if (leaf[0] == '.') out.push_back(leaf);
    }
    return out;
  }
  fs::path root_;
  fs::path data_;
};

// In a child process: `fault` (N:WHAT) armed, SIGTERM ending the process the way the
// programs' handler does (the unfinished files dropped, 128 + 15), then one replacement of
// SREGV.P and one new spectrum. Returns the child's wait status.
int write_in_child(const std::string& fault) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("SANS_FILE_FAULT", fault.c_str(), 1);
    std::signal(SIGTERM, [](int) {
      drop_unfinished_files();
      ::_exit(128 + SIGTERM);
    });
    try {
      File replaced = File::replace("C:\\DATA\\SREGV.P");
      replaced.write("new parameters");
      replaced.commit();
      File created = File::create_new("C:\\DATA\\ZI0500.00");
      created.write("new spectrum");
      created.commit();
    } catch (const IoError&) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST_F(CommitProtocolTest, AKillAtAnyOperationLeavesEveryNameWholeOrAbsent) {
  if (!unnamed_files()) GTEST_SKIP() << "no unnamed files (O_TMPFILE) on this file system";
  // Operations: replace (create, write, fsync, link, rename, fsync, close), then create_new
  // (create, write, fsync, link, fsync, close).
  constexpr int kOperations = 13;
  for (const char* what : {"KILL", "TERM", "ENOSPC", "EIO"}) {
    for (int n = 1; n <= kOperations + 1; ++n) {
      fs::remove_all(data_);
      fs::create_directories(data_);
      put(data_ / "SREGV.P", "old parameters");
      const int status = write_in_child(std::to_string(n) + ":" + what);
      const std::string where = std::string(what) + " at operation " + std::to_string(n);
      const std::string parameters = expect_whole_or_absent(where);
      const std::vector<std::string> left = dot_files();
      if (std::string(what) == "KILL") {
        // Killed between the link of the replacement's temporary and its rename: the dot-file
        // stays until the next writer in the directory finds it stale.
        EXPECT_LE(left.size(), 1u) << where;
        File next = File::replace("C:\\DATA\\SREGV.P");
        next.write("next");
        next.commit();
        EXPECT_TRUE(dot_files().empty()) << where << ": a stale temporary was not removed";
      } else {
        EXPECT_TRUE(left.empty()) << where << ": " << (left.empty() ? "" : left.front());
      }
      if (n > kOperations) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << where;
        EXPECT_EQ(parameters, "new parameters") << where;
      }
      if (std::string(what) == "TERM" && n <= kOperations) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << where;
      }
      if (std::string(what) == "ENOSPC" && n <= 12 && n != 6 && n != 7) {
        // A failure before the new spectrum is known to be on the disk: reported, not stored.
        // (The directory fsync after the replacement's rename, operation 6, leaves the new
        // content in place, unconfirmed; a failing close after the fsyncs, operation 7, loses
        // nothing: neither is a failure.)
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << where;
        EXPECT_FALSE(fs::exists(data_ / "ZI0500.00")) << where;
      }
    }
  }
}

TEST_F(CommitProtocolTest, NamedTemporariesAreDroppedByTheSignalHandler) {
  // As on a file system without unnamed files: the temporaries have names from their
  // creation, and the handler's drop_unfinished_files() removes them. Operations: replace
  // (refused unnamed file, create, write, fsync, rename, fsync, close), then create_new (the
  // same, with an exclusive rename).
  ::setenv("SANS_FILE_NO_TMPFILE", "1", 1);
  constexpr int kOperations = 14;
  for (int n = 1; n <= kOperations + 1; ++n) {
    for (const char* what : {"TERM", "EIO"}) {
      fs::remove_all(data_);
      fs::create_directories(data_);
      put(data_ / "SREGV.P", "old parameters");
      const int status = write_in_child(std::to_string(n) + ":" + what);
      const std::string where = std::string(what) + " at operation " + std::to_string(n);
      const std::string parameters = expect_whole_or_absent(where);
      const std::vector<std::string> left = dot_files();
      EXPECT_TRUE(left.empty()) << where << ": " << (left.empty() ? "" : left.front());
      if (n > kOperations) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << where;
      }
    }
  }
  ::unsetenv("SANS_FILE_NO_TMPFILE");
}

TEST_F(CommitProtocolTest, ATemporaryWhoseWriterLivesIsKept) {
  if (!unnamed_files()) GTEST_SKIP() << "no unnamed files (O_TMPFILE) on this file system";
  put(data_ / "SREGV.P", "old");
  // A live writer's temporary: named, and locked by an open descriptor.
  const int live = ::open(data_.c_str(), O_TMPFILE | O_WRONLY, 0644);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  const std::string proc = "/proc/self/fd/" + std::to_string(live);
  const fs::path live_name = data_ / ".SREGA.P.sans-00112233445566ff";
  ASSERT_EQ(::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, live_name.c_str(), AT_SYMLINK_FOLLOW), 0);
  // Dot-files that are not temporaries of the protocol, and a young one created under its
  // name that is not locked yet.
  put(data_ / ".hidden", "x");
  put(data_ / ".ZI0500.00.sans-xyz", "x");
  put(data_ / ".ZI0501.00.sans-new-0123456789abcdef", "x");

  File f = File::replace("C:\\DATA\\SREGV.P");
  f.write("new");
  f.commit();
  EXPECT_EQ(get(data_ / "SREGV.P"), "new");
  EXPECT_TRUE(fs::exists(live_name));
  EXPECT_TRUE(fs::exists(data_ / ".hidden"));
  EXPECT_TRUE(fs::exists(data_ / ".ZI0500.00.sans-xyz"));
  EXPECT_TRUE(fs::exists(data_ / ".ZI0501.00.sans-new-0123456789abcdef"));
  ::close(live);
}

TEST_F(CommitProtocolTest, SymbolicLinksOfTheTreesOwnerAreFollowed) {
  // The drive directory and a stored file are links placed by the owner of the tree.
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere / "DATA");
  fs::create_directory_symlink(elsewhere, root_ / "D");
  put(elsewhere / "params.bin", "old");
  fs::create_symlink(elsewhere / "params.bin", data_ / "SREGV.P");

  File f = File::replace("C:\\DATA\\SREGV.P");
  f.write("new");
  f.commit();
  EXPECT_TRUE(fs::is_symlink(data_ / "SREGV.P"));
  EXPECT_EQ(get(elsewhere / "params.bin"), "new");

  File g = File::create_new("D:\\DATA\\ZI0500.00");
  g.write("spectrum");
  g.commit();
  EXPECT_EQ(get(elsewhere / "DATA" / "ZI0500.00"), "spectrum");
  EXPECT_EQ(read_file("d:\\data\\zi0500.00"), "spectrum");
}

TEST_F(CommitProtocolTest, PathWritersUseTheSameProtocol) {
  const fs::path out = root_ / "out.txt";
  File a = File::create_new_path(out);
  a.write("first");
  EXPECT_FALSE(fs::exists(out));
  a.commit();
  try {
    File::create_new_path(out);
    FAIL() << "an existing path was taken";
  } catch (const IoError& e) {
    EXPECT_EQ(e.number(), err::file_already_exists);
  }
  File b = File::replace_path(out);
  b.write("second");
  EXPECT_EQ(get(out), "first");
  b.commit();
  EXPECT_EQ(get(out), "second");

  File r = File::open_read_path(out);
  char buffer[16];
  EXPECT_EQ(r.read(buffer, sizeof buffer), 6u);
  EXPECT_EQ(std::string(buffer, 6), "second");

  for (auto open : {&File::create_new_path, &File::replace_path}) {
    try {
      open(root_ / "missing" / "x.png");
      ADD_FAILURE() << "a missing directory was not reported";
    } catch (const IoError& e) {
      EXPECT_EQ(e.number(), err::path_not_found);
    }
  }
  EXPECT_THROW(File::open_read_path(root_ / "none"), IoError);
}

TEST_F(CommitProtocolTest, LongNamesAreRefusedQuickly) {
  const std::string long_leaf(256, 'A');
  EXPECT_EQ(resolve("C:\\DATA\\" + long_leaf).error, err::bad_file_name);
  EXPECT_EQ(resolve("C:\\DATA\\" + std::string(255, 'A')).error, err::file_not_found);
  // A typed megabyte: refused in one pass over it.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(resolve(std::string(1 << 20, 'x') + ":\\DATA\\ZI0500.00").error, err::bad_file_name);
  EXPECT_EQ(resolve("C:\\DATA\\" + std::string(1 << 20, 'a')).error, err::bad_file_name);
  // Digits have one spelling each: the name itself is the only one to test.
  EXPECT_EQ(resolve(std::string(1 << 20, '7') + "\\DATA").error, err::bad_file_name);
  EXPECT_EQ(resolve("C:\\DATA\\" + std::string(250, '7')).error, err::file_not_found);
  EXPECT_EQ(resolve("C:\\" + std::string(1 << 20, '\\')).error, err::bad_file_name);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
