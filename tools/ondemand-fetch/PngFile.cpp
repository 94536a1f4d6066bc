/*
 * Encodes pixels as a PNG in memory and then puts the file in place by renaming. EncodePng checks
 * the sizes, puts a filter byte before each row, compresses the rows together and wraps the result
 * with PutChunk. WritePng leaves `path` alone until the temporary file beside it has been written
 * and closed.
 */
#include "tools/ondemand-fetch/PngFile.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/ContentLimits.h"
#include "engine/Errors.h"

namespace vemlo::tools {
namespace {

// Most significant byte first, as PNG wants its numbers: 258 becomes 0, 0, 1, 2.
void PutU32(engine::Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts the data alone, while the CRC covers the type and the data, so `start` is
// taken after the length. It is an index because the inserts may move the buffer. `type + 4`
// leaves out the terminating zero of the literal.
void PutChunk(engine::Bytes& out, const char (&type)[5], const engine::Bytes& data) {
  PutU32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const auto crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  PutU32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

engine::Bytes EncodePng(std::uint32_t width, std::uint32_t height, const engine::Bytes& rgba) {
  // Sides are capped before they are multiplied, so the size check cannot wrap.
  const auto pixels = engine::ContentLimits::TextureBytes(width, height);
  if (!pixels)
    throw engine::ArgumentError("A PNG side may be at most " + std::to_string(engine::ContentLimits::kMaxTextureSide) + " pixels, not " +
                                std::to_string(width) + "x" + std::to_string(height) + ".");
  // A 2x3 image must bring exactly 24 bytes.
  if (width == 0 || height == 0 || *pixels != rgba.size())
    throw engine::ArgumentError("A PNG needs a non-empty image of width x height x 4 bytes of pixels.");
  // Each row starts with its filter type: 0, none.
  engine::Bytes raw;
  // One extra byte for each row: the 2x3 image becomes 3 rows of 1 + 8 bytes, 27 in all.
  raw.reserve(rgba.size() + height);
  const std::size_t row = std::size_t{width} * 4;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + static_cast<std::ptrdiff_t>(y * row), rgba.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
  }
  // Goes in as the buffer's capacity, the worst case for this input, and comes back as the length
  // really used, to which the buffer is then cut.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  engine::Bytes packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw engine::Error("The PNG's pixels could not be compressed.");
  packed.resize(packed_size);

  engine::Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  engine::Bytes header;
  PutU32(header, width);
  PutU32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
  PutChunk(out, "IHDR", header);
  PutChunk(out, "IDAT", packed);
  PutChunk(out, "IEND", {});
  return out;
}

void WritePng(const std::string& path, std::uint32_t width, std::uint32_t height, const engine::Bytes& rgba) {
  const auto bytes = EncodePng(width, height, rgba);
  const std::string temporary = path + ".writing";
  std::error_code ignored;
  std::filesystem::remove(temporary, ignored);
  {
    // The inner scope closes the stream, and so flushes it, before the rename.
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw engine::Error("The PNG " + path + " could not be written.");
  }
  // Replaces an existing file at `path`. Unlike the removal above, the error code is checked here.
  std::filesystem::rename(temporary, path, ignored);
  if (ignored) throw engine::Error("The PNG " + path + " could not be put in place.");
}

}  // namespace vemlo::tools
