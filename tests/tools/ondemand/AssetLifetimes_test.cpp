// How long loaded content lives, through the façade as a user holds it: bundles whose records
// weakly refer to each other, a façade that goes mid-load, assignments while a request is in
// flight, records held after their bundle unloaded, the deserialised cache, and releases with no
// dispatcher left. Our storage server, trees from the builder, the real frame loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "content/assets/AssetBundleSystem.h"
#include "engine/assets/DataAssets.h"
#include "engine/bundles/BundleAssets.h"
#include "tests/tools/ondemand/OnDemandTestSupport.h"

namespace vemlo {
namespace {

using testing::Guid;
using testing::RecordWith;
using testing::WeakTo;
using tools::OnDemandSampleRecord;

// Follows loaded content from its request to the last release and checks both that it stays while
// someone uses it and that it leaves soon after. Tests that go through the façade load a batch,
// release the handles and then run frames until no bundle holder is left. The others call weak
// references, a look setup or the manager directly, to meet a load in the middle of an assignment,
// a Dispose or a vanished dispatcher. A weak reference asks for its asset in AfterLoad and
// receives it in a later frame, so those tests first wait until no request is pending.
const std::string kPalette = "aa000000000000000000000000000003";
const std::string kStory = "aa000000000000000000000000000006";

class AssetLifetimeThreads : public testing::FacadeRoadTest {
 protected:
  std::string Title(const std::shared_ptr<IAssetHolder>& handle) {
    const auto record = handle->GetAsset<OnDemandSampleRecord>();
    return record ? record->m_Title : "";
  }
  // Returns an empty string when the object gives no record, so a lost reference shows up as a
  // wrong title and not as a crash.
  static std::string TitleOf(const engine::Ref<engine::Object>& object) {
    const auto record = object.As<OnDemandSampleRecord>();
    return record ? record->m_Title : "";
  }

};

// The table's numbers are the GUIDs: r1 is 3, r2 is 4 and r3 is 5. r1's icon names 4, r2's names 5
// and r3's names 3 again, which closes the ring.
TEST_F(AssetLifetimeThreads, AMutualPairAndARingOfThreeUnloadWithinAFrameBoundOnceReleased) {
  // c ↔ d; r1 → r2 → r3 → r1, each reference in the other bundle's record.
  Ready(testing::MakeSource(folder, testing::OneAssetBundles({{"c", 1}, {"d", 2}, {"r1", 3}, {"r2", 4}, {"r3", 5}}),
                            {{"c.json", RecordWith("C", ", \"m_Icon\": " + WeakTo(Guid(2)))},
                             {"d.json", RecordWith("D", ", \"m_Icon\": " + WeakTo(Guid(1)))},
                             {"r1.json", RecordWith("R1", ", \"m_Icon\": " + WeakTo(Guid(4)))},
                             {"r2.json", RecordWith("R2", ", \"m_Icon\": " + WeakTo(Guid(5)))},
                             {"r3.json", RecordWith("R3", ", \"m_Icon\": " + WeakTo(Guid(3)))}}));
  std::vector<std::weak_ptr<OnDemandResourceHolder>> holders;
  {
    auto loader = AssetBundleSystem::CreateLoader();
    auto pair = loader->LoadAsset("c");
    auto ring = loader->LoadAsset("r1");
    ASSERT_TRUE(FramesUntil([&] { return loader->IsDone(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(pair->IsReady() && ring->IsReady());
    // The references went round: each record's reference reached the next and back.
    const auto c = pair->GetAsset<OnDemandSampleRecord>();
    // The pointers taken on this walk are strong and live until the inner block ends, so the
    // unload is counted only after that block.
    const auto d = c->m_Icon->OBJECT().As<OnDemandSampleRecord>();
    ASSERT_TRUE(d);
    EXPECT_EQ(TitleOf(d->m_Icon->OBJECT()), "C");
    const auto r2 = ring->GetAsset<OnDemandSampleRecord>()->m_Icon->OBJECT().As<OnDemandSampleRecord>();
    ASSERT_TRUE(r2);
    const auto r3 = r2->m_Icon->OBJECT().As<OnDemandSampleRecord>();
    ASSERT_TRUE(r3);
    EXPECT_EQ(TitleOf(r3->m_Icon->OBJECT()), "R1");
    // Only c and r1 were asked for; d, r2 and r3 came in through the references.
    EXPECT_EQ(manager->HolderCount(), 5u);
    for (const auto* name : {"c", "d", "r1", "r2", "r3"}) holders.push_back(manager->FindHolder(name));

    // Once the handles are gone, only the bundles' own records still refer to one another. Waiting
    // for each retain count to reach zero by itself would never end, so the cycle has to be
    // recognised as having no outside user.
    EXPECT_EQ(pair->Release(), nullptr);
    EXPECT_EQ(ring->Release(), nullptr);
  }
  EXPECT_TRUE(WithinFrames(20, [&] { return manager->HolderCount() == 0; })) << manager->HolderCount() << " still loaded";

  // Nothing of the road outlives the manager.
  manager->Dispose();
  // The fixture's pointer and the static instance both have to go before the expiry check, since
  // either one would keep the manager alive.
  manager.reset();
  OndemandResourceManager::ResetForTests();
  Pass();  // the façade's step lets go of the destroyed handles
  for (std::size_t i = 0; i < holders.size(); ++i) EXPECT_TRUE(holders[i].expired()) << "holder " << i << " was never freed";
  ExpectNoLeaks();
}

TEST_F(AssetLifetimeThreads, APairStaysWhileAUserHoldsEitherSide) {
  Ready(testing::MakeSource(folder, testing::OneAssetBundles({{"c", 1}, {"d", 2}}),
                            {{"c.json", RecordWith("C", ", \"m_Icon\": " + WeakTo(Guid(2)))},
                             {"d.json", RecordWith("D", ", \"m_Icon\": " + WeakTo(Guid(1)))}}));
  auto loader = AssetBundleSystem::CreateLoader();
  auto c = loader->LoadAsset("c");
  auto d = loader->LoadAsset("d");
  ASSERT_TRUE(FramesUntil([&] { return loader->IsDone(); }, std::chrono::seconds(20)));
  EXPECT_EQ(c->Release(), nullptr);
  // Runs as many frames as the unload below is allowed, so a count of 2 afterwards means that the
  // pair is kept and not that its unload is still to come.
  for (int i = 0; i < 20; ++i) Pass();
  EXPECT_EQ(manager->HolderCount(), 2u) << "d is held, and its record's reference keeps c";
  EXPECT_EQ(TitleOf(d->GetAsset<OnDemandSampleRecord>()->m_Icon->OBJECT()), "C");
  EXPECT_EQ(d->Release(), nullptr);
  EXPECT_TRUE(WithinFrames(20, [&] { return manager->HolderCount() == 0; }));
}

TEST_F(AssetLifetimeThreads, AFacadeDestroyedMidLoadFailsItsHandlesAndEndsItsBatches) {
  Ready();
  auto loader = AssetBundleSystem::CreateLoader();
  auto hero = loader->LoadAsset("hero");
  int finished = 0;
  int batch_finished = 0;
  hero->OnFinished([&](IAssetHolder&) { ++finished; });
  loader->OnFinished([&](IAssetLoader&) { ++batch_finished; });
  // Two frames start the load without finishing it, which the assertion below makes sure of.
  Pass();
  Pass();
  ASSERT_FALSE(hero->IsReady() || hero->IsError()) << "still loading";

  // The handle is failed and the batch ended inside this call; the checks that follow run no frame
  // first.
  world.DestroyNow(facade);
  EXPECT_TRUE(hero->IsError());
  EXPECT_FALSE(hero->IsReady());
  EXPECT_EQ(finished, 1) << "the finished event is raised";
  EXPECT_EQ(hero->GetReferenceCount(), 1) << "the routine's and the batch's references were given back";
  EXPECT_TRUE(loader->IsDone());
  EXPECT_TRUE(loader->IsError());
  EXPECT_EQ(batch_finished, 1);
  // A handle that failed counts as finished, so the batch can end at 1 of 1 and still be in error.
  EXPECT_EQ(loader->GetFinished(), 1);

  // The load still running on the road ends later and gives its asset back.
  ASSERT_TRUE(FramesUntil([&] { return !manager->IsLoadingAnyAssetByGUID() && manager->TaskGroup()->RunningNum() == 0; },
                          std::chrono::seconds(20)));
  // The result that arrived late was not put into the handle that had already failed.
  EXPECT_FALSE(hero->GetAsset<engine::Object>());
  EXPECT_EQ(hero->Release(), nullptr);
  EXPECT_TRUE(UntilUnloaded()) << manager->HolderCount() << " bundles still loaded";
  EXPECT_EQ(finished, 1);
}

TEST_F(AssetLifetimeThreads, AnAssignmentWhileARequestRunsDropsTheEarlierLoad) {
  Ready();
  WeakReferenceObjectAsset<> icon;
  icon.m_AssetGUID = kPalette;
  icon.AfterLoad();
  WeakReferencePathAsset story;
  story.m_AssetGUID = kStory;
  story.AfterLoad();
  // No frame has run since the two requests, so both are certain to be in flight when the
  // assignments below replace the references.
  ASSERT_TRUE(manager->IsLoadingAssetByGUID(kPalette) && manager->IsLoadingAssetByGUID(kStory));

  icon = WeakReferenceObjectAsset<>();  // names nothing now
  story = WeakReferencePathAsset();
  ASSERT_TRUE(FramesUntil([&] { return !manager->IsLoadingAnyAssetByGUID(); }, std::chrono::seconds(20)));
  // A few more frames for results that are posted to the main thread, so an asset delivered late
  // would be seen here.
  for (int i = 0; i < 3; ++i) Pass();
  EXPECT_FALSE(icon.OBJECT()) << "the earlier identifier's asset is not handed to the assigned reference";
  EXPECT_FALSE(icon.Holder());
  EXPECT_TRUE(story.PATH().empty());
  EXPECT_TRUE(UntilUnloaded()) << "the dropped load gave its bundle back";

  // An assigned reference loads what it names now.
  WeakReferenceObjectAsset<> named;
  named.m_AssetGUID = kPalette;
  // named only carries the identifier. The assignment loads nothing by itself; the AfterLoad on
  // icon does, which shows that a reference is still usable after its earlier load was dropped.
  icon = named;
  icon.AfterLoad();
  ASSERT_TRUE(FramesUntil([&] { return !manager->IsLoadingAnyAssetByGUID(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(icon.OBJECT());
  EXPECT_EQ(icon.OBJECT().As<engine::BundleTexture>()->Name(), "palette");
}

// Disposing a setup gives back what it holds and what it still waits for: a load that ends
// afterwards does not fill it.
TEST_F(AssetLifetimeThreads, ASetupDisposedWhileItsRequestRunsStaysEmptyAndGivesTheBundleBack) {
  Ready();
  const std::string night = "aa000000000000000000000000000008";
  tools::OnDemandSampleLookSetup look;
  look.m_Looks = {std::make_shared<WeakReferenceAsset<engine::Object>>()};
  look.m_Looks[0]->m_AssetGUID = night;
  look.m_Looks[0]->m_StringLabel = "night";
  // Loading the setup asks for the one reference in its list, and that request is still open when
  // the setup is disposed below.
  look.AfterLoad();
  ASSERT_TRUE(manager->IsLoadingAssetByGUID(night));

  look.Dispose();
  ASSERT_TRUE(FramesUntil([&] { return !manager->IsLoadingAnyAssetByGUID(); }, std::chrono::seconds(20)));
  for (int i = 0; i < 3; ++i) Pass();
  EXPECT_FALSE(look.Asset()) << "the load that ended after Dispose is dropped";
  EXPECT_FALSE(look.m_Holder);
  EXPECT_TRUE(UntilUnloaded()) << "the dropped load gave its bundle back";
}

TEST_F(AssetLifetimeThreads, ARecordHeldAfterItsBundleUnloadedHoldsNothingOfItsReferences) {
  Ready();
  auto loader = AssetBundleSystem::CreateLoader();
  auto handle = loader->LoadAsset("hero");
  ASSERT_TRUE(FramesUntil([&] { return loader->IsDone(); }, std::chrono::seconds(20)));
  const auto hero = handle->GetAsset<OnDemandSampleRecord>();
  ASSERT_TRUE(hero && hero->m_Icon->OBJECT() && hero->m_Look->Asset());
  // An observing reference: it does not keep the icon alive, so it can show afterwards that the
  // icon went with its bundle.
  const engine::Ref<engine::Object> icon = hero->m_Icon->OBJECT();
  EXPECT_EQ(handle->Release(), nullptr);
  EXPECT_TRUE(UntilUnloaded()) << "the host still holds hero, whose references kept " << manager->HolderCount() << " bundles";
  EXPECT_FALSE(icon);
  // The record keeps its holder objects, so they can still be asked, but the unload has disposed
  // them and they retain nothing.
  EXPECT_TRUE(hero->m_Icon->Holder()->IsDisposed());
  EXPECT_TRUE(hero->m_Look->m_Holder->IsDisposed());
}

TEST_F(AssetLifetimeThreads, SavingOnlyLeavesNoDeadItemsInTheCacheOnceTheBundlesUnloaded) {
  Ready();
  auto loader = AssetBundleSystem::CreateLoader();
  auto handle = loader->LoadAsset("hero");
  ASSERT_TRUE(FramesUntil([&] { return loader->IsDone(); }, std::chrono::seconds(20)));
  auto hero = handle->GetAsset<OnDemandSampleRecord>();
  engine::DataAssets assets(world);
  assets.RegisterType<OnDemandSampleRecord>(OnDemandSampleRecord::kTypeName);
  assets.RegisterType<tools::OnDemandSampleLookSetup>(tools::OnDemandSampleLookSetup::kTypeName);
  const auto cache = WeakReferenceDeserializedCache<engine::Object>::Get();
  // Nothing is read back in between, so no save's items are taken out of the cache: 1000 saves
  // with 2 items each make 2000.
  for (int i = 0; i < 1000; ++i) (void)assets.Save(hero);
  EXPECT_EQ(cache->Count(), 2000u) << "the icon and the look, once per save, all alive";

  hero.reset();
  EXPECT_EQ(handle->Release(), nullptr);
  ASSERT_TRUE(UntilUnloaded());
  // A live entity serves as the new item, so the sweep that comes with the enqueue has one item to
  // keep among the dead ones.
  const auto live = world.CreateEntity("live");
  // The 2000 items of the unloaded bundles are dropped and this one is added, which gives the
  // count of 1.
  cache->Enqueue("live", {engine::Ref<engine::Object>(live.Lock()), nullptr});
  EXPECT_EQ(cache->Count(), 1u) << "adding after the unload dropped every dead item";
  ASSERT_TRUE(cache->HasQueue("live"));
}

TEST_F(AssetLifetimeThreads, AReleaseWithNoDispatcherLeftRunsAtOnce) {
  Ready();
  std::shared_ptr<OnDemandAssetHolder> stats;
  // Goes straight to the manager and moves the holder out of the task, so the test owns the asset
  // holder and decides when it is disposed.
  auto task = manager->LoadAsset("stats")->then([&](std::shared_ptr<OnDemandAssetHolder> h) { stats = std::move(h); });
  ASSERT_TRUE(UntilDone(task));
  ASSERT_TRUE(stats);
  const auto bundle = manager->FindHolder(stats->BundleHolder()->OnDemandResourceName());
  // The asset holder is the bundle's only retain, so disposing it must bring the count to exactly
  // 0.
  ASSERT_EQ(bundle->ReferenceCounter(), 1);
  // A release is normally posted to the main thread through the dispatcher. With that gone,
  // Dispose has to give the retain back itself, which is why the count is read with no frame in
  // between.
  world.DestroyNow(dispatcher);
  stats->Dispose();
  EXPECT_EQ(bundle->ReferenceCounter(), 0) << "no dispatcher would ever drain a posted release";
  EXPECT_TRUE(UntilUnloaded());
}

}  // namespace
}  // namespace vemlo
