// The ending signals: the registered cleanups run, and the status is 128 + the signal.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "sans/platform/errors.h"
#include "sans/platform/file.h"
#include "sans/platform/signals.h"

using namespace sans::platform;

namespace {

int marker_fd = -1;

void first_cleanup() noexcept {
  const ssize_t n = ::write(marker_fd, "1", 1);
  (void)n;
}
void second_cleanup() noexcept {
  const ssize_t n = ::write(marker_fd, "2", 1);
  (void)n;
}

// Runs `raise(signal)` in a child with the handlers and two cleanups; returns what the
// cleanups wrote and the child's exit status.
std::pair<std::string, int> end_child_with(int signal_number) {
  int fds[2];
  if (::pipe(fds) != 0) return {"", -1};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    marker_fd = fds[1];
    install_signal_handlers();
    add_signal_cleanup(first_cleanup);
    add_signal_cleanup(second_cleanup);
    ::raise(signal_number);
    ::_exit(0);  // not reached: the handler ends the process
  }
  ::close(fds[1]);
  std::string written;
  char buffer[16];
  ssize_t n = 0;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) written.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {written, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(Signals, EndingSignalsRunTheCleanupsInOrderAndExitWith128PlusTheSignal) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    const auto [written, status] = end_child_with(signal_number);
    EXPECT_EQ(written, "12") << signal_number;
    EXPECT_EQ(status, 128 + signal_number);
  }
}

// A file-size limit (ulimit -f) makes the write fail like a full disk: the program reports
// error 61 and stores nothing, instead of being killed by SIGXFSZ.
TEST(Signals, FileSizeLimitFailsTheWriteLikeAFullDisk) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("sans-fsize-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const pid_t pid = ::fork();
  if (pid == 0) {
    install_signal_handlers();
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int code = 1;
    try {
      File f = File::create_new_path(dir / "BIG");
      const std::string block(1024, 'x');
      for (int i = 0; i < 16; ++i) f.write(block);
      f.commit();
    } catch (const IoError& e) {
      code = e.number() == err::disk_full ? 0 : 2;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "BIG"));
  std::filesystem::remove_all(dir);
}

}  // namespace
