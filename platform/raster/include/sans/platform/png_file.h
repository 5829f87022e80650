// Pictures written as PNG files by libpng, straight from the framebuffer that holds them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace sans::platform {

// Writes `width` x `height` grey levels (0 black ... 255 white, row after row) as an 8-bit
// grey PNG, replacing what the path held. Throws IoError when the file cannot be written.
void write_grey_png(const std::filesystem::path& path, int width, int height,
                    const std::vector<std::uint8_t>& grey);

// Writes `width` x `height` colour numbers 0 ... 15 (row after row) as a palette PNG whose
// 16 colours are `palette` (0xRRGGBB each). Throws IoError.
void write_palette_png(const std::filesystem::path& path, int width, int height,
                       const std::vector<std::uint8_t>& colours,
                       const std::array<std::uint32_t, 16>& palette);

}  // namespace sans::platform
