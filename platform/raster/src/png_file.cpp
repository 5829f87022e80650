#include "sans/platform/png_file.h"

#include <png.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "sans/platform/errors.h"
#include "sans/platform/file.h"

namespace sans::platform {

namespace {

// Encodes the image through libpng's simplified interface, which reports its failures in the
// image's message instead of jumping out of the caller: first the size, then the bytes.
std::string encode(png_image& image, const void* buffer, const void* colormap) {
  png_alloc_size_t size = 0;
  bool ok = png_image_write_to_memory(&image, nullptr, &size, 0, buffer, 0, colormap) != 0;
  std::string out;
  if (ok) {
    out.resize(size);
    ok = png_image_write_to_memory(&image, out.data(), &size, 0, buffer, 0, colormap) != 0;
    out.resize(size);
  }
  const std::string message = ok ? std::string() : std::string(image.message);
  png_image_free(&image);
  if (!ok) throw IoError(err::path_file_access, "", "image PNG: " + message);
  return out;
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

std::string encode_grey_png(int width, int height, const std::vector<std::uint8_t>& grey) {
  png_image image = image_of(width, height, PNG_FORMAT_GRAY, grey.size());
  return encode(image, grey.data(), nullptr);
}

std::string encode_palette_png(int width, int height, const std::vector<std::uint8_t>& colours,
                               const std::array<std::uint32_t, 16>& palette) {
  png_image image = image_of(width, height, PNG_FORMAT_RGB_COLORMAP, colours.size());
  image.colormap_entries = static_cast<png_uint_32>(palette.size());
  std::array<std::uint8_t, 3 * 16> colormap{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    colormap[3 * i] = static_cast<std::uint8_t>(palette[i] >> 16);
    colormap[3 * i + 1] = static_cast<std::uint8_t>(palette[i] >> 8);
    colormap[3 * i + 2] = static_cast<std::uint8_t>(palette[i]);
  }
  return encode(image, colours.data(), colormap.data());
}

void write_png_file(const std::filesystem::path& path, const std::string& png) {
  File file = File::replace_path(path);
  file.write(png);
  file.commit();
}

}  // namespace sans::platform
