/*
 * Builds resource trees from authoring folders and checks what lands in the output folder. The
 * first test builds the example source and reads the result as a client would: the hash file gives
 * the catalog's name, the packaged key opens the catalog, and the catalog leads to the stored
 * entries. The other tests push faulty sources through the fixture's BuildError, which turns a
 * build failure into text, so that a table of cases can be compared by message. Output trees and
 * faulty sources lie in the fixture's temporary folder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "content/crypto/EncryptStream.h"
#include "content/crypto/SecurityHashCrc32.h"
#include "engine/ByteTestSupport.h"
#include "engine/bundles/BundleFormat.h"
#include "engine/io/MemoryStream.h"
#include "tests/tools/ondemand/OnDemandTestSupport.h"

namespace vemlo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ReadAll;

class OnDemandTreeBuilderTest : public ::testing::Test {
 protected:
  // Writes a source folder and builds it into `out`; the build's error, or empty when it built.
  std::string BuildError(const std::string& name, const std::string& layout, const std::map<std::string, std::string>& files,
                         const std::string& out) {
    const auto src = folder.File(name);
    testing::WriteAll(src + "/layout.json", engine::AsBytes(layout));
    for (const auto& [file, text] : files) testing::WriteAll(src + "/" + file, engine::AsBytes(text));
    // Just TreeBuildError is turned into text. Another exception type passes through to the test
    // and fails it there, so a case cannot be satisfied by an unrelated error.
    try {
      (void)tools::OnDemandTreeBuilder::Build(src, out);
    } catch (const tools::TreeBuildError& e) {
      return e.what();
    }
    // A build that wrongly succeeds gives an empty text, which contains none of the expected
    // messages, so the case fails.
    return {};
  }

  engine::testing::TemporaryFolder folder;
};

TEST_F(OnDemandTreeBuilderTest, ExampleTreeRoundTripsThroughTheCatalogAndTheServedFiles) {
  const auto out = folder.File("out");
  const auto result = tools::OnDemandTreeBuilder::Build(testing::ExampleSource(), out);
  const auto server = out + "/server/Android/";
  EXPECT_EQ(engine::ToText(ReadAll(server + "hash_1.0.0.txt")), result.catalogHash);
  // The one packaged key opens both the catalog and, together with each entry's own salt, the
  // encrypted entries below.
  const auto key = ReadAll(out + "/packaged/OnDemandResourceKey_key.bytes");
  const auto password = std::make_shared<const VolatilePassword>(key);
  const auto catalog = OnDemandResourceCatalogData::CreateFromFile(server + "catalog_" + result.catalogHash + ".enc", password, result.catalogHash);
  // An assertion that stops the test, because the lookups further down rely on the example's
  // entries being there.
  ASSERT_EQ(catalog->m_AssetBundleList.size(), 7u);
  EXPECT_EQ(catalog->ToJson(), result.catalog.ToJson());
  for (const auto& entry : catalog->m_AssetBundleList) {
    SCOPED_TRACE(entry.m_Name);
    // Remote entries lie in the server's platform folder, the others among the packaged files;
    // both use the name with the hash in it.
    const auto file = (entry.m_IsRemote ? server : out + "/packaged/AssetBundle/") + entry.m_AssetBundleNameWithHash + ".enc";
    auto served = ReadAll(file);
    ASSERT_FALSE(served.empty());
    // This has to run before Transform below, which changes the buffer in place: afterwards the
    // bytes would no longer be the ones a client receives.
    EXPECT_EQ(entry.m_Crc, SecurityHashCrc32::Update(0xFFFFFFFFu, served)) << "the CRC is over the bytes as served";
    if (entry.IsPlainRawFile()) {
      EXPECT_EQ(engine::ToText(served), "Plain notes, served as they are.\n") << "plain entries are stored as they are";
      continue;
    }
    // Transform works directly on the given buffer, so the wrapped memory stream can stay empty.
    // The salt differs by entry, so the stream is made anew in each round.
    EncryptStream(std::make_shared<engine::MemoryStream>(), *password, entry.GetEntrySalt()).Transform(served, 0);
    if (entry.IsAssetBundle()) {
      engine::MemoryStream stream(served, false);
      const auto header = engine::BundleFormat::ReadHeader(stream);
      EXPECT_EQ(header.name, entry.m_Name);
      EXPECT_EQ(engine::BundleFormat::HashText(header.hash), entry.m_Hash);
    } else {
      EXPECT_THAT(engine::ToText(served), HasSubstr("Once upon a time"));
    }
  }
  const auto hero = std::find_if(catalog->m_ManifestCopyList.begin(), catalog->m_ManifestCopyList.end(),
                                 [](const auto& c) { return c.m_AssetBundleName == "hero"; });
  ASSERT_NE(hero, catalog->m_ManifestCopyList.end());
  EXPECT_EQ(hero->m_Dependencies, (std::vector<std::string>{"base", "common"})) << "from the references between assets";
  const auto entry = [&](const std::string& name) {
    return *std::find_if(catalog->m_AssetBundleList.begin(), catalog->m_AssetBundleList.end(), [&](const auto& e) { return e.m_Name == name; });
  };
  // Found through the registered classes, in the order the assets and their fields hold them: the
  // record's icon and story, its setup's two looks, then the manual setup's entity.
  EXPECT_EQ(entry("hero").m_WeakReferencedGUIDs,
            (std::vector<std::string>{"aa000000000000000000000000000003", "aa000000000000000000000000000006",
                                      "aa000000000000000000000000000001", "aa000000000000000000000000000008",
                                      "aa000000000000000000000000000009"}));
  EXPECT_EQ(entry("shop").m_WeakReferencedGUIDs, (std::vector<std::string>{"aa000000000000000000000000000003"}))
      << "a component's reference in an entity template";
  EXPECT_TRUE(entry("common").m_WeakReferencedGUIDs.empty());
  EXPECT_TRUE(fs::exists(out + "/catalog.json"));
  EXPECT_TRUE(fs::exists(out + "/manifest.json"));
}

TEST_F(OnDemandTreeBuilderTest, BadInputFailsWithAMessageAndLeavesNoHalfTree) {
  const auto out = folder.File("out");
  (void)tools::OnDemandTreeBuilder::Build(testing::ExampleSource(), out);
  // A good tree is built first, so each failing build below runs against an output folder that
  // already has content. The hash file's text serves as the witness that this content was left
  // alone.
  const auto before = engine::ToText(ReadAll(out + "/server/Android/hash_1.0.0.txt"));
  struct Case {
    std::string layout;
    std::map<std::string, std::string> files;
    std::string message;
  };
  // Spliced into several layouts below. It points at a.json, so the rows using it also supply that
  // file and fail for the reason under test, not for a missing file.
  const std::string asset = R"({"name": "a", "file": "a.json"})";
  const std::vector<Case> cases = {
      {"{broken", {}, "layout.json is not valid JSON"},
      {R"({"bundles": []})", {}, "names no \"key\""},
      {R"({"key": "k"})", {}, "names no bundle and no raw entry"},
      {R"({"key": "k", "bundles": [{"name": "../up", "assets": [)" + asset + "]}]}", {{"a.json", R"({"$type": "X"})"}}, "not safe"},
      {R"({"key": "k", "bundles": [{"name": "b", "assets": [{"name": "a", "file": "missing.json"}]}]})", {}, "cannot be read"},
      {R"({"key": "k", "bundles": [{"name": "b", "assets": [)" + asset + "]}]}", {{"a.json", R"({"$ref": "00000000000000000000000000000009", "$type": "X", "m": {"$ref": "00000000000000000000000000000009"}})"}},
       "which no bundle holds"},
      {R"({"key": "k", "bundles": [{"name": "b", "assets": [)" + asset + "]}, {\"name\": \"b\", \"assets\": [" + asset + "]}]}",
       {{"a.json", R"({"$type": "X"})"}}, "two entries are named"},
      {R"({"key": "k", "raw": [{"name": "r", "kind": "Zipped", "file": "a.json"}]})", {{"a.json", "x"}}, "unknown kind"},
      {R"({"key": "k", "bundles": [{"name": "b", "assets": [)" + asset + "]}]}", {{"a.json", R"({"no": "type"})"}}, "\"$type\""},
  };
  // Each case gets a source folder of its own, src0, src1 and so on, so a file written for one row
  // cannot satisfy a later row.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].layout);
    EXPECT_THAT(BuildError("src" + std::to_string(i), cases[i].layout, cases[i].files, out), HasSubstr(cases[i].message));
    EXPECT_EQ(engine::ToText(ReadAll(out + "/server/Android/hash_1.0.0.txt")), before) << "the old tree stays whole";
  }
  std::size_t left = 0;
  // Looks at the direct children of the temporary folder, where a staging folder would stand
  // beside "out". Each comparison adds 0 or 1.
  for (const auto& e : fs::directory_iterator(folder.Path())) left += e.path().filename().string().find(".building-") != std::string::npos;
  EXPECT_EQ(left, 0u) << "no staging folder is left behind";
}

// Authoring files are content too: the builder reads them within the content bounds and refuses
// what a bundle could not hold.
TEST_F(OnDemandTreeBuilderTest, AuthoringFilesPastTheContentBoundsAreRefused) {
  const auto out = folder.File("out");
  // Wraps a text in nested arrays: deep(3, "0") gives [[[0]]].
  const auto deep = [](std::size_t levels, const std::string& inner) {
    return std::string(levels, '[') + inner + std::string(levels, ']');
  };
  // Ends inside the still open "kind" string, so each row finishes it with its own kind and the
  // closing brackets, as in data"}]}]}.
  const std::string bundle = R"({"key": "k", "bundles": [{"name": "b", "assets": [{"name": "a", "file": "a.json", "kind": ")";
  struct Case {
    const char* name;
    std::string layout;
    std::map<std::string, std::string> files;
    std::string message;
  };
  // The depth rows go far beyond the 256 levels, to a depth at which unbounded recursion could
  // exhaust the stack. The texture row is one past its bound, 16385 against 16384; its height of 0
  // makes the pixel count 0, which agrees with the empty "rgba" list, so the width is what is
  // wrong.
  const std::vector<Case> cases = {
      {"a layout 200,000 deep", R"({"key": "k", "deep": )" + deep(200'000, "0") + "}", {}, "layout.json nests deeper than 256 levels"},
      {"a data asset 200,000 deep", bundle + R"(data"}]}]})", {{"a.json", R"({"$type": "X", "m": )" + deep(200'000, "0") + "}"}},
       R"(the asset "a" ("a.json") nests deeper than 256 levels)"},
      {"an entity template 200,000 deep", bundle + R"(entity"}]}]})", {{"a.json", R"({"m_Children": )" + deep(200'000, "{}") + "}"}},
       "nests deeper than 256 levels"},
      {"a texture side past the bound", bundle + R"(texture"}]}]})", {{"a.json", R"({"width": 16385, "height": 0, "rgba": []})"}},
       "larger than the 16384 a side may be"},
  };
  // No tree was built into the output folder here, so these rows check the messages alone.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_THAT(BuildError("deep" + std::to_string(i), cases[i].layout, cases[i].files, out), HasSubstr(cases[i].message));
  }
}

}  // namespace
}  // namespace vemlo
