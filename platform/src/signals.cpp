#include "sans/platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace sans::platform {

namespace {

// What the handlers need, written before the flags that make them visible.
termios start_settings{};
volatile sig_atomic_t have_start_settings = 0;
termios line_settings{};  // the settings before the raw key mode
termios raw_settings{};
volatile sig_atomic_t raw_active = 0;

// The question being asked, written again when the program is continued (fg); its length
// is 0 outside a read. Changed only with SIGCONT blocked.
char redraw_text[8192];
volatile sig_atomic_t redraw_length = 0;

constexpr int kMaxCleanups = 16;
void (*cleanups[kMaxCleanups])() noexcept = {};
std::atomic<int> cleanup_count{0};
std::atomic<bool> installed{false};

bool same_settings(const termios& a, const termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
      a.c_lflag != b.c_lflag) {
    return false;
  }
  for (int i = 0; i < NCCS; ++i) {
    if (a.c_cc[i] != b.c_cc[i]) return false;
  }
  return true;
}

// A program in the background must not touch the terminal's settings: the kernel would stop
// it with SIGTTOU.
bool in_foreground() {
  return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

void set_settings(const termios& settings) {
  while (::tcsetattr(STDIN_FILENO, TCSANOW, &settings) != 0 && errno == EINTR) {
  }
}

void end_on_signal(int signal_number) {
  const int count = cleanup_count.load();
  for (int i = 0; i < count && i < kMaxCleanups; ++i) cleanups[i]();
  if (have_start_settings && in_foreground()) set_settings(start_settings);
  // The shell's prompt then starts on a line of its own.
  if (::isatty(STDOUT_FILENO)) {
    const ssize_t written = ::write(STDOUT_FILENO, "\n", 1);
    (void)written;
  }
  ::_exit(128 + signal_number);
}

void install(int signal_number, void (*handler)(int), bool block_endings) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  if (block_endings) {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT}) sigaddset(&action.sa_mask, s);
  }
  action.sa_flags = SA_RESTART;
  ::sigaction(signal_number, &action, nullptr);
}

void stop_on_signal(int) {
  const int saved_errno = errno;
  if (raw_active && in_foreground()) set_settings(line_settings);
  // Stop with the default action; SIGCONT brings the program back here.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(SIGTSTP, &standard, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(SIGTSTP);
  install(SIGTSTP, stop_on_signal, false);
  errno = saved_errno;
}

void continue_on_signal(int) {
  const int saved_errno = errno;
  if (raw_active && in_foreground()) set_settings(raw_settings);
  // The shell wrote over the screen: the question is shown again below.
  if (redraw_length > 0 && in_foreground() && ::isatty(STDOUT_FILENO)) {
    const char* p = redraw_text;
    auto left = static_cast<std::size_t>(redraw_length);
    while (left > 0) {
      const ssize_t n = ::write(STDOUT_FILENO, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  errno = saved_errno;
}

// Blocks the stop and continue signals while the raw mode changes hands.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~StopSignalsBlocked() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

}  // namespace

void set_redraw_text(std::string_view text) {
  StopSignalsBlocked blocked;
  if (text.size() > sizeof redraw_text) text = text.substr(text.size() - sizeof redraw_text);
  redraw_length = 0;
  // An empty view may hold no pointer at all, which memcpy must not be given.
  if (!text.empty()) std::memcpy(redraw_text, text.data(), text.size());
  redraw_length = static_cast<sig_atomic_t>(text.size());
}

void install_signal_handlers() {
  if (installed.exchange(true)) return;
  if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &start_settings) == 0) {
    have_start_settings = 1;
  }
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the program was started with ignored (nohup, a background job of a shell
    // without job control) stays ignored.
    struct sigaction current {};
    if (::sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    install(s, end_on_signal, true);
  }
  struct sigaction current {};
  if (::sigaction(SIGTSTP, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
    install(SIGTSTP, stop_on_signal, false);
  }
  install(SIGCONT, continue_on_signal, false);
  // A file-size limit (ulimit -f) makes a write fail with EFBIG, reported like a full disk,
  // instead of killing the program in the middle of a file.
  ::signal(SIGXFSZ, SIG_IGN);
}

bool add_signal_cleanup(void (*cleanup)() noexcept) {
  const int slot = cleanup_count.load();
  if (cleanup == nullptr || slot >= kMaxCleanups) return false;
  cleanups[slot] = cleanup;
  cleanup_count.store(slot + 1);
  return true;
}

void restore_terminal() {
  if (!have_start_settings || !in_foreground()) return;
  termios now{};
  if (::tcgetattr(STDIN_FILENO, &now) == 0 && !same_settings(now, start_settings)) {
    set_settings(start_settings);
  }
}

RawKeyMode::RawKeyMode() {
  if (raw_active) {
    outer_ = true;
    return;
  }
  if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
  termios raw = saved_;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  StopSignalsBlocked blocked;
  line_settings = saved_;
  raw_settings = raw;
  raw_active = 1;
  active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  if (!active_) raw_active = 0;
}

RawKeyMode::~RawKeyMode() {
  if (!active_) return;
  StopSignalsBlocked blocked;
  raw_active = 0;
  set_settings(saved_);
}

}  // namespace sans::platform
