#include "sans/runtime/fortran/cmdlpr.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "sans/platform/console.h"

extern char** environ;

namespace sans::runtime::fortran {

namespace {

std::string_view trim(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

bool is_cls(std::string_view command) {
  std::string_view t = trim(command);
  if (t.size() != 3) return false;
  const char* cls = "CLS";
  for (std::size_t i = 0; i < 3; ++i) {
    char c = t[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != cls[i]) return false;
  }
  return true;
}

}  // namespace

void cmdlpr(sans::platform::Console& console, std::string_view command120) {
  if (is_cls(command120)) {
    console.clear_screen();
    return;
  }
  if (trim(command120).empty()) return;
  std::string command(command120);
  command += ' ';
  const char* shell = std::getenv("SHELL");
  std::string interpreter = (shell != nullptr && *shell != '\0') ? shell : "/bin/sh";
  std::string dash_c = "-c";
  char* argv[] = {interpreter.data(), dash_c.data(), command.data(), nullptr};
  // What the program wrote so far comes before what the command writes.
  console.flush();
  pid_t pid = 0;
  if (::posix_spawn(&pid, interpreter.c_str(), nullptr, nullptr, argv, environ) != 0) return;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void clear_screen(sans::platform::Console& console) {
  std::string command = "CLS";
  command.resize(120, ' ');
  cmdlpr(console, command);
}

}  // namespace sans::runtime::fortran
