/*
 * Writes asset bundles in memory, opens them and loads their assets by name or identifier,
 * checking sharing, references, unloading and the handling of bad bytes. An open or a load returns
 * a request that is finished by the next world.Step, so a step must come between asking and
 * reading the result. Most tests use two bundles: "base", and "top", whose item refers to the item
 * in "base". The last two tests use the writer and the build manifest on their own, without a
 * world.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Errors.h"
#include "engine/bundles/AssetBundleWriter.h"
#include "engine/bundles/AssetBundles.h"
#include "engine/bundles/BundleAssets.h"
#include "engine/bundles/BundleBuildManifest.h"
#include "engine/io/MemoryStream.h"
#include "tests/engine/bundles/BundleTestSupport.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Identifiers are 32 hexadecimal digits. kGuidA marks the item in "base" and is also the target of
// the reference in "top", so the two bundles must agree on it.
const std::string kGuidA = "0123456789abcdef0123456789abcdef";
const std::string kGuidB = "11111111111111111111111111111111";
const std::string kGuidC = "22222222222222222222222222222222";
const std::string kGuidT = "33333333333333333333333333333333";

using Item = testing::BundleItem;

class AssetBundlesTest : public testing::BundleTest {
 protected:
  // Builds the bytes anew at each call, so a test can open the same bundle twice. The texture is 2
  // x 1 pixels at 4 bytes each, hence 8 bytes.
  static Bytes BaseBundle() {
    AssetBundleWriter writer("base");
    writer.AddDataAsset("items/base", kGuidA, R"({"$type": "Item", "m_Value": 7})");
    writer.AddTexture("tex", kGuidT, 2, 1, Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    return writer.Write();
  }
  // The raw string is split to insert kGuidA as the target of m_Other. AddDependency records just
  // the name "base"; the test decides whether that bundle is open.
  static Bytes TopBundle() {
    AssetBundleWriter writer("top");
    writer.AddDependency("base");
    writer.AddDataAsset("items/top", kGuidB, R"({"$type": "Item", "m_Value": 1, "m_Other": {"$ref": ")" + kGuidA + R"("}})");
    writer.AddRawBytes("blob", kGuidC, Bytes{9, 8, 7});
    return writer.Write();
  }

  // Returns null when the open fails, which some tests rely on. The checks are EXPECT and not
  // ASSERT, because a fatal assertion cannot be used in a function that returns a value.
  std::shared_ptr<AssetBundle> Open(Bytes bytes) {
    auto request = bundles.OpenFromMemoryAsync(std::move(bytes));
    EXPECT_FALSE(request->IsDone());
    world.Step(0.016f);
    EXPECT_TRUE(request->IsDone());
    return request->Bundle();
  }
  // Accepts a name or an identifier. The request finishes for an unknown key too, with a null
  // asset.
  std::shared_ptr<Object> Load(const std::shared_ptr<AssetBundle>& bundle, const std::string& key) {
    auto request = bundle->RequestAsset(key);
    EXPECT_FALSE(request->IsDone());
    world.Step(0.016f);
    EXPECT_TRUE(request->IsDone());
    return request->Asset();
  }
};

TEST_F(AssetBundlesTest, OpensFromMemoryAndLoadsEachKindByNameOrIdentifier) {
  const auto bundle = Open(BaseBundle());
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->Name(), "base");
  EXPECT_EQ(bundles.Find("base"), bundle);
  const auto item = std::dynamic_pointer_cast<Item>(Load(bundle, "items/base"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->m_Value, 7);
  EXPECT_EQ(item->Name(), "items/base");
  // An asset is built once and then shared, whichever of its two keys asks for it.
  EXPECT_EQ(Load(bundle, kGuidA), item) << "by identifier: the same object";
  const auto texture = std::dynamic_pointer_cast<BundleTexture>(Load(bundle, "tex"));
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->Width(), 2u);
  EXPECT_EQ(texture->Pixels().size(), 8u);
  EXPECT_EQ(Load(bundle, "missing"), nullptr);
}

TEST_F(AssetBundlesTest, TypedLoadOfAnotherKindGivesNull) {
  const auto bundle = Open(BaseBundle());
  auto request = bundle->RequestAsset<BundleTexture>("items/base");
  world.Step(0.016f);
  EXPECT_EQ(request->Asset(), nullptr);
  // The same name loads as an Item, so the null above comes from the requested type and not from
  // the asset.
  auto typed = bundle->RequestAsset<Item>("items/base");
  world.Step(0.016f);
  EXPECT_TRUE(typed->AssetAs<Item>());
}

TEST_F(AssetBundlesTest, OpensFromAStreamReadOnDemand) {
  // The test keeps no pointer to the stream, so the bundle has to hold it for as long as it reads
  // from it.
  auto request = bundles.OpenFromStreamAsync(std::make_shared<MemoryStream>(TopBundle(), false));
  world.Step(0.016f);
  const auto bundle = request->Bundle();
  ASSERT_TRUE(bundle);
  const auto raw = std::dynamic_pointer_cast<BundleRawBytes>(Load(bundle, "blob"));
  ASSERT_TRUE(raw);
  EXPECT_THAT(raw->GetBytes(), ElementsAre(9, 8, 7));
}

TEST_F(AssetBundlesTest, ReferenceIntoAnotherOpenBundleIsResolvedElseLeftEmptyWithAWarning) {
  // "top" opens although its dependency is not open. The lack shows when the item is built: the
  // item is still returned, with its reference empty.
  const auto top = Open(TopBundle());
  auto lonely = std::dynamic_pointer_cast<Item>(Load(top, "items/top"));
  ASSERT_TRUE(lonely);
  EXPECT_EQ(lonely->m_Other, nullptr);
  EXPECT_THAT(LogText(), HasSubstr("which no open bundle holds"));
  // Frees the name "top" so that it can be opened again below; the new bundle then builds its own
  // item with "base" present.
  top->Unload();

  const auto base = Open(BaseBundle());
  const auto top2 = Open(TopBundle());
  const auto item = std::dynamic_pointer_cast<Item>(Load(top2, "items/top"));
  ASSERT_TRUE(item && item->m_Other);
  EXPECT_EQ(item->m_Other->m_Value, 7);
  EXPECT_EQ(item->m_Other, Load(base, kGuidA)) << "the dependency's own object, shared";
}

TEST_F(AssetBundlesTest, UnloadDestroysEveryBuiltAssetAndFreesTheName) {
  const auto bundle = Open(BaseBundle());
  // A Ref turns false once its object is destroyed, which is how the test sees that Unload ended
  // both assets.
  const Ref<Object> item = Load(bundle, "items/base");
  const Ref<Object> texture = Load(bundle, "tex");
  ASSERT_TRUE(item && texture);
  bundle->Unload();
  EXPECT_FALSE(item);
  EXPECT_FALSE(texture);
  EXPECT_EQ(bundles.Find("base"), nullptr);
  bundle->Unload();  // harmless
  // A request made on an unloaded bundle still finishes, with a null asset.
  auto late = bundle->RequestAsset("tex");
  world.Step(0.016f);
  EXPECT_EQ(late->Asset(), nullptr);
  EXPECT_TRUE(Open(BaseBundle())) << "the name can be opened again";
}

TEST_F(AssetBundlesTest, OpeningANameAlreadyOpenFailsWithAnError) {
  // The returned pointer is dropped here, yet the name stays taken, so it is the bundle system
  // itself that keeps a bundle open.
  ASSERT_TRUE(Open(BaseBundle()));
  EXPECT_EQ(Open(BaseBundle()), nullptr);
  EXPECT_THAT(LogText(), HasSubstr("is already open"));
}

TEST_F(AssetBundlesTest, UnregisteredDataKindIsNotBuilt) {
  AssetBundleWriter writer("odd");
  writer.AddDataAsset("x", kGuidA, R"({"$type": "Unknown"})");
  // The open does not look at the data kinds, so it succeeds; the unknown kind is found when the
  // asset is loaded.
  const auto bundle = Open(writer.Write());
  ASSERT_TRUE(bundle);
  EXPECT_EQ(Load(bundle, "x"), nullptr);
  EXPECT_THAT(LogText(), HasSubstr("not registered"));
}

TEST_F(AssetBundlesTest, MutualReferencesEndWithTheLoopLeftEmpty) {
  AssetBundleWriter writer("loop");
  writer.AddDataAsset("a", kGuidA, R"({"$type": "Item", "m_Other": {"$ref": ")" + kGuidB + R"("}})");
  writer.AddDataAsset("b", kGuidB, R"({"$type": "Item", "m_Other": {"$ref": ")" + kGuidA + R"("}})");
  const auto bundle = Open(writer.Write());
  // Loading "a" builds "b", whose reference leads back to "a" while that is still being built.
  // That last link is left empty, which ends the recursion.
  const auto a = std::dynamic_pointer_cast<Item>(Load(bundle, "a"));
  ASSERT_TRUE(a && a->m_Other);
  EXPECT_EQ(a->m_Other->m_Other, nullptr);
  EXPECT_THAT(LogText(), HasSubstr("comes back to an asset being built"));
}

// Bad bytes: every open fails cleanly with no bundle.
TEST_F(AssetBundlesTest, BadBytesFailTheOpenCleanly) {
  const auto good = TopBundle();
  std::vector<std::pair<std::string, Bytes>> cases;
  cases.emplace_back("empty", Bytes{});
  cases.emplace_back("garbage", Bytes(200, 0x5a));
  // The first three cuts fall inside the leading fields: after the magic, inside the hash, and
  // after two letters of the name "top". The last one loses a single byte.
  for (std::size_t cut : {4u, 10u, 30u, 60u, static_cast<unsigned>(good.size() - 1)})
    cases.emplace_back("truncated at " + std::to_string(cut), Bytes(good.begin(), good.begin() + cut));
  {
    auto huge = good;  // the dependency count (after magic, version, hash and the name "top")
    // Adds up to 31, the offset of the four count bytes. It depends on the length of the name, so
    // it must change if the bundle is renamed.
    const std::size_t at = 4 + 4 + 16 + 4 + 3;
    huge[at] = huge[at + 1] = huge[at + 2] = huge[at + 3] = 0xff;
    cases.emplace_back("dependency count past the end", huge);
  }
  {
    auto flipped = good;
    // The mask grows with the position and wraps past 255, so the bytes do not share one key. The
    // magic is changed as well.
    for (std::size_t i = 0; i < flipped.size(); ++i) flipped[i] ^= static_cast<std::uint8_t>(0x37 + i);
    cases.emplace_back("wrong key", flipped);
  }
  for (auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    auto request = bundles.OpenFromMemoryAsync(bytes);
    world.Step(0.016f);
    EXPECT_TRUE(request->IsDone());
    EXPECT_EQ(request->Bundle(), nullptr);
    // A failed open finishes like any other: done, without a bundle, and with a text saying why.
    EXPECT_FALSE(request->Error().empty());
  }
  // None of the failed opens left a bundle registered.
  EXPECT_TRUE(bundles.OpenBundles().empty());
}

TEST_F(AssetBundlesTest, DuplicateNamesInTheFileAreRefused) {
  // The writer refuses a repeated name, so the file is written with two names and one is changed
  // in the bytes.
  AssetBundleWriter writer("dup");
  writer.AddRawBytes("same", kGuidA, Bytes{1});
  writer.AddRawBytes("other", kGuidB, Bytes{2});
  auto bytes = writer.Write();
  // Rename "other" to "same" in place: both names are 4 + 5 bytes long.
  const std::string needle = "other";
  // Takes the first place where the word occurs, which must be the stored name with its length
  // just before it.
  auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
  ASSERT_NE(it, bytes.end());
  *it = 's';
  *(it + 1) = 'a';
  *(it + 2) = 'm';
  *(it + 3) = 'e';
  // Erasing from a vector keeps iterators in front of the erased byte valid, so it can still be
  // used to reach the length. That length drops from 5 to 4.
  bytes.erase(it + 4);  // "same" is one byte shorter: fix the length too
  *(it - 4) = 4;
  testing::Reseal(bytes);  // so the open reaches the table behind the hash check
  auto request = bundles.OpenFromMemoryAsync(bytes);
  world.Step(0.016f);
  EXPECT_EQ(request->Bundle(), nullptr);
  EXPECT_THAT(request->Error(), HasSubstr("two assets are named 'same'"));
}

TEST(AssetBundleWriterTest, RefusesBadInput) {
  AssetBundleWriter writer("w");
  // Refused in turn: an empty name, an identifier that is not 32 hexadecimal digits, data without
  // a "$type", and 3 bytes for a 2 x 2 texture that needs 16.
  EXPECT_THROW(writer.AddRawBytes("", kGuidA, {}), ArgumentError);
  EXPECT_THROW(writer.AddRawBytes("x", "XYZ", {}), ArgumentError);
  EXPECT_THROW(writer.AddDataAsset("x", kGuidA, R"({"m_Value": 1})"), ArgumentError);
  EXPECT_THROW(writer.AddTexture("x", kGuidA, 2, 2, Bytes(3)), ArgumentError);
  // Succeeds with the name and identifier of the refused calls above, so a refused asset leaves
  // nothing reserved. The next two lines repeat first the name, then the identifier.
  writer.AddRawBytes("x", kGuidA, {});
  EXPECT_THROW(writer.AddRawBytes("x", kGuidB, {}), ArgumentError);
  EXPECT_THROW(writer.AddRawBytes("y", kGuidA, {}), ArgumentError);
}

TEST(BundleBuildManifestTest, NamesWithHashAndDependencyClosureEvenThroughALoop) {
  BundleBuildManifest manifest;
  BundleHash ha{}, hb{}, hx{};
  ha[0] = 0xaa;
  hb[0] = 0xbb;
  hx[0] = 0x11;
  // "a" and "b" depend on each other, so following dependencies without remembering the bundles
  // already visited would not end.
  manifest.AddBundle("a", ha, {"b"});
  manifest.AddBundle("b", hb, {"a"});
  manifest.AddBundle("x", hx, {"a", "b"});
  const auto x = manifest.NameWithHash("x");
  // The 16 hash bytes are written as 32 hexadecimal digits. Bundles are added under their plain
  // names, but the queries below take this longer form.
  EXPECT_EQ(x, "x_11000000000000000000000000000000");
  EXPECT_THAT(manifest.GetAllDependencies(x), ElementsAre(manifest.NameWithHash("a"), manifest.NameWithHash("b")));
  // The way from "a" leads through "b" back to "a", which is left out: a bundle is not listed as
  // its own dependency.
  EXPECT_THAT(manifest.GetAllDependencies(manifest.NameWithHash("a")), ElementsAre(manifest.NameWithHash("b")));
  EXPECT_THAT(manifest.GetDirectDependencies(x), ElementsAre(manifest.NameWithHash("a"), manifest.NameWithHash("b")));
  EXPECT_EQ(manifest.GetAssetBundleHash(x), hx);
  EXPECT_EQ(manifest.GetAllAssetBundles().size(), 3u);
}

}  // namespace
}  // namespace engine
