// Where pictures go. `SANS_GRAPHICS` selects how they are shown: png (default), tek, window.
// PNG files are written into `SANS_PICTURES` (default: the current directory) as
// `<program>-<n>.png`, n counting from 1 and never replacing a file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sans::platform {

class IoError;

enum class GraphicsMode { png, tek, window };

GraphicsMode graphics_mode();
std::filesystem::path pictures_dir();

// Stores an encoded picture under the first free name `<program>-<n>.png` of the pictures
// directory, through the file layer's commit protocol: the file appears whole or not at all,
// and a name taken meanwhile by another program is passed over. Returns its path; throws
// IoError (a missing directory is err::path_not_found).
std::filesystem::path store_picture(std::string_view program, const std::string& png);
// Reports on standard error where a picture was written.
void report_picture(const std::filesystem::path& path);
// Reports on standard error a picture that could not be written; the dialogue goes on.
void report_unwritten_picture(std::string_view program, const IoError& error);

}  // namespace sans::platform
