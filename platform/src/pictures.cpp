#include "sans/platform/pictures.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>

#include "sans/platform/errors.h"

namespace sans::platform {

GraphicsMode graphics_mode() {
  const char* env = std::getenv("SANS_GRAPHICS");
  std::string_view mode = env != nullptr ? env : "";
  if (mode == "tek") return GraphicsMode::tek;
  if (mode == "window") return GraphicsMode::window;
  return GraphicsMode::png;
}

std::filesystem::path pictures_dir() {
  const char* env = std::getenv("SANS_PICTURES");
  std::error_code ec;
  if (env != nullptr && *env != '\0') return std::filesystem::path(env);
  return std::filesystem::current_path(ec);
}

std::filesystem::path reserve_picture(std::string_view program) {
  std::filesystem::path dir = pictures_dir();
  for (int n = 1;; ++n) {
    std::filesystem::path path = dir / (std::string(program) + "-" + std::to_string(n) + ".png");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) throw IoError(error_number_for_errno(errno), path.string());
  }
}

void report_picture(const std::filesystem::path& path) {
  std::cerr << "image : " << path.string() << "\n";
}

}  // namespace sans::platform
