#include "engine/image/Png.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/ContentFile.h"
#include "engine/Errors.h"
#include "engine/LogQuote.h"
#include "engine/io/IoErrors.h"

// Only libpng's simplified API is used: it keeps its error jumps inside its own C frames and hands
// back a result and a message, so no jump ever crosses a C++ frame.

namespace engine {
namespace {

std::string SizeText(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Frees what libpng holds for a picture on every way out; a second free is harmless.
class PngImage {
 public:
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;

  [[nodiscard]] std::string Message() const { return image.message[0] ? image.message : "no reason given"; }

  png_image image{};
};

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint32_t U32At(ByteSpan bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// What the chunks say about the pixels: the header's fields, the image data, and whether any
// chunk is left out of what libpng is given.
struct ChunkSummary {
  std::uint8_t bit_depth = 0;
  std::uint8_t colour_type = 0;
  std::uint8_t interlace = 0;
  std::uint64_t image_data_bytes = 0;
  std::vector<ByteSpan> image_data;  // the IDAT chunks' data, in order: one zlib stream
  bool drops_chunks = false;
};

// The chunks that libpng is given: every critical one (so it refuses those it does not know) and
// the few ancillary ones that change the pixels it makes, all small and fixed in size. Text,
// profiles and the rest are left out before libpng sees them: it would inflate every compressed
// one, which no bound on the pixels covers.
bool KeepsChunk(std::string_view type) {
  const bool critical = type[0] >= 'A' && type[0] <= 'Z';
  return critical || type == "tRNS" || type == "gAMA" || type == "cHRM" || type == "sRGB";
}

// Every chunk whole with its CRC, up to an IEND chunk. libpng stops reading once it has the
// pixels, so without this a file cut after its image data, or damaged there, would pass.
ChunkSummary CheckChunks(ByteSpan png) {
  if (png.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), png.begin()))
    throw FormatError("the bytes are not a PNG picture: they do not start with its signature");
  ChunkSummary summary;
  for (std::size_t at = kSignature.size();;) {
    if (png.size() - at < 12) throw FormatError("the PNG picture is cut short: it ends before its IEND chunk");
    const std::uint32_t length = U32At(png, at);
    const std::string type(reinterpret_cast<const char*>(png.data() + at + 4), 4);
    if (length > std::uint32_t{std::numeric_limits<std::int32_t>::max()} || png.size() - at - 12 < length)
      throw FormatError("the PNG picture is cut short inside its " + QuoteForLog(type) + " chunk");
    const auto crc = crc32(0, png.data() + at + 4, static_cast<uInt>(length) + 4u);
    if (crc != U32At(png, at + 8 + length))
      throw FormatError("the PNG picture is damaged: its " + QuoteForLog(type) + " chunk fails its CRC");
    if (at == kSignature.size()) {
      if (type != "IHDR" || length != 13) throw FormatError("the PNG picture does not open with its IHDR chunk");
      summary.bit_depth = png[at + 16];
      summary.colour_type = png[at + 17];
      summary.interlace = png[at + 20];
    }
    if (type == "IDAT") {
      summary.image_data_bytes += length;
      summary.image_data.push_back(png.subspan(at + 8, length));
    }
    if (!KeepsChunk(type)) summary.drops_chunks = true;
    if (type == "IEND") return summary;  // what follows is not part of the picture
    at += std::size_t{length} + 12u;
  }
}

// The picture with only the chunks libpng is given (see KeepsChunk), up to its IEND chunk.
Bytes WithKeptChunks(ByteSpan png) {
  Bytes kept(png.begin(), png.begin() + kSignature.size());
  for (std::size_t at = kSignature.size();;) {
    const std::size_t end = at + 12u + U32At(png, at);
    const std::string_view type(reinterpret_cast<const char*>(png.data() + at + 4), 4);
    if (KeepsChunk(type)) kept.insert(kept.end(), png.begin() + static_cast<std::ptrdiff_t>(at), png.begin() + static_cast<std::ptrdiff_t>(end));
    if (type == "IEND") return kept;
    at = end;
  }
}

// The most bytes raw DEFLATE makes of one: a run of 258-byte matches at one bit for the length
// and one for the distance.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// The bits of one pixel as the file stores it, once libpng has checked the header's fields.
std::uint64_t BitsPerPixel(const ChunkSummary& chunks) {
  std::uint64_t channels = 1;  // grey and palette
  switch (chunks.colour_type) {
    case 2: channels = 3; break;  // RGB
    case 4: channels = 2; break;  // grey and alpha
    case 6: channels = 4; break;  // RGBA
    default: break;
  }
  return channels * chunks.bit_depth;
}

// Whether the image data could hold every pixel's bits at deflate's best. Filter bytes and the
// zlib wrapper only make the real need larger.
bool ImageDataCanHold(const ChunkSummary& chunks, std::uint32_t width, std::uint32_t height) {
  // Two 32-bit sides multiply within 64 bits; the bits a pixel are multiplied with a check, since
  // a caller may lift the side cap. A count past 64 bits is a claim no file backs.
  std::uint64_t pixel_bits = 0;
  if (__builtin_mul_overflow(std::uint64_t{width} * height, BitsPerPixel(chunks), &pixel_bits)) return false;
  const std::uint64_t pixel_bytes = pixel_bits / 8 + (pixel_bits % 8 != 0);
  return (pixel_bytes + kMaxDeflateRatio - 1) / kMaxDeflateRatio <= chunks.image_data_bytes;
}

// The bytes the image data must inflate to: each row's pixels behind its filter byte, pass by pass
// for an interlaced picture. None when the count passes 64 bits.
std::optional<std::uint64_t> InflatedBytesNeeded(const ChunkSummary& chunks, std::uint32_t width, std::uint32_t height) {
  struct Pass {
    std::uint32_t x0, y0, dx, dy;
  };
  static constexpr Pass kWhole[] = {{0, 0, 1, 1}};
  static constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  const std::span<const Pass> passes = chunks.interlace == 1 ? std::span<const Pass>(kAdam7) : std::span<const Pass>(kWhole);
  std::uint64_t total = 0;
  for (const Pass& pass : passes) {
    if (width <= pass.x0 || height <= pass.y0) continue;
    const std::uint64_t columns = (std::uint64_t{width} - pass.x0 + pass.dx - 1) / pass.dx;
    const std::uint64_t rows = (std::uint64_t{height} - pass.y0 + pass.dy - 1) / pass.dy;
    std::uint64_t row_bits = 0;
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(columns, BitsPerPixel(chunks), &row_bits) ||
        __builtin_mul_overflow(rows, 1 + row_bits / 8 + (row_bits % 8 != 0), &bytes) || __builtin_add_overflow(total, bytes, &total))
      return std::nullopt;
  }
  return total;
}

// How many bytes the image data inflates to, counted through a small buffer and no further than
// `needed`: so what the pixels are allocated for is known to be there before they are. FormatError
// when the stream is broken before it gives `needed` bytes.
std::uint64_t InflatedImageBytes(const ChunkSummary& chunks, std::uint64_t needed, const std::string& what) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw Error("zlib could not start inflating " + what + "'s image data");
  std::array<Bytef, 64 * 1024> scratch;
  int status = Z_OK;
  for (const ByteSpan data : chunks.image_data) {
    // A chunk's data may pass 4 GiB only in theory: chunk lengths are 31 bits, within uInt.
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    while (stream.avail_in > 0 && stream.total_out < needed && status == Z_OK) {
      stream.next_out = scratch.data();
      stream.avail_out = static_cast<uInt>(std::min<std::uint64_t>(scratch.size(), needed - stream.total_out));
      status = inflate(&stream, Z_NO_FLUSH);
      if (status == Z_BUF_ERROR) {  // no progress with this input: the next chunk goes on
        status = Z_OK;
        break;
      }
    }
    if (stream.total_out >= needed || status != Z_OK) break;
  }
  const std::uint64_t inflated = stream.total_out;
  inflateEnd(&stream);
  if (inflated < needed && status != Z_OK && status != Z_STREAM_END)
    throw FormatError(what + " is damaged: its image data is not a whole zlib stream (" + std::to_string(inflated) +
                      " bytes inflated before it broke)");
  return inflated;
}

// The pixels of a picture whose header libpng has read; `what` names it in errors.
RgbaImage FinishRead(PngImage& png, const ChunkSummary& chunks, std::uint32_t maxSide, const std::string& what) {
  const auto bytes = RgbaByteCount(png.image.width, png.image.height, maxSide);
  if (!bytes)
    throw FormatError(what + " is " + SizeText(png.image.width, png.image.height) + " pixels; a picture may have 1 to " +
                      std::to_string(maxSide) + " on a side");
  if (!ImageDataCanHold(chunks, png.image.width, png.image.height))
    throw FormatError(what + " claims " + SizeText(png.image.width, png.image.height) + " pixels, more than its " +
                      std::to_string(chunks.image_data_bytes) + " bytes of image data can hold");
  const auto needed = InflatedBytesNeeded(chunks, png.image.width, png.image.height);
  if (!needed) throw FormatError(what + " is " + SizeText(png.image.width, png.image.height) + " pixels, more than can be counted");
  if (const auto inflated = InflatedImageBytes(chunks, *needed, what); inflated < *needed)
    throw FormatError(what + " is damaged: its image data inflates to " + std::to_string(inflated) + " bytes, fewer than the " +
                      std::to_string(*needed) + " its " + SizeText(png.image.width, png.image.height) + " pixels take");
  png.image.format = PNG_FORMAT_RGBA;
  RgbaImage out{png.image.width, png.image.height, Bytes(*bytes)};
  if (!png_image_finish_read(&png.image, nullptr, out.pixels.data(), 0, nullptr))
    throw FormatError(what + " is damaged: " + png.Message());
  return out;
}

}  // namespace

ByteSpan RgbaImage::At(std::uint32_t x, std::uint32_t y) const {
  if (x >= width || y >= height)
    throw ArgumentOutOfRangeError("(" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside a " + SizeText(width, height) + " picture");
  const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4u;
  if (pixels.size() < at + 4) throw InvalidOperationError("the picture holds fewer pixels than its sides say");
  return ByteSpan(pixels).subspan(at, 4);
}

std::optional<std::size_t> RgbaByteCount(std::uint32_t width, std::uint32_t height, std::uint32_t maxSide) noexcept {
  if (width < 1 || height < 1 || width > maxSide || height > maxSide) return std::nullopt;
  std::size_t pixels = 0;
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::size_t>(width), static_cast<std::size_t>(height), &pixels) ||
      __builtin_mul_overflow(pixels, std::size_t{4}, &bytes))
    return std::nullopt;
  return bytes;
}

Bytes EncodePng(std::uint32_t width, std::uint32_t height, ByteSpan rgba) {
  const auto bytes = RgbaByteCount(width, height);
  if (!bytes)
    throw ArgumentOutOfRangeError("a PNG picture has 1 to " + std::to_string(ContentLimits::kMaxTextureSide) + " pixels on a side, not " +
                                  SizeText(width, height));
  if (rgba.size() != *bytes)
    throw ArgumentError("a " + SizeText(width, height) + " picture takes " + std::to_string(*bytes) + " bytes of RGBA pixels, not " +
                        std::to_string(rgba.size()));
  PngImage png;
  png.image.width = width;
  png.image.height = height;
  png.image.format = PNG_FORMAT_RGBA;
  // libpng's bound on the encoded size, so one pass suffices; should it ever fall short, libpng
  // says how much it needs and the second pass has that.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(png.image);
  Bytes out;
  for (int pass = 0; pass < 2; ++pass) {
    out.resize(size);
    const png_alloc_size_t room = size;
    if (png_image_write_to_memory(&png.image, out.data(), &size, 0, rgba.data(), 0, nullptr)) {
      out.resize(size);
      out.shrink_to_fit();
      return out;
    }
    if (size <= room) break;
    png_image_free(&png.image);
    png.image.warning_or_error = 0;
  }
  throw Error("libpng could not encode the " + SizeText(width, height) + " picture: " + png.Message());
}

void WritePngFile(const std::string& path, std::uint32_t width, std::uint32_t height, ByteSpan rgba, const FileSystem& files) {
  files.WriteWholeFile(path, EncodePng(width, height, rgba));
}

RgbaImage DecodePng(ByteSpan png, std::uint32_t maxSide) {
  const ChunkSummary chunks = CheckChunks(png);
  const Bytes kept = chunks.drops_chunks ? WithKeptChunks(png) : Bytes();
  const ByteSpan given = chunks.drops_chunks ? ByteSpan(kept) : png;
  PngImage image;
  if (!png_image_begin_read_from_memory(&image.image, given.data(), given.size()))
    throw FormatError("the PNG picture cannot be read: " + image.Message());
  return FinishRead(image, chunks, maxSide, "the PNG picture");
}

RgbaImage ReadPngFile(const std::string& path, std::uint32_t maxSide) {
  ContentFile file(path);
  const std::uint64_t length = file.Size();
  // No picture within the side cap needs more than its pixels stored uncompressed with a filter byte
  // per row, plus an eighth for the deflate and chunk framing and a MiB for ancillary chunks.
  const auto pixels = RgbaByteCount(maxSide, maxSide, maxSide);
  const std::uint64_t raw = pixels ? std::uint64_t{*pixels} + maxSide : std::numeric_limits<std::uint64_t>::max() / 2;
  const std::uint64_t cap = raw + raw / 8 + (1u << 20);
  if (length > cap)
    throw FormatError("the PNG file '" + path + "' is " + std::to_string(length) + " bytes, more than a picture of at most " +
                      std::to_string(maxSide) + " pixels a side can take");
  const Bytes bytes = file.ReadBytes();
  try {
    return DecodePng(bytes, maxSide);
  } catch (const FormatError& e) {
    throw FormatError("'" + path + "': " + e.what());
  }
}

}  // namespace engine
