// The packaged read with each of its file calls failing in turn: every failure fails the read
// (never a missing file, never part of the bytes), and no stream is left open.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "content/PackagedFolderTestSupport.h"
#include "content/buildinfo/PackagedFileReader.h"
#include "engine/ByteTestSupport.h"
#include "engine/io/FailingFileSystem.h"

namespace vemlo {
namespace {

TEST(PackagedFileReaderFaults, EveryFailingCallFailsTheReadAndLeavesNoStreamOpen) {
  engine::testing::TemporaryFolder folder;
  const auto content = engine::testing::RandomBytes(40000, 7);  // several read calls
  const auto path = folder.File("content.bytes");
  testing::WriteFile(path, engine::ToText(content));
  for (int n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " fails");
    ASSERT_LT(n, 50) << "the read never got through";
    engine::testing::FailingFileSystem files(n);
    try {
      const auto result = PackagedFileReader::ReadFile(path, files);
      ASSERT_FALSE(files.Failed()) << "a failed call was taken for success";
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(*result, content);
      EXPECT_EQ(files.OpenStreams(), 0);
      EXPECT_GE(n, 4);  // open, length and reads
      break;
    } catch (const engine::IoError& e) {
      EXPECT_TRUE(files.Failed());
      EXPECT_THAT(e.what(), ::testing::HasSubstr("injected failure"));
    }
    EXPECT_EQ(files.OpenStreams(), 0);
    const auto whole = PackagedFileReader::ReadFile(path);  // the file itself is untouched
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(*whole, content);
  }
}

}  // namespace
}  // namespace vemlo
