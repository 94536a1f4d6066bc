#pragma once
// A PNG picture read back for the demos' tests, addressed from the lower left as the demos draw.

#include <cstdint>
#include <filesystem>

#include "engine/image/Png.h"

namespace vemlo::demo {

struct Picture {
  int width = 0;
  int height = 0;
  engine::Bytes rgba;
  // (x, y) from the lower left, as the journal gives it.
  [[nodiscard]] const std::uint8_t* At(int x, int y) const {
    const int row = height - 1 - y;
    return &rgba.at((static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4u);
  }
};

// A file that is missing or not a whole PNG fails the test with the reader's error.
inline Picture ReadPng(const std::filesystem::path& file) {
  engine::RgbaImage image = engine::ReadPngFile(file.string());
  return {static_cast<int>(image.width), static_cast<int>(image.height), std::move(image.pixels)};
}

}  // namespace vemlo::demo
