#pragma once
// A PNG picture read back for the demos' tests, addressed from the lower left as the demos draw.

#include <png.h>

#include <filesystem>
#include <vector>

namespace vemlo::demo {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<png_byte> rgba;
  // (x, y) from the lower left, as the journal gives it.
  [[nodiscard]] const png_byte* At(int x, int y) const {
    const int row = height - 1 - y;
    return &rgba[(static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4u];
  }
};

inline Picture ReadPng(const std::filesystem::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture picture;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return picture;
  image.format = PNG_FORMAT_RGBA;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) picture = Picture{};
  return picture;
}

}  // namespace vemlo::demo
