// A FileSystem for tests: makes the POSIX calls, records them, and keeps a model of what a
// machine that stopped at that moment would hold on its disk. The model follows the usual
// rules of a journalled file system: a file's content is on the disk as of its last fsync; a
// name given, changed or removed in a directory is on the disk once the directory is synced.
// A directory's regular files as they are when a writer first opens it count as on the disk.
//
// Options make it refuse unnamed files (O_TMPFILE), refuse to link an unnamed file (no /proc,
// no AT_EMPTY_PATH), or fail chosen calls with an errno.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sans/platform/file_system.h"

namespace sans::testing {

class RecordingFileSystem : public sans::platform::FileSystem {
 public:
  // One recorded call: "create unnamed", "create named", "open append", "write",
  // "fsync file", "fsync directory", "link unnamed", "link", "rename exclusive", "rename",
  // "unlink", "close"; `leaf` is the name it gives or takes, when it has one.
  struct Call {
    std::string op;
    std::string leaf;
  };
  // The files of one directory on the disk: leaf name -> content.
  using Disk = std::map<std::string, std::string>;

  bool refuse_unnamed = false;
  bool refuse_unnamed_link = false;
  // Called before each call with its op; a nonzero result fails the call with that errno.
  std::function<int(const std::string& op)> fail;

  const std::vector<Call>& calls() const { return calls_; }
  std::vector<std::string> ops() const {
    std::vector<std::string> out;
    for (const Call& c : calls_) out.push_back(c.op);
    return out;
  }

  // What the directory `dir` (as the writers opened it) would hold after a crash now.
  Disk disk_after_crash(const std::string& dir) const {
    Disk disk;
    for (const auto& [key, object] : durable_names_) {
      if (key.first == dir) disk[key.second] = objects_.at(object).synced;
    }
    return disk;
  }
  // The same, frozen just before call number `n` (1 for the first) was made.
  void crash_before_call(std::size_t n) { crash_at_ = n; }
  const std::optional<std::map<std::string, Disk>>& frozen() const { return frozen_; }

  int open_directory(const char* path) override {
    if (int e = before("open directory", "")) return refuse(e);
    const int fd = posix().open_directory(path);
    if (fd < 0) return fd;
    fds_[fd] = {true, path, -1};
    if (!known_dirs_.count(path)) take_existing(path);
    return fd;
  }
  int create_unnamed(int dir_fd) override {
    if (int e = before("create unnamed", "")) return refuse(e);
    if (refuse_unnamed) return refuse(EOPNOTSUPP);
    const int fd = posix().create_unnamed(dir_fd);
    if (fd >= 0) fds_[fd] = {false, dir_of(dir_fd), new_object()};
    return fd;
  }
  int create_named(int dir_fd, const char* leaf) override {
    if (int e = before("create named", leaf)) return refuse(e);
    const int fd = posix().create_named(dir_fd, leaf);
    if (fd >= 0) {
      const int object = new_object();
      fds_[fd] = {false, dir_of(dir_fd), object};
      names_[{dir_of(dir_fd), leaf}] = object;
    }
    return fd;
  }
  int open_append(const char* path) override {
    if (int e = before("open append", path)) return refuse(e);
    return posix().open_append(path);
  }
  ssize_t write(int fd, const void* data, std::size_t size) override {
    if (int e = before("write", "")) return refuse(e);
    return posix().write(fd, data, size);
  }
  int sync(int fd) override {
    const auto found = fds_.find(fd);
    const bool directory = found != fds_.end() && found->second.directory;
    if (int e = before(directory ? "fsync directory" : "fsync file", "")) return refuse(e);
    const int rc = posix().sync(fd);
    if (rc != 0 || found == fds_.end()) return rc;
    if (directory) {
      const std::string& dir = found->second.dir;
      std::erase_if(durable_names_, [&](const auto& entry) { return entry.first.first == dir; });
      for (const auto& entry : names_) {
        if (entry.first.first == dir) durable_names_.insert(entry);
      }
    } else if (found->second.object >= 0) {
      objects_[found->second.object].synced = content_of(fd);
    }
    return rc;
  }
  int link_unnamed(int fd, int dir_fd, const char* leaf) override {
    if (int e = before("link unnamed", leaf)) return refuse(e);
    if (refuse_unnamed_link) return refuse(ENOENT);
    const int rc = posix().link_unnamed(fd, dir_fd, leaf);
    if (rc == 0) names_[{dir_of(dir_fd), leaf}] = fds_.at(fd).object;
    return rc;
  }
  int link(int dir_fd, const char* from, const char* to) override {
    if (int e = before("link", to)) return refuse(e);
    const int rc = posix().link(dir_fd, from, to);
    if (rc == 0) names_[{dir_of(dir_fd), to}] = names_.at({dir_of(dir_fd), from});
    return rc;
  }
  int rename_exclusive(int dir_fd, const char* from, const char* to) override {
    if (int e = before("rename exclusive", to)) return refuse(e);
    const int rc = posix().rename_exclusive(dir_fd, from, to);
    if (rc == 0) moved(dir_of(dir_fd), from, to);
    return rc;
  }
  int rename(int dir_fd, const char* from, const char* to) override {
    if (int e = before("rename", to)) return refuse(e);
    const int rc = posix().rename(dir_fd, from, to);
    if (rc == 0) moved(dir_of(dir_fd), from, to);
    return rc;
  }
  int unlink(int dir_fd, const char* leaf) override {
    if (int e = before("unlink", leaf)) return refuse(e);
    const int rc = posix().unlink(dir_fd, leaf);
    if (rc == 0) names_.erase({dir_of(dir_fd), leaf});
    return rc;
  }
  int close(int fd) override {
    // A close is recorded, never failed: the protocol ignores its result once the content is
    // in place, and a test of a failing close would test nothing else.
    (void)before("close", "");
    fds_.erase(fd);
    return posix().close(fd);
  }

 private:
  struct Fd {
    bool directory = false;
    std::string dir;  // the directory (of a file: the one it was created in)
    int object = -1;  // the file's content (-1: not followed)
  };
  struct Object {
    std::string synced;  // the content as of its last fsync
  };
  using Name = std::pair<std::string, std::string>;  // directory, leaf

  std::vector<Call> calls_;
  std::map<int, Fd> fds_;
  std::vector<Object> objects_;
  std::map<Name, int> names_;          // the names as they are
  std::map<Name, int> durable_names_;  // the names as of the directory's last fsync
  std::map<std::string, bool> known_dirs_;
  std::size_t crash_at_ = 0;
  std::optional<std::map<std::string, Disk>> frozen_;

  static sans::platform::FileSystem& posix() { return sans::platform::posix_file_system(); }
  static int refuse(int e) {
    errno = e;
    return -1;
  }

  int before(const std::string& op, const std::string& leaf) {
    calls_.push_back({op, leaf});
    if (crash_at_ != 0 && calls_.size() == crash_at_ && !frozen_) {
      std::map<std::string, Disk> all;
      for (const auto& [dir, known] : known_dirs_) all[dir] = disk_after_crash(dir);
      frozen_ = std::move(all);
    }
    return fail ? fail(op) : 0;
  }

  std::string dir_of(int dir_fd) const { return fds_.at(dir_fd).dir; }
  int new_object() {
    objects_.push_back({});
    return static_cast<int>(objects_.size() - 1);
  }
  void moved(const std::string& dir, const std::string& from, const std::string& to) {
    const int object = names_.at({dir, from});
    names_.erase({dir, from});
    names_[{dir, to}] = object;
  }

  // The whole content of an open file, read through /proc (a file open to write only).
  static std::string content_of(int fd) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const int in = ::open(proc.c_str(), O_RDONLY | O_CLOEXEC);
    std::string text;
    if (in < 0) return text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(in);
    return text;
  }

  // The regular files of a directory seen for the first time: on the disk as they are.
  void take_existing(const std::string& dir) {
    known_dirs_[dir] = true;
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string path = dir + "/" + entry->d_name;
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (in < 0) continue;
      const int object = new_object();
      objects_[object].synced = content_of(in);
      ::close(in);
      names_[{dir, entry->d_name}] = object;
      durable_names_[{dir, entry->d_name}] = object;
    }
    ::closedir(listing);
  }
};

}  // namespace sans::testing
