// The fault hook of the reliability tests, in test builds only (the programs of a build
// without tests, and so the package, use the POSIX calls directly).
//
// SANS_FILE_FAULT="N:WHAT" makes the Nth writing file operation of the process (opening a
// file to write, a write, an fsync, a link, a rename, a close of a written file) misbehave:
// WHAT is ENOSPC or EIO (the operation fails with that error) or KILL, TERM, INT, HUP (the
// process sends itself the signal just before the operation). A line on standard error tells
// that the fault was reached, so that a test knows when N is past the last operation.
// "N+:WHAT" makes the Nth operation and every later one fail (a disk that keeps failing).
// SANS_FILE_NO_TMPFILE=1 makes the process behave as on a file system that refuses unnamed
// files, so that the tests also cover the named temporaries used there.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string_view>

#include "default_file_system.h"

namespace sans::platform {

namespace {

enum class Op { create, write, fsync, link, rename, close };

struct FaultPlan {
  long at = 0;  // 0: no fault
  bool onwards = false;  // every operation from the Nth on
  int error = 0;
  int signal = 0;
  bool no_tmpfile = false;
};

FaultPlan read_fault_plan() {
  struct Kind {
    std::string_view name;
    int error;
    int signal;
  };
  static constexpr Kind kKinds[] = {{"ENOSPC", ENOSPC, 0}, {"EIO", EIO, 0},    {"KILL", 0, SIGKILL},
                                    {"TERM", 0, SIGTERM},  {"INT", 0, SIGINT}, {"HUP", 0, SIGHUP}};
  FaultPlan plan;
  const char* refuse = std::getenv("SANS_FILE_NO_TMPFILE");
  plan.no_tmpfile = refuse != nullptr && *refuse != '\0' && *refuse != '0';
  const char* env = std::getenv("SANS_FILE_FAULT");
  if (env == nullptr || *env == '\0') return plan;
  char* end = nullptr;
  const long at = std::strtol(env, &end, 10);
  const bool onwards = *end == '+';
  if (onwards) ++end;
  if (end == env || *end != ':' || at <= 0) return plan;
  for (const Kind& kind : kKinds) {
    if (kind.name == std::string_view(end + 1)) {
      return {at, onwards, kind.error, kind.signal, plan.no_tmpfile};
    }
  }
  return plan;
}

const char* op_name(Op op) {
  switch (op) {
    case Op::create:
      return "create";
    case Op::write:
      return "write";
    case Op::fsync:
      return "fsync";
    case Op::link:
      return "link";
    case Op::rename:
      return "rename";
    case Op::close:
      return "close";
  }
  return "?";
}

class FaultFileSystem final : public FileSystem {
 public:
  int open_directory(const char* path) override { return posix().open_directory(path); }
  int create_unnamed(int dir_fd) override {
    return written(guarded(Op::create, [&] {
      if (plan().no_tmpfile) {
        errno = EOPNOTSUPP;
        return -1;
      }
      return posix().create_unnamed(dir_fd);
    }));
  }
  int create_named(int dir_fd, const char* leaf) override {
    return written(guarded(Op::create, [&] { return posix().create_named(dir_fd, leaf); }));
  }
  int open_append(const char* path) override {
    return written(guarded(Op::create, [&] { return posix().open_append(path); }));
  }
  ssize_t write(int fd, const void* data, std::size_t size) override {
    return guarded(Op::write, [&] { return posix().write(fd, data, size); });
  }
  int sync(int fd) override {
    return guarded(Op::fsync, [&] { return posix().sync(fd); });
  }
  int link_unnamed(int fd, int dir_fd, const char* leaf) override {
    return guarded(Op::link, [&] { return posix().link_unnamed(fd, dir_fd, leaf); });
  }
  int link(int dir_fd, const char* from, const char* to) override {
    return guarded(Op::link, [&] { return posix().link(dir_fd, from, to); });
  }
  int rename_exclusive(int dir_fd, const char* from, const char* to) override {
    return guarded(Op::link, [&] { return posix().rename_exclusive(dir_fd, from, to); });
  }
  int rename(int dir_fd, const char* from, const char* to) override {
    return guarded(Op::rename, [&] { return posix().rename(dir_fd, from, to); });
  }
  int unlink(int dir_fd, const char* leaf) override { return posix().unlink(dir_fd, leaf); }
  int close(int fd) override {
    // The close of a written file counts (an injected failure still closes the descriptor);
    // the closes of directories do not.
    bool was_written = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      was_written = written_.erase(fd) != 0;
    }
    const int injected = was_written ? injected_fault(Op::close) : 0;
    const int rc = posix().close(fd);
    if (injected != 0) {
      errno = injected;
      return -1;
    }
    return rc;
  }

 private:
  std::mutex mutex_;
  std::set<int> written_;  // descriptors of files opened to write
  FaultPlan plan_;
  long operations_ = 0;
  pid_t reader_ = 0;

  static FileSystem& posix() { return posix_file_system(); }

  // The plan, read once per process (a forked child reads it again and counts from 1).
  FaultPlan& plan() {
    if (const pid_t self = ::getpid(); self != reader_) {
      plan_ = read_fault_plan();
      operations_ = 0;
      reader_ = self;
    }
    return plan_;
  }

  int written(int fd) {
    if (fd >= 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      written_.insert(fd);
    }
    return fd;
  }

  // 0, or the errno the operation must fail with.
  int injected_fault(Op op) {
    const FaultPlan& p = plan();
    if (p.at == 0) return 0;
    ++operations_;
    if (p.onwards && operations_ > p.at) return p.signal != 0 ? 0 : p.error;
    if (operations_ != p.at) return 0;
    char line[96];
    const int n = std::snprintf(line, sizeof line, "SANS_FILE_FAULT: operation %ld (%s)\n",
                                operations_, op_name(op));
    if (n > 0) (void)!::write(2, line, static_cast<std::size_t>(n));
    if (p.signal != 0) {
      ::raise(p.signal);
      return 0;  // a signal that does not end the program: the operation goes on
    }
    return p.error;
  }

  // Runs one writing operation, or fails it as the plan says.
  template <typename Call>
  auto guarded(Op op, Call call) -> decltype(call()) {
    if (const int e = injected_fault(op)) {
      errno = e;
      return -1;
    }
    return call();
  }
};

}  // namespace

FileSystem& default_file_system() {
  static FaultFileSystem faults;
  return faults;
}

}  // namespace sans::platform
