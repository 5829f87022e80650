// Pictures encoded as PNG by libpng, straight from the framebuffer that holds them. The
// encoding is made in memory, so a picture reaches its file only whole, through the file
// layer's commit protocol (store_picture of pictures.h).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sans::platform {

// `width` x `height` grey levels (0 black ... 255 white, row after row) as an 8-bit grey PNG.
// Throws IoError when libpng fails.
std::string encode_grey_png(int width, int height, const std::vector<std::uint8_t>& grey);

// `width` x `height` colour numbers 0 ... 15 (row after row) as a palette PNG whose 16 colours
// are `palette` (0xRRGGBB each). Throws IoError.
std::string encode_palette_png(int width, int height, const std::vector<std::uint8_t>& colours,
                               const std::array<std::uint32_t, 16>& palette);

// Writes a PNG over what the path held, whole or not at all (File::replace_path).
void write_png_file(const std::filesystem::path& path, const std::string& png);

}  // namespace sans::platform
