// A PNG file written over an old one with each of its file calls failing in turn: the failure
// reaches the caller, no stream stays open, nothing is left beside the file, and the file is the
// old one whole; only once it is in place (the folder flush) is it the new one whole.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/ByteTestSupport.h"
#include "engine/image/Png.h"
#include "engine/io/FailingFileSystem.h"
#include "engine/io/IoErrors.h"

namespace engine {
namespace {

Bytes ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PngFileFaults, EveryFailingCallLeavesOneWholeFile) {
  const Bytes old_pixels = testing::RandomBytes(6 * 5 * 4, 1);
  const Bytes new_pixels = testing::RandomBytes(7 * 3 * 4, 2);
  int calls_to_place = 0;  // the calls up to and including putting the file in place
  for (int n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " fails");
    ASSERT_LT(n, 20) << "the write never got through";
    testing::TemporaryFolder folder;
    const auto file = folder.File("picture.png");
    WritePngFile(file, 6, 5, old_pixels);
    const Bytes old = ReadBytes(file);

    testing::FailingFileSystem files(n);
    bool threw = false;
    try {
      WritePngFile(file, 7, 3, new_pixels, files);
    } catch (const IoError& e) {
      threw = true;
      EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
    EXPECT_EQ(threw, files.Failed());
    EXPECT_EQ(files.OpenStreams(), 0);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"picture.png"});

    if (!files.Failed()) {
      EXPECT_TRUE(ReadPngFile(file).pixels == new_pixels);
      EXPECT_EQ(n, calls_to_place + 2) << "one call, the folder flush, follows the replace";
      break;
    }
    const RgbaImage now = ReadPngFile(file);
    if (now.pixels == new_pixels) {
      if (calls_to_place == 0) calls_to_place = n - 1;
      EXPECT_EQ(n, calls_to_place + 1) << "the new file is in place only once the replace has gone through";
    } else {
      EXPECT_EQ(calls_to_place, 0) << "the old file after the new one was in place";
      EXPECT_EQ(ReadBytes(file), old);
    }
  }
  EXPECT_GE(calls_to_place, 4) << "open, write, flush to disk, put in place";
}

}  // namespace
}  // namespace engine
