#pragma once
// PNG pictures of 8-bit RGBA pixels (8-bit colour with alpha), on libpng: encoding for what the
// engine writes (frame snapshots, textures) and decoding for what reads pictures back. Sizes are
// checked before anything is allocated: each side 1 to ContentLimits::kMaxTextureSide pixels, and
// the pixel bytes exactly width × height × 4, multiplied with overflow checks.
//
// A decode believes the header's sides only as far as the file's image data backs them. First by
// its length: deflate packs at most 1032 bytes into one, so a picture whose pixels need more than
// 1032 times its compressed data is refused at once. Then by what it holds: the image data is
// inflated once through a small buffer, as far as the rows need, and a picture whose data breaks
// or ends before that is refused; only then are its pixels allocated, at most 32 bytes for each
// byte the data inflated to (a one-bit pixel becomes four bytes). libpng is given the critical
// chunks and the few ancillary ones that change the pixels (tRNS, gAMA, cHRM, sRGB); text, colour
// profiles and every other chunk are left out before it sees them, so none is inflated. The one
// other allocation is the copy without them, at most the file's length.
//
// Index: RgbaImage · size checks · encoding · decoding

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/ContentLimits.h"
#include "engine/io/Bytes.h"
#include "engine/io/FileSystem.h"

namespace engine {

// Pixels four bytes each (red, green, blue, alpha, not premultiplied), rows top first with no
// padding between them, as PNG files hold them.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes pixels;

  // The four bytes of the pixel `x` columns from the left and `y` rows from the top;
  // ArgumentOutOfRangeError outside the picture.
  [[nodiscard]] ByteSpan At(std::uint32_t x, std::uint32_t y) const;
};

// The byte count of width × height RGBA8 pixels, or nothing when a side is 0 or above `maxSide`,
// or when the count does not fit a size_t.
[[nodiscard]] std::optional<std::size_t> RgbaByteCount(std::uint32_t width, std::uint32_t height,
                                                       std::uint32_t maxSide = ContentLimits::kMaxTextureSide) noexcept;

// The PNG bytes of `rgba` (rows top first). ArgumentOutOfRangeError for a side outside 1 to
// ContentLimits::kMaxTextureSide, ArgumentError when the pixels are not width × height × 4 bytes,
// Error when libpng fails.
[[nodiscard]] Bytes EncodePng(std::uint32_t width, std::uint32_t height, ByteSpan rgba);
// Encodes and writes the picture to `path` whole or not at all (FileSystem::WriteWholeFile): the
// errors of EncodePng before the disk is touched, then IoError naming the file.
void WritePngFile(const std::string& path, std::uint32_t width, std::uint32_t height, ByteSpan rgba,
                  const FileSystem& files = FileSystem::Local());

// The pixels of any PNG picture (grey, palette, 16-bit and interlaced ones are converted) as RGBA8.
// FormatError for bytes that are not a whole, undamaged PNG, whose sides lie beyond `maxSide`, or
// whose image data is too short for its sides (both refused from the header and the chunk
// lengths, before the pixels are allocated).
[[nodiscard]] RgbaImage DecodePng(ByteSpan png, std::uint32_t maxSide = ContentLimits::kMaxTextureSide);
// Reads and decodes the file at `path`: FileNotFoundError when there is none, IoError when it
// is no regular file (see ContentFile) or cannot be read, and the errors of DecodePng.
[[nodiscard]] RgbaImage ReadPngFile(const std::string& path, std::uint32_t maxSide = ContentLimits::kMaxTextureSide);

}  // namespace engine
