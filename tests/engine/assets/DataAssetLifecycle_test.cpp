/*
 * Checks when a data asset's enable and destroy hooks run as it is loaded, registered and
 * destroyed through the world's DataAssets service. A tracked asset type appends its hook calls,
 * with its label at that moment, to one global journal, which the fixture empties before each test
 * and the tests compare in order. Assets come from JSON files in a temporary content root or are
 * made in code and registered under a path.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/ByteTestSupport.h"
#include "engine/Log.h"
#include "engine/World.h"
#include "engine/assets/DataAssets.h"

namespace engine {
namespace {

std::vector<std::string> g_hooks;

// Journals its hooks with what it had read by then.
class Tracked : public DataAsset {
 public:
  void ReadFields(const AssetReader& reader) override {
    reader.Read("m_Label", m_Label);
    reader.Read("m_Other", m_Other);
  }
  // Stays as it is for an asset that never goes through ReadFields, so the journal tells such an
  // asset from a loaded one.
  std::string m_Label = "made in code";
  std::shared_ptr<Tracked> m_Other;
  bool m_Throws = false;

 protected:
  void OnEnabled() override { g_hooks.push_back("enabled " + m_Label); }
  void OnDestroyed() override {
    // Journalled before the throw, so the call shows even when the hook fails.
    g_hooks.push_back("destroyed " + m_Label);
    if (m_Throws) throw Error("destroy hook failed");
  }
};

class DataAssetLifecycleTest : public ::testing::Test {
 protected:
  DataAssetLifecycleTest() : log(Log::Capture()) {
    g_hooks.clear();
    assets.SetContentRoot(folder.Path());
  }
  ~DataAssetLifecycleTest() override { Log::Reset(); }
  void Write(const std::string& relative, const std::string& text) {
    std::ofstream(folder.Path() / relative, std::ios::binary) << text;
  }

  std::shared_ptr<CapturingLogSink> log;
  testing::TemporaryFolder folder;
  World world;
  // Bound from `world`, so it must be declared after it.
  DataAssets& assets = world.Service<DataAssets>();
};

TEST_F(DataAssetLifecycleTest, TheEnableHookRunsOnceTheFieldsAreReadReferencesFirst) {
  Write("a.json", R"({"m_Label": "a", "m_Other": "b"})");
  Write("b.json", R"({"m_Label": "b"})");
  // Reading m_Other loads b.json to its end, hook included, before a's own hook runs.
  const auto a = assets.Load<Tracked>("a");
  (void)assets.Load<Tracked>("a");  // from the cache: no second hook
  EXPECT_THAT(g_hooks, ::testing::ElementsAre("enabled b", "enabled a"));
}

TEST_F(DataAssetLifecycleTest, AnAssetMadeInCodeIsEnabledWhenRegistered) {
  const auto made = std::make_shared<Tracked>();
  assets.Register("sounds/made", made);
  assets.Register("sounds/made", made);  // again: harmless
  EXPECT_THAT(g_hooks, ::testing::ElementsAre("enabled made in code"));
  EXPECT_EQ(made->Name(), "made");
  EXPECT_EQ(made->AssetPath(), "sounds/made");
  EXPECT_EQ(assets.Load<Tracked>("sounds/made"), made);
  // The path is taken: the same object may register there again, a different one may not.
  EXPECT_THROW(assets.Register("sounds/made", std::make_shared<Tracked>()), ArgumentError);
  EXPECT_THROW(assets.Register("other", nullptr), ArgumentNullError);
  EXPECT_THROW(assets.Register("../up", std::make_shared<Tracked>()), ArgumentError);
}

TEST_F(DataAssetLifecycleTest, ADestroyedAssetTestsFalseAndTheCacheForgetsIt) {
  Write("a.json", R"({"m_Label": "a"})");
  const auto a = assets.Load<Tracked>("a");
  const Ref<Tracked> handle(a);
  a->m_Throws = true;  // a failing hook is logged; the destroy goes on
  assets.Destroy(a);
  // The second call does nothing: the journal and the error log each gain only one entry from the
  // two.
  assets.Destroy(a);
  EXPECT_THAT(g_hooks, ::testing::ElementsAre("enabled a", "destroyed a"));
  EXPECT_THAT(log->Texts(LogLevel::Error), ::testing::ElementsAre(::testing::HasSubstr("Tracked.OnDestroyed: destroy hook failed")));
  EXPECT_FALSE(handle);
  EXPECT_TRUE(a->IsDestroyed());
  EXPECT_FALSE(assets.IsLoaded("a"));
  // `a` still holds the old object's memory, so a different pointer here means a new object was
  // built.
  const auto again = assets.Load<Tracked>("a");
  EXPECT_NE(again, a);
  EXPECT_FALSE(again->IsDestroyed());
  EXPECT_THROW(assets.Register("b", a), ArgumentError);  // a destroyed asset cannot come back
  assets.Destroy(nullptr);
}

}  // namespace
}  // namespace engine
