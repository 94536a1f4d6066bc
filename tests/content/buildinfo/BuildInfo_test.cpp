/*
 * Checks how the build record is read from packaged bytes and turned into hash file names. A
 * PackagedFileReader gives the bytes, or null for a missing file, and BuildInfo::FromBytes takes
 * either, so a package without the record yields a default one. The packaged folder and the
 * application version are shared state in HostFolders: a test sets them before it makes a reader
 * or asks for a name, and the fixture resets them afterwards. The last test stands apart and
 * restores the play mode it changes.
 */
#include "content/buildinfo/BuildInfo.h"

#include <gtest/gtest.h>

#include <fstream>

#include "content/buildinfo/EditorStatus.h"
#include "content/buildinfo/OnDemandResource.h"
#include "content/buildinfo/OnDemandResourceConfigulation.h"
#include "content/buildinfo/PackagedFileReader.h"
#include "engine/ByteTestSupport.h"
#include "engine/ContentLimits.h"
#include "engine/Errors.h"
#include "engine/NestedJson.h"
#include "engine/io/HostFolders.h"
#include "engine/io/IoErrors.h"

namespace vemlo {
namespace {

using engine::HostFolders;

class BuildInfoTest : public ::testing::Test {
 protected:
  // Runs after a failed test too, so a folder or version set by one test does not reach the next.
  ~BuildInfoTest() override { HostFolders::ResetForTests(); }
};

TEST_F(BuildInfoTest, HashFileNames) {
  // The name is built from the application version and then the bundle version. An empty bundle
  // version drops its underscore as well, and the latest name leaves the bundle version out even
  // when there is one.
  EXPECT_EQ((BuildInfo{"2", ""}.GenerateHashFileName("1.0.3")), "hash_1.0.3_2.txt");
  EXPECT_EQ((BuildInfo{"", "x"}.GenerateHashFileName("1.0.3")), "hash_1.0.3.txt");
  EXPECT_EQ((BuildInfo{"2", ""}.GenerateLatestHashFileName("1.0.3")), "hash_1.0.3.txt");
  // Without an argument the application version set here is used.
  HostFolders::SetApplicationVersion("4.5");
  EXPECT_EQ((BuildInfo{"7", ""}.GenerateHashFileName()), "hash_4.5_7.txt");
  EXPECT_EQ(BuildInfo{}.GenerateHashFileName(), "hash_4.5.txt");
}

TEST_F(BuildInfoTest, ReadFromThePackagedBytes) {
  // A missing or null field becomes an empty string, unknown fields are ignored, and a leading
  // byte order mark is skipped.
  const struct {
    const char* json;
    BuildInfo expected;
  } cases[] = {
      {R"({"bundleVersion":"2","buildTime":"2024-05-01 10:00"})", {"2", "2024-05-01 10:00"}},
      {R"({"buildTime":"t"})", {"", "t"}},
      {R"({"bundleVersion":null,"extra":1})", {"", ""}},
      {"\xEF\xBB\xBF{\"bundleVersion\":\"3\"}", {"3", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildInfo::FromBytes(engine::ToBytes(c.json)), c.expected) << c.json;
  // No bytes at all means no record, which is not an error. Empty bytes, the first of the bad
  // inputs below, are one.
  const auto none = BuildInfo::FromBytes(std::nullopt);
  EXPECT_EQ(none, BuildInfo{});
  EXPECT_EQ(none.GenerateHashFileName("1.0.3"), "hash_1.0.3.txt");
  for (const char* bad : {"", "not json", "[]", R"({"bundleVersion":2})"})
    EXPECT_THROW((void)BuildInfo::FromBytes(engine::ToBytes(bad)), engine::FormatError) << bad;
}

TEST_F(BuildInfoTest, NestingPastTheContentBoundIsAFormatErrorOfItsOwn) {
  const std::string head = R"({"bundleVersion":"2","x":)";
  // The record's object is one level, so with a bound of 256 there is room for 255 arrays inside
  // it. One more makes 257 levels and is refused.
  const std::size_t edge = engine::ContentLimits::kMaxNestingDepth - 1;  // below the record's own object
  EXPECT_EQ(BuildInfo::FromBytes(engine::ToBytes(head + engine::testing::NestedArrays(edge) + "}")).bundleVersion, "2");
  try {
    (void)BuildInfo::FromBytes(engine::ToBytes(head + engine::testing::NestedArrays(edge + 1) + "}"));
    FAIL() << "read";
  } catch (const engine::FormatError& e) {
    // The head is 25 bytes long, so the bracket that goes too deep, the 256th, is at byte 25 + 255
    // = 280, counted from zero.
    EXPECT_EQ(std::string(e.what()), "the build information nests deeper than 256 levels (at byte " + std::to_string(head.size() + edge) + ").");
  }
}

TEST_F(BuildInfoTest, PackagedFilesAreReadInsideThePackagedFolderOnly) {
  engine::testing::TemporaryFolder folder;
  HostFolders::SetPackagedFolder(folder.Path().string());
  std::ofstream(folder.File(std::string(BuildInfo::BUILD_INFO_FILENAME))) << R"({"bundleVersion":"9"})";

  const auto reader = std::make_shared<PackagedFileReader>(std::string(BuildInfo::BUILD_INFO_FILENAME));
  EXPECT_FALSE(reader->IsWebRead());
  EXPECT_EQ(reader->Path(), folder.File("build_info.bytes"));
  EXPECT_EQ(BuildInfo::FromBytes(reader->Execute()).bundleVersion, "9");
  EXPECT_EQ(PackagedFileReader("no/such/file").Execute(), nullptr);  // missing: none, no error
  EXPECT_EQ(BuildInfo::FromBytes(PackagedFileReader("no/such/file").Execute()), BuildInfo{});
  std::filesystem::create_directory(folder.Path() / "AssetBundle");
  EXPECT_THROW((void)PackagedFileReader("AssetBundle").Execute(), engine::IoError);  // not a file
  // The path is checked when the reader is made, so an unsafe one throws before Execute is called.
  // The last one starts inside the folder but climbs out of it.
  for (const char* unsafe : {"../outside", "/etc/passwd", "AssetBundle/../../x"})
    EXPECT_THROW(PackagedFileReader{unsafe}, engine::ArgumentError) << unsafe;

  // A folder given as a URL makes the reader take the web route instead of opening a file.
  HostFolders::SetPackagedFolder("jar:file:///data/app/base.apk!/assets");
  EXPECT_TRUE(PackagedFileReader("build_info.bytes").IsWebRead());
}

TEST_F(BuildInfoTest, AWebReadYieldsTheBodyOnlyForASuccess) {
  const engine::Bytes body = engine::ToBytes("content");
  for (const long status : {200L, 206L, 0L}) {  // a local scheme has no status
    const auto result = PackagedFileReader::WebReadResult(false, status, body);
    ASSERT_NE(result, nullptr) << status;
    EXPECT_EQ(*result, body);
  }
  // The body of an error answer is a page about the error, so it must not be passed on as the
  // content of the file.
  for (const long status : {301L, 404L, 500L})
    EXPECT_EQ(PackagedFileReader::WebReadResult(false, status, engine::ToBytes("<html>error</html>")), nullptr) << status;
  // The error flag outweighs a status of 200.
  EXPECT_EQ(PackagedFileReader::WebReadResult(true, 200, body), nullptr);
}

TEST(OnDemandResourceTest, ConstantsKindsAndConfiguration) {
  EXPECT_EQ(OnDemandResource::OnDemandResourcePasswordPath(), "OnDemandResourceKey");
  EXPECT_EQ(OnDemandResource::ENCRYPTED_FILE_EXTENSION, ".enc");
  EXPECT_EQ(OnDemandResource::CACHED_FILE_EXTENSION, ".bin");
  EXPECT_EQ(static_cast<int>(OnDemandResource::EntryType::Plain), 2);
  EXPECT_TRUE(OnDemandResource::IsEncrypted(OnDemandResource::EntryType::AssetBundle));
  EXPECT_TRUE(OnDemandResource::IsEncrypted(OnDemandResource::EntryType::Encrypted));
  EXPECT_FALSE(OnDemandResource::IsEncrypted(OnDemandResource::EntryType::Plain));

  const auto config = OnDemandResourceConfigulation::GetInstance();
  ASSERT_NE(config, nullptr);
  EXPECT_FALSE(config->IsSimulationMode());
  EXPECT_FALSE(config->IsFastSimulationMode());
  EXPECT_EQ(OnDemandResourceConfigulation::SerializedStringList({"a"}).m_Strings, std::vector<std::string>{"a"});

  EXPECT_TRUE(EditorStatus::IsPlayMode());
  EditorStatus::SetIsPlayMode(false);
  EXPECT_FALSE(EditorStatus::IsPlayMode());
  // Puts back the default, which is play mode on, for tests that run later in the same process.
  EditorStatus::ResetForTests();
  EXPECT_TRUE(EditorStatus::IsPlayMode());
}

}  // namespace
}  // namespace vemlo
