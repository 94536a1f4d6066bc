// Seeded mutants of bundles written by the bundle writer, opened from memory and from a stream and
// every asset asked for: each ends in an error or a built asset, never in a crash, a sanitizer
// report or a huge allocation. A changed file opened from memory fails its hash check; the same
// mutant with its hash made right again reaches every reader behind it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/bundles/AssetBundles.h"
#include "engine/bundles/BundleAssets.h"
#include "engine/io/MemoryStream.h"
#include "engine/types/TypeRegistry.h"
#include "tests/engine/AllocationWatch.h"
#include "tests/engine/MutationRecords.h"
#include "tests/engine/Mutator.h"
#include "tests/engine/WorldTestSupport.h"
#include "tests/engine/bundles/BundleTestSupport.h"

namespace engine {
namespace {

using testing::Badge;
using testing::Rich;

// Read by hand, the other way data assets read their fields.
class Item : public DataAsset {
 public:
  void ReadFields(const AssetReader& reader) override {
    reader.Read("m_Value", m_Value);
    reader.Read("m_Names", m_Names);
    reader.Read("m_Other", m_Other);
  }
  int m_Value = 0;
  std::vector<std::string> m_Names;
  std::shared_ptr<Item> m_Other;
};

const std::string kRich = "a0000000000000000000000000000001";
const std::string kRichToo = "a0000000000000000000000000000002";
const std::string kItem = "a0000000000000000000000000000003";
const std::string kTexture = "a0000000000000000000000000000004";
const std::string kRaw = "a0000000000000000000000000000005";
const std::string kTree = "a0000000000000000000000000000006";
const std::string kTop = "b0000000000000000000000000000001";

class BundleMutationTest : public testing::WorldTest {
 protected:
  BundleMutationTest() : bundles(world.Service<AssetBundles>()) {
    TypeRegistry::ResetForTests();
    testing::RegisterMutationRecords();
    bundles.RegisterDataAssetType<Rich>("Rich");
    bundles.RegisterDataAssetType<Item>("Item");
    bundles.RegisterComponentType<Badge>("Badge");
  }
  ~BundleMutationTest() override {
    bundles.UnloadAll();
    TypeRegistry::ResetForTests();
  }

  static Bytes BaseBundle() {
    AssetBundleWriter writer("base");
    writer.AddDataAsset("rich", kRich, R"({"$type": "Rich", "m_Value": 7, "m_Mood": 3,
      "m_Leaves": [{"m_Label": "a", "m_Weights": [0.5, 1], "m_Triple": [1, 2, 3]}, {"m_Label": "b"}],
      "m_Best": {"m_Label": "best", "m_Triple": [4, 5, 6]},
      "m_Next": {"$ref": ")" + kRichToo + R"("},
      "m_Inline": {"$type": "Rich", "m_Value": 2, "m_Leaves": [{"m_Label": "inner"}]}})");
    writer.AddDataAsset("rich-too", kRichToo, R"({"$type": "Rich", "m_Value": 8, "m_Next": {"$ref": ")" + kRich + R"("}})");
    writer.AddDataAsset("item", kItem, R"({"$type": "Item", "m_Value": 1, "m_Names": ["x", "y"], "m_Other": {"$ref": ")" + kItem + R"("}})");
    Bytes pixels(4 * 4 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i);
    writer.AddTexture("texture", kTexture, 4, 4, std::move(pixels));
    writer.AddRawBytes("raw", kRaw, Bytes{1, 2, 3, 4, 5});
    writer.AddEntityTemplate("tree", kTree, R"({"m_Name": "Root", "m_Components": [{"$type": "Badge", "m_Text": "r",
      "m_Leaves": [{"m_Label": "l", "m_Triple": [7, 8, 9]}], "m_Leaf": {"m_Weights": [2]}}],
      "m_Children": [{"m_Name": "A", "m_Active": false, "m_Children": [{"m_Name": "B",
        "m_Components": [{"$type": "Badge"}]}]}, {"m_Name": "C"}]})");
    return writer.Write();
  }
  static Bytes TopBundle() {
    AssetBundleWriter writer("top");
    writer.AddDependency("base");
    writer.AddDataAsset("top", kTop, R"({"$type": "Rich", "m_Next": {"$ref": ")" + kRich + R"("}, "m_Leaves": []})");
    return writer.Write();
  }

  struct Tally {
    int opened = 0, refused = 0, built = 0, failed = 0;
  };

  // Opens the bytes, asks for every asset the open bundle lists (by name and by identifier) and
  // checks each request ends with an asset or a reason.
  void OpenAndBuild(Bytes bytes, bool from_stream, Tally& tally) {
    auto request = from_stream ? bundles.OpenFromStreamAsync(std::make_shared<MemoryStream>(std::move(bytes), false))
                               : bundles.OpenFromMemoryAsync(std::move(bytes));
    world.Step(0.016f);
    ASSERT_TRUE(request->IsDone());
    const auto bundle = request->Bundle();
    if (!bundle) {
      ++tally.refused;
      EXPECT_FALSE(request->Error().empty());
      return;
    }
    ++tally.opened;
    std::vector<std::shared_ptr<BundleAssetRequest>> loads;
    for (const auto& record : bundle->Assets()) {
      loads.push_back(bundle->RequestAsset(record.name));
      loads.push_back(bundle->RequestAsset(record.guid));
    }
    world.Step(0.016f);
    for (const auto& load : loads) {
      ASSERT_TRUE(load->IsDone());
      if (load->Asset()) {
        ++tally.built;
      } else {
        ++tally.failed;
        EXPECT_FALSE(load->Error().empty());
      }
    }
    bundle->Unload();
  }

  AssetBundles& bundles;
};

TEST_F(BundleMutationTest, EveryMutantEndsInAnErrorOrAnAsset) {
  const auto seed = testing::MutationSeed(20240601);
  const int mutants = testing::MutantCount(500);
  SCOPED_TRACE("seed " + std::to_string(seed));
  testing::Mutator mutator(seed);
  const std::vector<Bytes> originals = {BaseBundle(), TopBundle()};

  // The originals open and build whole, the reference for what mutants do.
  Tally whole;
  for (const auto& original : originals) OpenAndBuild(original, false, whole);
  EXPECT_EQ(whole.refused, 0);
  EXPECT_EQ(whole.failed, 0);

  Tally memory, resealed, streamed;
  std::size_t largest = 0;
  for (int n = 0; n < mutants; ++n) {
    SCOPED_TRACE("mutant " + std::to_string(n));
    const auto& original = originals[n % originals.size()];
    const auto mutant = mutator.Mutate(original);
    testing::AllocationWatch watch;
    if (mutant != original) {
      // Any change to a file opened from memory: the hash check (or the header before it) refuses it.
      Tally checked;
      OpenAndBuild(mutant, false, checked);
      EXPECT_EQ(checked.opened, 0) << "a changed bundle opened from memory";
      memory.refused += checked.refused;
    }
    auto sealed = mutant;
    testing::Reseal(sealed);
    OpenAndBuild(sealed, false, resealed);
    OpenAndBuild(mutant, true, streamed);
    largest = std::max(largest, watch.LargestBytes());
    if (HasFatalFailure()) return;
  }
  // Nothing a mutant of a few hundred bytes holds may make the engine ask for more than this.
  if (testing::AllocationWatch::Available()) {
    EXPECT_LT(largest, std::size_t{8} << 20);
  }
  RecordProperty("memory_refused", memory.refused);
  RecordProperty("resealed_opened", resealed.opened);
  RecordProperty("resealed_built", resealed.built);
  RecordProperty("resealed_failed", resealed.failed);
  RecordProperty("streamed_opened", streamed.opened);
  RecordProperty("streamed_built", streamed.built);
  EXPECT_GT(resealed.opened, 0) << "the mutants reach the readers behind the hash check";
  EXPECT_GT(resealed.built + streamed.built, 0);
}

}  // namespace
}  // namespace engine
