// Reads a PNG picture back for the tests: its size and its pixels as 0xRRGGBB values.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

namespace sans::test_support {

// Decodes a PNG through libpng's simplified API into 8-bit RGB triples and packs each into one
// integer, so a test can compare a pixel with a single constant; when either libpng step fails,
// the result keeps ok false, a zero size and no pixels.
struct PngPixels {
  bool ok = false;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;  // row after row

  // No bounds check: x must lie in 0..width-1 and y in 0..height-1, so call it only after ok is
  // true.
  std::uint32_t at(int x, int y) const {
    return rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x)];
  }
};

inline PngPixels read_png_pixels(const std::filesystem::path& path) {
  PngPixels out;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return out;
  // Must come before PNG_IMAGE_SIZE, which works out the buffer size from the format: 3 bytes a
  // pixel here.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> buffer(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return out;
  }
  out.ok = true;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  for (std::size_t i = 0; i < out.rgb.size(); ++i) {
    out.rgb[i] = static_cast<std::uint32_t>(buffer[3 * i]) << 16 |
                 static_cast<std::uint32_t>(buffer[3 * i + 1]) << 8 | buffer[3 * i + 2];
  }
  return out;
}

}  // namespace sans::test_support
