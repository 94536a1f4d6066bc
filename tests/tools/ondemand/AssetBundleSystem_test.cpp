// The asset bundle façade against our storage server: batches, handles, their events and counts,
// and the registry's deferred removal.
#include "content/assets/AssetBundleSystem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/bundles/BundleAssets.h"
#include "engine/scene/SceneLoader.h"
#include "tests/tools/ondemand/OnDemandTestSupport.h"

namespace vemlo {
namespace {

using ::testing::ElementsAre;
using testing::OnDemandRoadTest;
using tools::OnDemandSampleRecord;

// Puts a façade on an entity of a fresh world, drives it frame by frame and compares states, event
// order and reference counts at each stage. The static calls, CreateLoader and
// AssetHolder::Create, depend on that façade being alive, so the static state is reset on both
// sides of a test. Tests that need real content call StartReady first; those about registration
// and batch states run with no catalog. Watch turns events into journal lines, which lets a test
// compare the order of batch and handle events in one list.
class AssetBundleSystemThreads : public OnDemandRoadTest {
 protected:
  AssetBundleSystemThreads() {
    AssetBundleSystem::ResetForTests();
    facade = world.CreateEntity("Content")->Add<AssetBundleSystem>();
  }
  ~AssetBundleSystemThreads() override { AssetBundleSystem::ResetForTests(); }

  // A fatal assertion here leaves only this function; the calling test goes on with the failure
  // recorded. The empty check keeps the message from indexing a report that does not exist.
  void StartReady() {
    BuildAndServe();
    Start();
    ASSERT_TRUE(UntilReady()) << (reports.empty() ? "" : reports[0]);
  }
  // Journals the batch's and its handles' events.
  void Watch(AssetLoader& loader) {
    // The entry carries the finished count at the time of the event, so "update 2" means that both
    // handles of a batch of two had ended by then.
    loader.OnUpdate([this](IAssetLoader& l) { journal.push_back("update " + std::to_string(l.GetFinished())); });
    loader.OnFinished([this](IAssetLoader& l) { journal.push_back(std::string("finished ") + (l.IsError() ? "error" : "ok")); });
  }
  void Watch(IAssetHolder& holder) {
    holder.OnStarted([this](IAssetHolder& h) { journal.push_back("started " + h.GetAssetName()); });
    holder.OnFinished([this](IAssetHolder& h) { journal.push_back("done " + h.GetAssetName() + (h.IsError() ? " error" : " ready")); });
  }
  // Returns false once 20 seconds have passed, so callers assert on the result before they look at
  // the batch.
  bool UntilDone(const std::shared_ptr<AssetLoader>& loader) {
    return FramesUntil([&] { return loader->IsDone(); }, std::chrono::seconds(20));
  }

  engine::Ref<AssetBundleSystem> facade;
  std::vector<std::string> journal;
};

TEST_F(AssetBundleSystemThreads, ABatchOfTwoWithOneMissingEndsDoneInErrorAndReleasesBothInEventOrder) {
  StartReady();
  auto loader = AssetBundleSystem::CreateLoader();
  Watch(*loader);
  // Handles made first, so their started events are seen: the batch takes the registered ones.
  auto hero = facade->LoadAsset("hero");
  Watch(*hero);
  auto missing = facade->LoadAsset("no-such-asset");
  Watch(*missing);
  // Asking the batch for a registered name gives the same handle and not a second one. That is why
  // the listeners attached above also see this load.
  EXPECT_EQ(loader->LoadAsset("hero"), hero);
  EXPECT_EQ(loader->LoadAsset("no-such-asset"), missing);
  EXPECT_EQ(hero->GetReferenceCount(), 3) << "the creator's, the batch's and the running routine's";
  EXPECT_EQ(loader->GetTotal(), 2);
  ASSERT_TRUE(UntilDone(loader));

  EXPECT_TRUE(loader->IsError());
  EXPECT_FALSE(loader->IsSuccessful());
  EXPECT_EQ(loader->GetFinished(), 2);
  // The finished count stays at 2 while the total falls to 0. Progress of an ended batch is
  // therefore 1 by its state and cannot be worked out as 2 / 0.
  EXPECT_EQ(loader->GetTotal(), 0);
  EXPECT_FLOAT_EQ(loader->GetProgress(), 1.0f);
  // Of the three references counted above, the batch and the routine each gave one back: 3 - 2 =
  // 1.
  EXPECT_EQ(hero->GetReferenceCount(), 1) << "only the creator's reference is left";
  EXPECT_EQ(missing->GetReferenceCount(), 1);
  EXPECT_TRUE(hero->IsReady());
  ASSERT_TRUE(hero->GetAsset<OnDemandSampleRecord>());
  EXPECT_EQ(hero->GetAsset<OnDemandSampleRecord>()->m_Title, "Hero");
  EXPECT_FALSE(hero->GetAsset<engine::BundleTexture>()) << "not of the type asked for";
  EXPECT_TRUE(missing->IsError());
  EXPECT_FALSE(missing->IsReady());
  EXPECT_FALSE(missing->GetAsset<engine::Object>());
  EXPECT_TRUE(facade->m_AssetLoaders.empty()) << "dropped in the step it finished";

  // The handles start when asked for; the batch's update of each step comes after the handles'
  // ends of that frame, and its finished event last.
  ASSERT_GE(journal.size(), 5u);
  // Only the two ends of the journal have fixed positions. Between them the number of updates and
  // the order of the two "done" entries depend on timing, so those are compared by position below.
  EXPECT_EQ(journal[0], "started hero");
  EXPECT_EQ(journal[1], "started no-such-asset");
  EXPECT_EQ(journal.back(), "finished error");
  EXPECT_EQ(journal[journal.size() - 2], "update 2");
  // An entry that is missing gets the position journal.size(), which lies behind "update 2", so
  // the comparisons below fail for an event that was not raised.
  const auto at = [&](const std::string& e) { return std::find(journal.begin(), journal.end(), e) - journal.begin(); };
  EXPECT_LT(at("done hero ready"), at("update 2"));
  EXPECT_LT(at("done no-such-asset error"), at("update 2"));

  // Dropping the last reference destroys the handle and returns null. The registry lets go of it
  // only in the frame that follows.
  EXPECT_EQ(hero->Release(), nullptr);
  EXPECT_EQ(missing->Release(), nullptr);
  EXPECT_FALSE(hero->GetAsset<engine::Object>()) << "destroying disposes the asset holder";
  Pass();
  EXPECT_TRUE(facade->AssetHolders.empty());
  EXPECT_TRUE(UntilUnloaded());
}

TEST_F(AssetBundleSystemThreads, AnEmptyBatchLoadsOnItsFirstFrameAndIsDoneOnTheNext) {
  auto loader = AssetBundleSystem::CreateLoader();
  int updates = 0;
  int finished = 0;
  // OnUpdate hands the batch back, which allows both listeners to be chained in one statement.
  loader->OnUpdate([&](IAssetLoader&) { ++updates; }).OnFinished([&](IAssetLoader&) { ++finished; });
  EXPECT_EQ(loader->State(), AssetLoader::E_STATE::STANDBY);
  EXPECT_FLOAT_EQ(loader->GetProgress(), 0.0f);
  // This frame only moves the batch from STANDBY to LOADING. The next one finds nothing left to
  // wait for, raises one update and then finishes.
  Pass();
  EXPECT_EQ(loader->State(), AssetLoader::E_STATE::LOADING);
  EXPECT_FLOAT_EQ(loader->GetProgress(), 0.0f) << "nothing to share out while loading, not a division by zero";
  EXPECT_EQ(updates, 0);
  Pass();
  EXPECT_TRUE(loader->IsDone());
  // With no handle there is no handle in error, so an empty batch ends as a success.
  EXPECT_TRUE(loader->IsSuccessful());
  EXPECT_FLOAT_EQ(loader->GetProgress(), 1.0f);
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(facade->m_AssetLoaders.empty());
}

TEST_F(AssetBundleSystemThreads, LoadAssetBeforeTheCatalogRegistersAHandleWithoutLoadingIt) {
  auto handle = facade->LoadAsset("hero");
  int started = 0;
  handle->OnStarted([&](IAssetHolder&) { ++started; });
  // The manager was not started, so no catalog arrives in these frames and the handle stays
  // neither ready nor in error.
  for (int i = 0; i < 5; ++i) Pass();
  EXPECT_EQ(started, 0);
  EXPECT_FALSE(handle->IsReady());
  EXPECT_FALSE(handle->IsError());
  EXPECT_EQ(handle->GetReferenceCount(), 1);
  EXPECT_EQ(facade->AssetHolders.at("hero"), handle);
  EXPECT_EQ(facade->LoadAsset("hero"), handle) << "the registered handle, with no reference added";
  EXPECT_EQ(handle->GetReferenceCount(), 1);
}

TEST_F(AssetBundleSystemThreads, AReleasedHandleIsUnregisteredAtTheNextStepAndNeverHandedOutAgain) {
  auto first = AssetHolder::Create("hero");
  EXPECT_EQ(AssetHolder::Create("hero"), first) << "a live handle is handed back";
  EXPECT_EQ(first->GetReferenceCount(), 1) << "without a reference of its own";
  EXPECT_EQ(first->Release(), nullptr);
  EXPECT_TRUE(first->IsDestroyed());

  // Before the step removes it: the destroyed handle counts as absent.
  auto second = AssetHolder::Create("hero");
  EXPECT_NE(second, first);
  EXPECT_EQ(second->GetReferenceCount(), 1);
  // The removal left over from the first handle runs here. The name "hero" now maps to the second
  // handle, so the entry has to stay.
  Pass();
  ASSERT_TRUE(facade->AssetHolders.contains("hero")) << "the step removes a name only while it maps to the destroyed handle";
  EXPECT_EQ(facade->AssetHolders.at("hero"), second);

  EXPECT_EQ(second->Release(), nullptr);
  Pass();
  EXPECT_FALSE(facade->AssetHolders.contains("hero"));
  auto third = AssetHolder::Create("hero");
  EXPECT_NE(third, second);
  EXPECT_EQ(third->GetReferenceCount(), 1);
}

TEST_F(AssetBundleSystemThreads, AHandleLoadedByTwoBatchesIsLoadedAgainAndKeepsOneBundleRetain) {
  StartReady();
  auto one = AssetBundleSystem::CreateLoader();
  auto two = AssetBundleSystem::CreateLoader();
  auto a = one->LoadAsset("hero");
  // The first request created the handle with the creator's reference; this one adds only what its
  // own batch and routine need.
  auto b = two->LoadAsset("hero");
  EXPECT_EQ(a, b);
  int started = 0;
  a->OnStarted([&](IAssetHolder&) { ++started; });
  ASSERT_TRUE(FramesUntil([&] { return one->IsDone() && two->IsDone(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(one->IsSuccessful() && two->IsSuccessful());
  // A batch ends when its handle is ready, which the other batch's load may make it first.
  ASSERT_TRUE(FramesUntil([&] { return a->GetReferenceCount() == 1; })) << "only the creator's reference once both routines ended";
  ASSERT_TRUE(a->GetAsset<OnDemandSampleRecord>());
  // The replaced asset holder gave its retain back (posted to the main thread).
  ASSERT_TRUE(FramesUntil([&] { return manager->FindHolder("hero") && manager->FindHolder("hero")->ReferenceCounter() == 1; }));
  // One release is enough although two batches asked for the asset, because only the creator's
  // single reference is left.
  a->Release();
  EXPECT_TRUE(UntilUnloaded());
}

TEST_F(AssetBundleSystemThreads, WithoutAFacadeHandlesAndBatchesAreAClearError) {
  // DestroyNow takes effect at once, so the calls below already find no façade without a frame in
  // between.
  facade->GetWorld().DestroyNow(facade);
  EXPECT_THROW((void)AssetBundleSystem::CreateLoader(), engine::InvalidOperationError);
  EXPECT_THROW((void)AssetHolder::Create("hero"), engine::InvalidOperationError);
}

TEST_F(AssetBundleSystemThreads, TheFacadeSurvivesASceneReplacement) {
  auto& scenes = world.Service<engine::SceneLoader>();
  scenes.Register("scenes/next", [](engine::World& w) { w.CreateEntity("Next"); });
  Pass();  // the façade's first frame marks its root
  // A plain entity as the counterpart: it must die with the old scene, which shows that the
  // replacement really took place while the façade lived on.
  const auto other = world.CreateEntity("Old");
  auto load = scenes.StartLoad("scenes/next");
  ASSERT_TRUE(FramesUntil([&] { return load->IsDone(); }));
  EXPECT_FALSE(other);
  EXPECT_TRUE(facade);
  EXPECT_EQ(AssetBundleSystem::GetInstance(), facade);
}

}  // namespace
}  // namespace vemlo
