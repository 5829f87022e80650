#include "sans/platform/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "sans/platform/errors.h"

namespace sans::platform {

namespace {

// Writes the image through libpng's simplified interface, which reports its failures in the
// image's message instead of jumping out of the caller.
void write_image(const std::filesystem::path& path, png_image& image, const void* buffer,
                 const void* colormap) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    throw IoError(error_number_for_errno(errno), path.string(), "image PNG");
  }
  const bool written = png_image_write_to_stdio(&image, file, 0, buffer, 0, colormap) != 0;
  const std::string message = written ? std::string() : std::string(image.message);
  png_image_free(&image);
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);  // no half-written picture is left behind
    throw IoError(err::disk_media_error, path.string(),
                  written ? std::string("image PNG") : "image PNG: " + message);
  }
}

png_image image_of(int width, int height, png_uint_32 format, std::size_t pixels) {
  if (width <= 0 || height <= 0 ||
      pixels != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    throw std::invalid_argument("PNG: the pixels do not fill the picture");
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  return image;
}

}  // namespace

void write_grey_png(const std::filesystem::path& path, int width, int height,
                    const std::vector<std::uint8_t>& grey) {
  png_image image = image_of(width, height, PNG_FORMAT_GRAY, grey.size());
  write_image(path, image, grey.data(), nullptr);
}

void write_palette_png(const std::filesystem::path& path, int width, int height,
                       const std::vector<std::uint8_t>& colours,
                       const std::array<std::uint32_t, 16>& palette) {
  png_image image = image_of(width, height, PNG_FORMAT_RGB_COLORMAP, colours.size());
  image.colormap_entries = static_cast<png_uint_32>(palette.size());
  std::array<std::uint8_t, 3 * 16> colormap{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    colormap[3 * i] = static_cast<std::uint8_t>(palette[i] >> 16);
    colormap[3 * i + 1] = static_cast<std::uint8_t>(palette[i] >> 8);
    colormap[3 * i + 2] = static_cast<std::uint8_t>(palette[i]);
  }
  write_image(path, image, colours.data(), colormap.data());
}

}  // namespace sans::platform
