// Seeded mutants of data-asset JSON, read every way the engine reads such text: a file under the
// content root (references by path and written in place), a data asset and an entity template in
// a bundle, and the tooling reads of both. Each ends in an engine error or a built asset (which
// then clones), never in a crash, a sanitizer report or an error of another family.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/ByteTestSupport.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/World.h"
#include "engine/assets/DataAssets.h"
#include "engine/bundles/AssetBundles.h"
#include "engine/types/TypeRegistry.h"
#include "tests/engine/AllocationWatch.h"
#include "tests/engine/MutationRecords.h"
#include "tests/engine/Mutator.h"
#include "tests/engine/bundles/BundleTestSupport.h"

namespace engine {
namespace {

using testing::Badge;
using testing::Rich;

const std::string kRichJson = R"({"$type": "Rich", "m_Value": 7, "m_Small": 200, "m_Ratio": 0.25, "m_Title": "t",
  "m_Leaves": [{"m_Label": "a", "m_Weights": [0.5, 1], "m_Triple": [1, 2, 3], "m_Mood": 3}, {"m_Label": "b"}],
  "m_Grid": [[1, 2], [], [3]],
  "m_Best": {"m_Label": "best"}, "m_Held": {"m_Triple": [4, 5, 6]},
  "m_Next": "other",
  "m_Inline": {"$type": "Rich", "m_Value": 2, "m_Inline": {"$type": "Rich", "m_Leaves": [{"m_Label": "deep"}]}}})";
const std::string kOtherJson = R"({"$type": "Rich", "m_Value": 8, "m_Leaves": [{"m_Label": "o"}]})";
const std::string kTreeJson = R"({"m_Name": "Root", "m_Components": [{"$type": "Badge", "m_Text": "r", "m_Leaves": [{"m_Label": "l"}]}],
  "m_Children": [{"m_Name": "A", "m_Active": false, "m_Children": [{"m_Name": "B"}]}, {"m_Name": "C"}]})";
const std::string kGuid = "c0000000000000000000000000000001";
// In a bundle, references name identifiers instead of paths (this one comes back to itself).
const std::string kRichBundleJson = [] {
  auto text = kRichJson;
  const std::string path = R"("m_Next": "other")";
  return text.replace(text.find(path), path.size(), R"("m_Next": {"$ref": "c0000000000000000000000000000001"})");
}();

class DataAssetMutationTest : public ::testing::Test {
 protected:
  DataAssetMutationTest() : log(Log::Capture()), bundles(world.Service<AssetBundles>()) {
    TypeRegistry::ResetForTests();
    testing::RegisterMutationRecords();
    assets.SetContentRoot(folder.Path());
    assets.RegisterType<Rich>("Rich");
    bundles.RegisterDataAssetType<Rich>("Rich");
    bundles.RegisterComponentType<Badge>("Badge");
    Write("other", kOtherJson);
  }
  ~DataAssetMutationTest() override {
    bundles.UnloadAll();
    TypeRegistry::ResetForTests();
    Log::Reset();
  }

  void Write(const std::string& name, const std::string& text) { std::ofstream(folder.Path() / (name + ".json"), std::ios::binary) << text; }

  struct Tally {
    int built = 0, refused = 0;
  };
  // Runs `read`; an engine error counts as a refusal, anything else thrown is a fault.
  template <class Read>
  void Expect(Tally& tally, Read read) {
    try {
      if (read()) ++tally.built;
      else ++tally.refused;
    } catch (const Error&) {
      ++tally.refused;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "an error of another family: " << e.what();
    }
  }

  std::shared_ptr<CapturingLogSink> log;
  testing::TemporaryFolder folder;
  World world;
  DataAssets assets{world};
  AssetBundles& bundles;
};

TEST_F(DataAssetMutationTest, EveryMutantEndsInAnErrorOrAnAsset) {
  const auto seed = testing::MutationSeed(20240602);
  const int mutants = testing::MutantCount(400);
  SCOPED_TRACE("seed " + std::to_string(seed));
  testing::Mutator mutator(seed);

  Write("rich", kRichJson);
  const auto whole = assets.Load<Rich>("rich");
  ASSERT_TRUE(whole->m_Next && whole->m_Inline && whole->m_Inline->m_Inline);

  Tally files, inbundle, tooling, trees;
  std::size_t largest = 0;
  for (int n = 0; n < mutants; ++n) {
    SCOPED_TRACE("mutant " + std::to_string(n));
    const auto text = mutator.MutateJson(kRichJson);
    const auto in_bundle = mutator.MutateJson(kRichBundleJson);
    const auto tree = mutator.MutateJson(kTreeJson);
    testing::AllocationWatch watch;

    // A file under the content root, and a clone of what it loads.
    assets.Clear();
    Write("rich", text);
    Expect(files, [&] {
      const auto rich = assets.Load<Rich>("rich");
      const auto copy = assets.Clone(rich);
      return copy != nullptr;
    });

    // The same text as a bundle's data asset, and the mutated tree as its template.
    const auto bundle = [&](BundleAssetKind kind, const std::string& json) {
      auto request = bundles.OpenFromMemoryAsync(testing::OneAssetBundle("m", "asset", kGuid, kind, ToBytes(json)));
      world.Step(0.016f);
      EXPECT_TRUE(request->Bundle()) << request->Error();
      if (!request->Bundle()) return false;
      auto load = request->Bundle()->RequestAsset("asset");
      world.Step(0.016f);
      EXPECT_TRUE(load->IsDone());
      EXPECT_TRUE(load->Asset() || !load->Error().empty());
      const bool built = load->Asset() != nullptr;
      request->Bundle()->Unload();
      return built;
    };
    Expect(inbundle, [&] { return bundle(BundleAssetKind::Data, in_bundle); });
    Expect(trees, [&] { return bundle(BundleAssetKind::Entity, tree); });

    // The tooling reads of both.
    Expect(tooling, [&] { return bundles.ReadDataAsset("asset", in_bundle) != nullptr; });
    Expect(tooling, [&] {
      const auto root = bundles.ReadEntityTemplate("tree", tree);
      world.DestroyNow(Ref<Object>(root.Lock()));
      return true;
    });
    largest = std::max(largest, watch.LargestBytes());
    if (HasFatalFailure()) return;
  }
  if (testing::AllocationWatch::Available()) {
    EXPECT_LT(largest, std::size_t{64} << 20);
  }
  RecordProperty("files_built", files.built);
  RecordProperty("files_refused", files.refused);
  RecordProperty("bundle_built", inbundle.built);
  RecordProperty("trees_built", trees.built);
  RecordProperty("tooling_built", tooling.built);
  EXPECT_GT(files.built, 0) << "some mutants are still assets: the readers behind the parse ran";
  EXPECT_GT(files.refused, 0);
}

}  // namespace
}  // namespace engine
