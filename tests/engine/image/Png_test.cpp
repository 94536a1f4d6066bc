// The PNG service: RGBA8 pictures encoded and decoded byte for byte, the size checks at their
// edges, damaged and truncated bytes refused with an error, and files written whole or not at all.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "engine/AllocationWatch.h"
#include "engine/ByteTestSupport.h"
#include "engine/ChildProcess.h"
#include "engine/HeapPeak.h"
#include "engine/image/Png.h"
#include "engine/io/FileSizeLimit.h"
#include "engine/io/IoErrors.h"

namespace engine {
namespace {

using ::testing::HasSubstr;
using testing::TemporaryFolder;

constexpr std::uint32_t kMaxSide = ContentLimits::kMaxTextureSide;

Bytes Pixels(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 7) {
  return testing::RandomBytes(std::size_t{width} * height * 4u, seed);
}

Bytes ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const std::filesystem::path& file, ByteSpan bytes) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void PutU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// The offset of the first chunk of `type` (its length field).
std::size_t ChunkAt(const Bytes& png, const char* type) {
  const std::string text(png.begin(), png.end());
  const auto at = text.find(type);
  EXPECT_NE(at, std::string::npos) << type;
  return at - 4;
}

// Sets the chunk's CRC to match what it now holds, so only what was changed inside is wrong.
void FixCrc(Bytes& png, std::size_t chunk) {
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length = length << 8 | png.at(chunk + static_cast<std::size_t>(i));
  const auto crc = crc32(0, png.data() + chunk + 4, static_cast<uInt>(length + 4));
  PutU32(png, chunk + 8 + length, static_cast<std::uint32_t>(crc));
}

// A valid PNG whose header claims other sides than the pixels it holds.
Bytes Claiming(std::uint32_t width, std::uint32_t height) {
  Bytes png = EncodePng(1, 1, Pixels(1, 1));
  PutU32(png, 16, width);
  PutU32(png, 20, height);
  FixCrc(png, 8);
  return png;
}

TEST(Png, PicturesRoundTripByteForByte) {
  const struct {
    std::uint32_t width, height;
  } sizes[] = {{1, 1}, {3, 2}, {1, 9}, {7, 1}, {333, 17}, {641, 480}, {kMaxSide, 1}, {1, kMaxSide}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    const Bytes rgba = Pixels(size.width, size.height, size.width ^ size.height);  // every alpha, not only opaque
    const Bytes png = EncodePng(size.width, size.height, rgba);
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
    const RgbaImage back = DecodePng(png);
    EXPECT_EQ(back.width, size.width);
    EXPECT_EQ(back.height, size.height);
    EXPECT_TRUE(back.pixels == rgba) << "the pixels changed on the way";
  }

  // Rows run top first: (x, y) from the top left.
  const Bytes rgba = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  const RgbaImage picture = DecodePng(EncodePng(3, 2, rgba));
  EXPECT_EQ(Bytes(picture.At(0, 0).begin(), picture.At(0, 0).end()), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(Bytes(picture.At(0, 1).begin(), picture.At(0, 1).end()), (Bytes{13, 14, 15, 16}));
  EXPECT_EQ(Bytes(picture.At(2, 1).begin(), picture.At(2, 1).end()), (Bytes{21, 22, 23, 24}));
  EXPECT_THROW((void)picture.At(3, 0), ArgumentOutOfRangeError);
  EXPECT_THROW((void)picture.At(0, 2), ArgumentOutOfRangeError);
}

TEST(Png, SizesAreCheckedAtTheirEdges) {
  constexpr auto kMax32 = std::numeric_limits<std::uint32_t>::max();
  const struct {
    std::uint32_t width, height, maxSide;
    std::optional<std::size_t> bytes;
  } cases[] = {
      {0, 1, kMaxSide, std::nullopt},
      {1, 0, kMaxSide, std::nullopt},
      {1, 1, kMaxSide, 4},
      {kMaxSide, kMaxSide, kMaxSide, std::size_t{kMaxSide} * kMaxSide * 4u},
      {kMaxSide + 1, 1, kMaxSide, std::nullopt},
      {1, kMaxSide + 1, kMaxSide, std::nullopt},
      {5, 3, 4, std::nullopt},
      // With the side cap lifted, the multiply itself must refuse what size_t cannot count:
      // 2^31 × 2^31 pixels fit, their bytes (× 4) do not.
      {1u << 31, 1u << 30, kMax32, std::size_t{1} << 63},
      {1u << 31, 1u << 31, kMax32, std::nullopt},
      {kMax32, kMax32, kMax32, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " under " + std::to_string(c.maxSide));
    EXPECT_EQ(RgbaByteCount(c.width, c.height, c.maxSide), c.bytes);
  }

  // The encoder refuses a side outside the cap before it looks at the pixels...
  for (const auto& [width, height] : {std::pair{0u, 1u}, {1u, 0u}, {kMaxSide + 1, 1u}, {1u, kMaxSide + 1}, {kMax32, kMax32}}) {
    try {
      (void)EncodePng(width, height, Bytes(4));
      ADD_FAILURE() << width << " x " << height << " was encoded";
    } catch (const ArgumentOutOfRangeError& e) {
      EXPECT_THAT(e.what(), HasSubstr(std::to_string(width) + " x " + std::to_string(height)));
    }
  }
  // ...and pixels that are not exactly width × height × 4 bytes.
  for (const std::size_t given : {std::size_t{0}, std::size_t{23}, std::size_t{25}, std::size_t{48}}) {
    try {
      (void)EncodePng(3, 2, Bytes(given));
      ADD_FAILURE() << given << " bytes were encoded";
    } catch (const ArgumentError& e) {
      EXPECT_THAT(e.what(), HasSubstr("takes 24 bytes"));
    }
  }

  // The decoder refuses sides beyond its cap from the header, before it allocates the pixels.
  const Bytes five_by_three = EncodePng(5, 3, Pixels(5, 3));
  EXPECT_EQ(DecodePng(five_by_three, 5).width, 5u);
  EXPECT_THROW((void)DecodePng(five_by_three, 4), FormatError);
  for (const auto& [width, height] : {std::pair{kMaxSide + 1, 1u}, {1u, kMaxSide + 1}, {1000000u, 1000000u}, {1u << 31, 1u << 31}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    EXPECT_THROW((void)DecodePng(Claiming(width, height)), FormatError);
  }
}

void AppendChunk(Bytes& png, const char* type, ByteSpan data) {
  const std::size_t at = png.size();
  png.resize(at + 12 + data.size());
  PutU32(png, at, static_cast<std::uint32_t>(data.size()));
  std::copy(type, type + 4, png.begin() + static_cast<std::ptrdiff_t>(at + 4));
  std::copy(data.begin(), data.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8));
  FixCrc(png, at);
}

// An all-black grey picture of one bit a pixel, made by hand: the encoder writes RGBA only.
Bytes OneBitGrey(std::uint32_t width, std::uint32_t height) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header(13);
  PutU32(header, 0, width);
  PutU32(header, 4, height);
  header[8] = 1;  // bit depth; colour type 0 (grey), no interlace
  AppendChunk(png, "IHDR", header);
  const Bytes rows(std::size_t{height} * (1 + (width + 7) / 8), 0);  // filter byte 0 and black pixels
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  Bytes data(size);
  EXPECT_EQ(compress2(data.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9), Z_OK);
  data.resize(size);
  AppendChunk(png, "IDAT", data);
  AppendChunk(png, "IEND", {});
  return png;
}

std::string DecodeError(ByteSpan png) {
  try {
    (void)DecodePng(png);
  } catch (const FormatError& e) {
    return e.what();
  }
  return "decoded";
}

TEST(Png, AHeaderIsBelievedOnlyAsFarAsItsImageDataCanHoldIt) {
  // A 1 x 1 picture whose header claims the largest sides: without the bound, some 70 bytes would
  // cost a 1 GiB allocation before libpng found the data short.
  const Bytes huge = Claiming(kMaxSide, kMaxSide);
  {
    const testing::AllocationWatch watch;
    EXPECT_THAT(DecodeError(huge), HasSubstr("claims 16384 x 16384 pixels, more than its"));
    if (testing::AllocationWatch::Available()) {
      EXPECT_LT(watch.LargestBytes(), std::size_t{1} << 20);
    }
  }

  // The edge: L bytes of image data hold at most 1032 L bytes of pixels, here 258 L RGBA ones.
  std::uint32_t data_bytes = 0;
  for (std::size_t i = 0, at = ChunkAt(huge, "IDAT"); i < 4; ++i) data_bytes = data_bytes << 8 | huge.at(at + i);
  ASSERT_LT(258 * data_bytes + 1, kMaxSide);
  const auto at_edge = DecodeError(Claiming(258 * data_bytes, 1));
  EXPECT_THAT(at_edge, HasSubstr("damaged")) << "believed, and found short by libpng";
  EXPECT_THAT(at_edge, ::testing::Not(HasSubstr("claims")));
  EXPECT_THAT(DecodeError(Claiming(258 * data_bytes + 1, 1)), HasSubstr("claims " + std::to_string(258 * data_bytes + 1) + " x 1 pixels"));

  // Real pictures near deflate's best are read: a blank one, and one of a bit a pixel whose RGBA
  // pixels outgrow its data 30,000 times over (the bound counts the file's own bits).
  const Bytes blank(std::size_t{1024} * 1024 * 4, 0);
  EXPECT_TRUE(DecodePng(EncodePng(1024, 1024, blank)).pixels == blank);
  const Bytes one_bit = OneBitGrey(2048, 2048);
  const RgbaImage grey = DecodePng(one_bit);
  ASSERT_EQ(grey.pixels.size(), std::size_t{2048} * 2048 * 4);
  EXPECT_GT(grey.pixels.size(), one_bit.size() * 1032 * 16);
  EXPECT_EQ(Bytes(grey.At(2047, 2047).begin(), grey.At(2047, 2047).end()), (Bytes{0, 0, 0, 255}));
}

// A picture's own sides and pixels, with `extra` chunks between its header and its image data.
Bytes WithChunks(const Bytes& png, const std::vector<std::pair<const char*, Bytes>>& extra) {
  const std::size_t idat = ChunkAt(png, "IDAT");
  Bytes out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(idat));
  for (const auto& [type, data] : extra) AppendChunk(out, type, data);
  out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(idat), png.end());
  return out;
}

Bytes Compressed(ByteSpan bytes, int level = 9) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  Bytes data(size);
  EXPECT_EQ(compress2(data.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), level), Z_OK);
  data.resize(size);
  return data;
}

// Text and other ancillary chunks never reach libpng, so what they would inflate to costs nothing:
// here 200 compressed text chunks of 1.4 MB in all, each inflating to 7.5 MB, around one pixel.
TEST(Png, AncillaryChunksAreLeftOutBeforeTheyAreInflated) {
  const Bytes pixel = {10, 20, 30, 40};
  const Bytes bomb = Compressed(Bytes(7500000, 'x'));  // under libpng's own cap on one chunk
  const auto text = [&](std::string_view head) {
    // Sized once and copied into: g++ 12 at -O3 takes an insert after the head for a write past it.
    Bytes data(head.size() + bomb.size());
    std::copy(bomb.begin(), bomb.end(), std::copy(head.begin(), head.end(), data.begin()));
    return data;
  };
  std::vector<std::pair<const char*, Bytes>> extra;
  for (int i = 0; i < 200; ++i) extra.emplace_back("zTXt", text(std::string_view("Comment\0\0", 9)));
  extra.emplace_back("iTXt", text(std::string_view("Comment\0\1\0\0\0", 12)));  // compressed international text
  extra.emplace_back("iCCP", text(std::string_view("profile\0\0", 9)));          // a compressed colour profile
  extra.emplace_back("vpAg", Bytes(1000, 7));                                     // one nobody knows
  const Bytes png = WithChunks(EncodePng(1, 1, pixel), extra);
  ASSERT_GT(png.size(), std::size_t{1400} * 1000);
  const testing::HeapPeak heap;
  const RgbaImage decoded = DecodePng(png);
  EXPECT_TRUE(decoded.pixels == pixel);
  EXPECT_LT(heap.Bytes(), static_cast<std::int64_t>(2 * png.size() + (1 << 20))) << "no text chunk was inflated";

  // What changes the pixels is kept: a transparent grey (tRNS) still reads as transparent.
  Bytes grey = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header(13);
  PutU32(header, 0, 2);
  PutU32(header, 4, 1);
  header[8] = 8;  // 8-bit grey, no interlace
  AppendChunk(grey, "IHDR", header);
  AppendChunk(grey, "tEXt", ToBytes("Title\0two greys"));
  AppendChunk(grey, "tRNS", Bytes{0, 0});  // grey 0 is transparent
  AppendChunk(grey, "IDAT", Compressed(Bytes{0, 0, 255}));
  AppendChunk(grey, "IEND", {});
  const RgbaImage two = DecodePng(grey);
  EXPECT_EQ(two.pixels, (Bytes{0, 0, 0, 0, 255, 255, 255, 255}));
  // ...and an unknown critical chunk is still refused, by libpng.
  EXPECT_THROW((void)DecodePng(WithChunks(EncodePng(1, 1, pixel), {{"QQQQ", Bytes(4)}})), FormatError);
}

// Image data that cannot give what the header claims costs no pixel buffer: 40 KB of it passes
// the ratio bound for the largest one-bit picture, whose RGBA pixels would take 1 GiB.
TEST(Png, PixelsAreAllocatedOnlyOnceTheImageDataIsFoundToHoldThem) {
  const auto claiming = [](ByteSpan data, std::uint8_t interlace) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header(13);
    PutU32(header, 0, kMaxSide);
    PutU32(header, 4, kMaxSide);
    header[8] = 1;  // one-bit grey
    header[12] = interlace;
    AppendChunk(png, "IHDR", header);
    for (std::size_t at = 0; at < data.size(); at += 8192) AppendChunk(png, "IDAT", data.subspan(at, std::min<std::size_t>(8192, data.size() - at)));
    AppendChunk(png, "IEND", {});
    return png;
  };
  const Bytes junk = testing::RandomBytes(40000, 3);
  Bytes broken = Compressed(Bytes(std::size_t{32} << 20, 0));  // a whole stream of every row...
  ASSERT_LT(broken.size(), 40000u);
  broken.resize(40000, 0xEE);                                      // ...bar its end, junk instead
  broken.erase(broken.begin() + 100, broken.begin() + 200);
  const Bytes short_stream = Compressed(testing::RandomBytes(40000, 4), 0);  // stored, so 40 KB inflate to 40 KB
  const struct {
    const char* name;
    Bytes data;
    std::uint8_t interlace;
    const char* error;
  } cases[] = {
      {"junk", junk, 0, "is damaged: its image data is not a whole zlib stream"},
      {"a stream that breaks", broken, 0, "is damaged: its image data is not a whole zlib stream"},
      {"a stream that ends too soon", short_stream, 0, "is damaged: its image data inflates to 40000 bytes, fewer than the"},
      {"interlaced, ending too soon", short_stream, 1, "is damaged: its image data inflates to 40000 bytes, fewer than the"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes png = claiming(c.data, c.interlace);
    const testing::HeapPeak heap;
    EXPECT_THAT(DecodeError(png), HasSubstr(c.error));
    EXPECT_LT(heap.Bytes(), std::int64_t{1} << 20);
  }
  // The rows' bytes: 16384 rows of a filter byte and 2048 bytes; interlaced, seven passes' worth.
  EXPECT_THAT(DecodeError(claiming(short_stream, 0)), HasSubstr("fewer than the 33570816 its 16384 x 16384 pixels take"));
  EXPECT_THAT(DecodeError(claiming(short_stream, 1)), HasSubstr("fewer than the 33585152 its 16384 x 16384 pixels take"));
}

TEST(Png, DamagedAndTruncatedBytesAreRefused) {
  const Bytes good = EncodePng(37, 11, Pixels(37, 11));
  ASSERT_EQ(DecodePng(good).width, 37u);
  const std::size_t idat = ChunkAt(good, "IDAT");
  const std::size_t iend = ChunkAt(good, "IEND");

  std::vector<std::pair<std::string, Bytes>> damaged;
  damaged.emplace_back("empty", Bytes{});
  damaged.emplace_back("not a PNG", ToBytes("GIF89a, or anything else at all"));
  for (const std::size_t at : {std::size_t{1}, std::size_t{17}, idat + 20, iend - 2}) {
    Bytes flipped = good;
    flipped.at(at) ^= 0x40;  // the signature, the header, the pixels and the last CRC
    damaged.emplace_back("a byte flipped at " + std::to_string(at), flipped);
  }
  Bytes bad_stream = good;
  bad_stream.at(idat + 8) ^= 0xFF;  // the deflate stream's header, its chunk's CRC made to match
  FixCrc(bad_stream, idat);
  damaged.emplace_back("a broken deflate stream", bad_stream);
  Bytes bad_depth = good;
  bad_depth.at(24) = 7;  // no such bit depth
  FixCrc(bad_depth, 8);
  damaged.emplace_back("a bit depth of 7", bad_depth);
  Bytes text_first(good.begin(), good.begin() + 8);
  AppendChunk(text_first, "tEXt", ToBytes("Title"));
  text_first.insert(text_first.end(), good.begin() + 8, good.end());
  damaged.emplace_back("a chunk before the header", text_first);
  for (const std::size_t length : {std::size_t{7}, std::size_t{8}, std::size_t{20}, std::size_t{33}, idat + 8, idat + 30, iend, good.size() - 1})
    damaged.emplace_back("cut to " + std::to_string(length) + " of " + std::to_string(good.size()) + " bytes",
                         Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)));

  for (const auto& [what, bytes] : damaged) {
    SCOPED_TRACE(what);
    try {
      (void)DecodePng(bytes);
      ADD_FAILURE() << "decoded";
    } catch (const FormatError& e) {
      EXPECT_THAT(e.what(), HasSubstr("PNG"));
    }
  }
}

TEST(Png, FilesAreWrittenWholeAndReadBack) {
  TemporaryFolder folder;
  const auto file = folder.File("picture.png");
  const Bytes first = Pixels(9, 4, 1);
  WritePngFile(file, 9, 4, first);
  EXPECT_TRUE(ReadPngFile(file).pixels == first);
  EXPECT_EQ(ReadBytes(file), EncodePng(9, 4, first)) << "the file holds what EncodePng gives";

  const Bytes second = Pixels(2, 3, 2);
  WritePngFile(file, 2, 3, second);  // over the first
  const RgbaImage back = ReadPngFile(file);
  EXPECT_EQ(back.width, 2u);
  EXPECT_TRUE(back.pixels == second);
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"picture.png"}) << "nothing is left beside";

  // A picture the encoder refuses never reaches the disk.
  EXPECT_THROW(WritePngFile(folder.File("refused.png"), 0, 3, Bytes{}), ArgumentOutOfRangeError);
  EXPECT_THROW(WritePngFile(folder.File("refused.png"), 2, 3, Bytes(5)), ArgumentError);
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"picture.png"});

  // Reading: no file, a folder, and a file that is not a PNG each say what they are.
  EXPECT_THROW((void)ReadPngFile(folder.File("missing.png")), FileNotFoundError);
  EXPECT_THROW((void)ReadPngFile(folder.File("missing/below.png")), FileNotFoundError);
  EXPECT_THROW((void)ReadPngFile(folder.Path().string()), IoError);
  WriteBytes(folder.File("cut.png"), ByteSpan(EncodePng(9, 4, first)).first(60));
  try {
    (void)ReadPngFile(folder.File("cut.png"));
    ADD_FAILURE() << "a cut file was read";
  } catch (const FormatError& e) {
    EXPECT_THAT(e.what(), HasSubstr("cut.png"));
  }
  EXPECT_THROW((void)ReadPngFile(folder.File("picture.png"), 1), FormatError);
}

TEST(Png, AFailedWriteLeavesWhatWasThereAndNoPartialFile) {
  TemporaryFolder folder;
  const Bytes old_pixels = Pixels(4, 4, 3);
  const auto file = folder.File("picture.png");
  WritePngFile(file, 4, 4, old_pixels);
  const Bytes old = ReadBytes(file);
  const Bytes large = Pixels(200, 200, 4);  // random pixels barely compress: 160 kB

  // A missing folder is not made.
  try {
    WritePngFile(folder.File("no/such/folder.png"), 4, 4, old_pixels);
    ADD_FAILURE() << "written";
  } catch (const IoError& e) {
    EXPECT_THAT(e.what(), HasSubstr("no/such/folder.png"));
  }
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "no"));

  // A full disk: the write fails part way, the old file stays whole and nothing is left beside.
  {
    testing::FileSizeLimit limit(64 * 1024);
    ASSERT_TRUE(limit.Set());
    EXPECT_THROW(WritePngFile(file, 200, 200, large), IoError);
  }
  EXPECT_EQ(ReadBytes(file), old);
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"picture.png"});

  // A folder this process may not write to; run in a child that gives up the super-user's rights
  // first, since they would write there anyway.
  std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                                  std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  testing::ChildProcess child([&] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 10;
    try {
      WritePngFile(file, 200, 200, large);
      return 11;
    } catch (const IoError&) {
      return 0;
    }
  });
  ASSERT_TRUE(child.Started());
  const int status = child.Wait();
  std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_all);
  EXPECT_EQ(status, 0) << "10: could not give up rights, 11: written, 99: another error";
  EXPECT_EQ(ReadBytes(file), old);
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"picture.png"});
}

}  // namespace
}  // namespace engine
