#pragma once
// Writes RGBA8 pixels as a PNG file (8-bit colour with alpha, no interlacing, one zlib stream),
// for the fetch client's --out folder.

#include <cstdint>
#include <string>

#include "engine/io/Bytes.h"

namespace vemlo::tools {

// The PNG file's bytes; engine::ArgumentError when a side is 0 or above the texture bound
// (engine::ContentLimits), or the pixels do not fill width × height × 4.
[[nodiscard]] engine::Bytes EncodePng(std::uint32_t width, std::uint32_t height, const engine::Bytes& rgba);
// Writes them to `path` whole (through a file beside it) or raises engine::Error.
void WritePng(const std::string& path, std::uint32_t width, std::uint32_t height, const engine::Bytes& rgba);

}  // namespace vemlo::tools
