// Where pictures go. `SANS_GRAPHICS` selects how they are shown: png (default), tek, window.
// PNG files are written into `SANS_PICTURES` (default: the current directory) as
// `<program>-<n>.png`, n counting from 1 and never replacing a file.
#pragma once

#include <filesystem>
#include <string_view>

namespace sans::platform {

enum class GraphicsMode { png, tek, window };

GraphicsMode graphics_mode();
std::filesystem::path pictures_dir();

// Takes the next free picture name exclusively (an empty file is created) and returns its path.
std::filesystem::path reserve_picture(std::string_view program);
// Reports on standard error where a picture was written.
void report_picture(const std::filesystem::path& path);

}  // namespace sans::platform
