#include "sans/platform/pictures.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "sans/platform/errors.h"
#include "sans/platform/file.h"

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

std::filesystem::path store_picture(std::string_view program, const std::string& png) {
  const std::filesystem::path dir = pictures_dir();
  for (long n = 1;; ++n) {
    std::filesystem::path path = dir / (std::string(program) + "-" + std::to_string(n) + ".png");
    try {
      File file = File::create_new_path(path);
      file.write(png);
      file.commit();
      return path;
    } catch (const IoError& error) {
      if (error.number() != err::file_already_exists) throw;
    }
  }
}

void report_picture(const std::filesystem::path& path) {
  std::cerr << "image : " << path.string() << "\n";
}

void report_unwritten_picture(std::string_view program, const IoError& error) {
  std::cerr << program << ": image non ecrite : " << error.what() << "\n";
}

}  // namespace sans::platform
