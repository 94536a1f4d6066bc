// The fetch client's façade run against our storage server and a tree from the builder, and its
// PNG files read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <sstream>

#include "content/assets/AssetBundleSystem.h"
#include "tests/tools/ondemand/OnDemandTestSupport.h"
#include "tools/ondemand-fetch/OnDemandFetch.h"
#include "tools/ondemand-fetch/PngFile.h"

namespace vemlo {
namespace {

using ::testing::HasSubstr;

std::uint32_t U32At(const engine::Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The pixels of a PNG written by EncodePng (one IDAT, filter 0 rows).
engine::Bytes PixelsOf(const engine::Bytes& png, std::uint32_t& width, std::uint32_t& height) {
  EXPECT_EQ(engine::Bytes(png.begin(), png.begin() + 8), (engine::Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
  width = U32At(png, 16);
  height = U32At(png, 20);
  EXPECT_EQ(png[24], 8);  // bits
  EXPECT_EQ(png[25], 6);  // RGBA
  std::size_t at = 8;
  engine::Bytes packed;
  while (at + 8 <= png.size()) {
    const auto length = U32At(png, at);
    const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4), png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    const auto crc = crc32(0L, png.data() + at + 4, length + 4);
    EXPECT_EQ(U32At(png, at + 8 + length), crc) << type;
    if (type == "IDAT") packed.insert(packed.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8), png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    at += 12 + length;
  }
  uLongf size = (width * 4 + 1) * height;
  engine::Bytes raw(size);
  EXPECT_EQ(uncompress(raw.data(), &size, packed.data(), static_cast<uLong>(packed.size())), Z_OK);
  engine::Bytes pixels;
  for (std::uint32_t y = 0; y < height; ++y) {
    EXPECT_EQ(raw[y * (width * 4 + 1)], 0) << "filter none";
    const auto row = raw.begin() + static_cast<std::ptrdiff_t>(y * (width * 4 + 1) + 1);
    pixels.insert(pixels.end(), row, row + static_cast<std::ptrdiff_t>(width * 4));
  }
  return pixels;
}

TEST(PngFileTest, PixelsReadBackAndABadSizeIsRefused) {
  const engine::Bytes rgba = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  std::uint32_t w = 0, h = 0;
  EXPECT_EQ(PixelsOf(tools::EncodePng(3, 2, rgba), w, h), rgba);
  EXPECT_EQ(w, 3u);
  EXPECT_EQ(h, 2u);
  EXPECT_THROW((void)tools::EncodePng(2, 2, rgba), engine::ArgumentError);
  EXPECT_THROW((void)tools::EncodePng(0, 0, {}), engine::ArgumentError);
}

class OnDemandFetchFacadeThreads : public testing::FetchClientTest {};

TEST_F(OnDemandFetchFacadeThreads, ABatchPrintsItsEventsTheWeakReferencesAndWritesTexturesAsPng) {
  ASSERT_EQ(Run({"--facade", "--collect", "--out", folder.File("png"), "hero", "palette", "shop"}), 0) << err.str();
  const auto text = out.str();
  for (const char* line : {"handle hero: ready", "handle palette: ready", "handle shop: ready", "batch update: 3 of 3 ended",
                           "batch finished: every asset ready", "\"m_Title\": \"Hero\"",
                           "weak aa000000000000000000000000000003 -> texture palette 2x2",
                           "weak aa000000000000000000000000000006 -> file ",
                           "collected 4 weak references in hero (and 6 reference fields holding none)",
                           "collected 1 weak references in shop", "unloaded every resource"})
    EXPECT_THAT(text, HasSubstr(line));
  EXPECT_LT(text.find("batch update: 3 of 3 ended"), text.find("batch finished")) << "the last update comes before the end";
  for (const char* transient : {"m_bCalledDeserialize", "m_Obj", "m_path", "m_SelectedGuid", "\"m_Asset\"", "m_Holder"})
    EXPECT_EQ(text.find(transient), std::string::npos) << transient << ": transient fields are never saved";
  std::uint32_t w = 0, h = 0;
  const auto pixels = PixelsOf(testing::ReadAll(folder.File("png/palette.png")), w, h);
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(h, 2u);
  EXPECT_EQ(pixels, (engine::Bytes{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
}

TEST_F(OnDemandFetchFacadeThreads, AMissingNameEndsTheBatchInErrorAndFailsTheRun) {
  EXPECT_EQ(Run({"--facade", "stats", "no-such-asset"}), 1);
  EXPECT_THAT(out.str(), HasSubstr("handle no-such-asset: error"));
  EXPECT_THAT(out.str(), HasSubstr("handle stats: ready"));
  EXPECT_THAT(out.str(), HasSubstr("batch finished: with an error"));
  EXPECT_THAT(err.str(), HasSubstr("no-such-asset did not load"));
  EXPECT_THAT(out.str(), HasSubstr("unloaded every resource"));
}

TEST(OnDemandFetchOptionsTest, TheFacadeFlagsAreRead) {
  const auto options = tools::FetchOptions::Parse({"--url", "u", "--packaged", "p", "--data", "d", "--facade", "--collect", "--out", "o", "hero"});
  EXPECT_TRUE(options.facade);
  EXPECT_TRUE(options.collect);
  EXPECT_EQ(options.out, "o");
  EXPECT_THROW((void)tools::FetchOptions::Parse({"--url", "u", "--packaged", "p", "--data", "d", "hero", "--out"}), engine::ArgumentError);
}

}  // namespace
}  // namespace vemlo
