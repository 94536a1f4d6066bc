/*
 * Checks how OnDemandPaths joins a base with a relative name, as a URL with percent-encoding and
 * as a local path, and that both refuse the same malformed names with an ArgumentError.
 */
#include <gtest/gtest.h>

#include "content/ondemand/OnDemandPaths.h"
#include "engine/Errors.h"

namespace vemlo {
namespace {

TEST(OnDemandPathsTest, UrlSegmentsArePercentEncodedAndFolderPartsKept) {
  EXPECT_EQ(OnDemandPaths::Url("http://h/Android/", "chars/hero_1.enc"), "http://h/Android/chars/hero_1.enc");
  EXPECT_EQ(OnDemandPaths::Url("http://h/Android/", "a b+c&d=e.enc"), "http://h/Android/a%20b%2Bc%26d%3De.enc");
  // Encoding goes byte by byte: the accented letter is the two UTF-8 bytes C3 A9, hence two
  // escapes.
  EXPECT_EQ(OnDemandPaths::Url("http://h/", "caf\xc3\xa9"), "http://h/caf%C3%A9");
}

TEST(OnDemandPathsTest, UnsafeNamesAreRefusedForPathsAndUrls) {
  for (const std::string name : {"../up", "a/../../b", "/abs", "", "line\nbreak", "hash\r", "c:\\x", "a\\b"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW((void)OnDemandPaths::Join("/tmp/save", name), engine::ArgumentError);
    EXPECT_THROW((void)OnDemandPaths::Url("http://h/", name), engine::ArgumentError);
  }
  EXPECT_EQ(OnDemandPaths::Join("/tmp/save", "chars/hero.bin"), "/tmp/save/chars/hero.bin");
}

}  // namespace
}  // namespace vemlo
