// The lifetime rule through the façade, in the ways a user bends it: a reference of a bundle's
// record re-pointed, a host's copy of a record outliving the original, loading references held
// through their typed base and saved, a retry from a finished listener while the façade goes, a
// ready handle when the façade goes mid re-load; and the catalog index the road reads: labels a
// newer catalog drops, and two catalogs indexed at once. Our storage server, trees from the
// builder, the real frame loop, LeakSanitizer where a fault was a leak.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "content/assets/AssetBundleSystem.h"
#include "content/store/KeyValueLocatorUtil.h"
#include "engine/Log.h"
#include "engine/assets/DataAssets.h"
#include "engine/bundles/BundleAssets.h"
#include "tests/tools/ondemand/OnDemandTestSupport.h"

namespace vemlo {
namespace {

using testing::Guid;
using testing::RecordWith;
using testing::WeakTo;
using tools::OnDemandSampleRecord;

// Loads small hand-made trees, keeps weak pointers to the bundle holders and checks that the
// holders go away once the last user lets go, and not earlier. Strong locals live in an inner
// scope, because the closing check disposes the manager and expects every watched holder to have
// expired. The last tests rebuild the served tree while the manager runs and then read the
// catalog's name, GUID and label lookups. Loads advance only while frames are run, so a state is
// judged after waiting for a condition or a fixed number of frames.
const std::string kPalette = "aa000000000000000000000000000003";

// An object that does not give a record yields an empty string, so a comparison with a title fails
// as an expectation and no null pointer is followed.
std::string TitleOf(const engine::Ref<engine::Object>& object) {
  const auto record = object.As<OnDemandSampleRecord>();
  return record ? record->m_Title : "";
}

class AssetLifetimeRuleThreads : public testing::FacadeRoadTest {
 protected:
  // Both conditions are needed: a request by GUID can be pending while no task runs, and a task
  // can still run when no request is pending. Gives up after 20 seconds.
  bool UntilIdle() {
    return FramesUntil([&] { return !manager->IsLoadingAnyAssetByGUID() && manager->TaskGroup()->RunningNum() == 0; },
                       std::chrono::seconds(20));
  }
  // Weak pointers, so watching does not lengthen a life. An empty pointer also counts as expired
  // later on, so the names should belong to bundles that are loaded when this is called.
  std::vector<std::weak_ptr<OnDemandResourceHolder>> Holders(const std::vector<std::string>& names) {
    std::vector<std::weak_ptr<OnDemandResourceHolder>> holders;
    for (const auto& name : names) holders.push_back(manager->FindHolder(name));
    return holders;
  }
  // Disposes the manager and checks that nothing of the road outlived it.
  void ExpectNothingOutlivesTheManager(const std::vector<std::weak_ptr<OnDemandResourceHolder>>& holders) {
    // The order matters: the manager is disposed, then the fixture's pointer and the static
    // instance are dropped, and only then is expiry checked. The fixture's manager is null
    // afterwards, so this has to be the last step of a test that uses it.
    manager->Dispose();
    manager.reset();
    OndemandResourceManager::ResetForTests();
    Pass();  // the façade's step lets go of the destroyed handles, the dispatcher drains
    for (std::size_t i = 0; i < holders.size(); ++i) EXPECT_TRUE(holders[i].expired()) << "holder " << i << " was never freed";
    ExpectNoLeaks();
  }
  // Registers both record types that the sample hero is made of, the record itself and the look
  // setup nested in it, so that a clone, a save and a load can handle the whole tree.
  engine::DataAssets Records() {
    engine::DataAssets assets(world);
    assets.RegisterType<OnDemandSampleRecord>(OnDemandSampleRecord::kTypeName);
    assets.RegisterType<tools::OnDemandSampleLookSetup>(tools::OnDemandSampleLookSetup::kTypeName);
    return assets;
  }
  // c ↔ d: each record's reference names the other's asset.
  void ReadyMutualPair() {
    // The numbers in the bundle table become the GUIDs: c is 1 and d is 2, so c's icon names
    // Guid(2) and d's icon names Guid(1).
    Ready(testing::MakeSource(folder, testing::OneAssetBundles({{"c", 1}, {"d", 2}}),
                              {{"c.json", RecordWith("C", ", \"m_Icon\": " + WeakTo(Guid(2)))},
                               {"d.json", RecordWith("D", ", \"m_Icon\": " + WeakTo(Guid(1)))}}));
  }
};

// The documented way to re-point a reference of a record that a bundle built: assign, then run its
// after-load hook. The reference stays its bundle's, so the pair still unloads once released.
class RePointedReferenceThreads : public AssetLifetimeRuleThreads, public ::testing::WithParamInterface<int> {};

TEST_P(RePointedReferenceThreads, ARePointedReferenceOfABundlesRecordStillBelongsToThatBundle) {
  // 1 assigns once; 2 assigns again before any frame has run, so the first request cannot have
  // been delivered yet.
  const int assignments = GetParam();
  ReadyMutualPair();
  std::vector<std::weak_ptr<OnDemandResourceHolder>> holders;
  {
    auto loader = AssetBundleSystem::CreateLoader();
    auto pair = loader->LoadAsset("c");
    ASSERT_TRUE(FramesUntil([&] { return loader->IsDone(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(pair->IsReady());
    auto c = pair->GetAsset<OnDemandSampleRecord>();
    WeakReferenceObjectAsset<> to_d;
    // This is the asset c's icon already named, so the title read below is "D" as before. What is
    // under test is who the new load belongs to, not where it points.
    to_d.m_AssetGUID = Guid(2);
    // Twice: the second assignment lands while the load of the first is still in flight.
    for (int i = 0; i < assignments; ++i) {
      *c->m_Icon = to_d;
      // The assignment brings the identifier; this call starts the load of it.
      c->m_Icon->AfterLoad();
    }
    ASSERT_TRUE(UntilIdle());
    EXPECT_EQ(TitleOf(c->m_Icon->OBJECT()), "D");
    // The repeated loads reuse the two bundles and add no holder.
    EXPECT_EQ(manager->HolderCount(), 2u);
    holders = Holders({"c", "d"});
    // The local pointer to the record goes before the release. to_d is still in scope, but its own
    // AfterLoad was not called, so it has loaded nothing.
    c.reset();
    EXPECT_EQ(pair->Release(), nullptr);
    // c and d refer to each other, so the pair can unload only if both references count as inner
    // ones. A load counted as an outside user would keep d, and through d's record also c.
    EXPECT_TRUE(WithinFrames(20, [&] { return manager->HolderCount() == 0; }))
        << manager->HolderCount() << " still loaded: the re-pointed reference kept its target from outside";
  }
  ExpectNothingOutlivesTheManager(holders);
}

// The test framework needs a unique name for each value. Everything except 1 is named
// "AgainWhileLoading", so a third value would need a name of its own.
INSTANTIATE_TEST_SUITE_P(Assignments, RePointedReferenceThreads, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? std::string("Once") : std::string("AgainWhileLoading"); });

TEST_F(AssetLifetimeRuleThreads, AHostsCopyOfARecordKeepsTheAssetOfTheRecordsOwnBundle) {
  // One bundle: a's reference names b, an asset of a's own bundle.
  const std::string layout = R"({"key": "k", "bundles": [{"name": "x", "assets": [)"
                             R"({"name": "a", "file": "a.json", "guid": ")" + Guid(1) + R"("},)"
                             R"({"name": "b", "file": "b.json", "guid": ")" + Guid(2) + R"("}]}]})";
  // The layout is written by hand because both assets have to sit in one bundle, x; the
  // one-asset-per-bundle helper would put a and b into separate ones.
  Ready(testing::MakeSource(folder, layout, {{"a.json", RecordWith("A", ", \"m_Icon\": " + WeakTo(Guid(2)))}, {"b.json", RecordWith("B")}}));
  std::vector<std::weak_ptr<OnDemandResourceHolder>> holders;
  {
    auto loader = AssetBundleSystem::CreateLoader();
    auto handle = loader->LoadAsset("a");
    ASSERT_TRUE(FramesUntil([&] { return loader->IsDone(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(handle->IsReady());
    auto a = handle->GetAsset<OnDemandSampleRecord>();
    ASSERT_EQ(TitleOf(a->m_Icon->OBJECT()), "B");
    // A single holder is watched, since a and b share the bundle.
    holders = Holders({"x"});

    auto assets = Records();
    auto copy = assets.Clone(a);
    EXPECT_FALSE(manager->IsLoadingAnyAssetByGUID()) << "the copy took the asset from the cache";
    ASSERT_EQ(TitleOf(copy->m_Icon->OBJECT()), "B");

    // The original record and the handle both go, which leaves the copy as the only thing that can
    // keep the bundle.
    a.reset();
    EXPECT_EQ(handle->Release(), nullptr);
    // The same number of frames in which other tests expect an unload to be complete, so a bundle
    // still present afterwards is really being kept and not merely late.
    for (int i = 0; i < 20; ++i) Pass();
    EXPECT_EQ(manager->HolderCount(), 1u) << "the copy retains the bundle that keeps its asset";
    EXPECT_EQ(TitleOf(copy->m_Icon->OBJECT()), "B") << "the copy's asset outlived the original";

    // Nothing else retains the bundle, so dropping the copy has to bring the holder count from 1
    // to 0.
    copy.reset();
    EXPECT_TRUE(WithinFrames(20, [&] { return manager->HolderCount() == 0; })) << "the copy gave the bundle back";
  }
  ExpectNothingOutlivesTheManager(holders);
}

TEST_F(AssetLifetimeRuleThreads, LoadingReferencesHeldThroughTheTypedBaseSaveCloneAndReadBack) {
  Ready();
  auto loader = AssetBundleSystem::CreateLoader();
  auto handle = loader->LoadAsset("hero");
  ASSERT_TRUE(FramesUntil([&] { return loader->IsDone(); }, std::chrono::seconds(20)));
  auto hero = handle->GetAsset<OnDemandSampleRecord>();
  // The records it shares are saved as their bundle paths, which a copy here cannot load.
  hero->m_Other = nullptr;
  hero->m_Stats = nullptr;
  // The setup's list is declared over WeakReferenceAsset<engine::Object>; both loading forms fit it.
  auto loading = std::make_shared<WeakReferenceObjectAsset<>>();
  // Both new references name the same asset. They differ in type and label, which is what the
  // checks after each round trip look at.
  loading->m_AssetGUID = kPalette;
  loading->m_StringLabel = "loading";
  auto entity = std::make_shared<WeakReferenceEntityAsset>();
  entity->m_AssetGUID = kPalette;
  entity->m_StringLabel = "entity";
  // The setup already lists two references, so these two land at index 2 and 3 and the list grows
  // to 4.
  hero->m_Look->m_Looks.push_back(loading);
  hero->m_Look->m_Looks.push_back(entity);

  auto assets = Records();
  // Each entry has to be written with its actual type and not with the list's declared base, or
  // the reader could not rebuild the loading forms.
  const auto saved = assets.Save(hero);
  const auto& looks = saved.at("m_Look").at("m_Looks");
  // Fatal, because the lines below index entries 2 and 3, which must exist.
  ASSERT_EQ(looks.size(), 4u);
  // A missing "$type" reads as an empty string here, so it shows up as a failed comparison and not
  // as an exception.
  EXPECT_EQ(looks[2].value("$type", ""), "WeakReferenceObjectAsset");
  EXPECT_EQ(looks[3].value("$type", ""), "WeakReferenceEntityAsset");

  // Runs once on the clone and once on the record read from the file; the trace text tells which
  // of them failed. A fatal assertion inside leaves only the lambda.
  const auto expectLoadingForms = [](const std::shared_ptr<OnDemandSampleRecord>& record, const char* how) {
    SCOPED_TRACE(how);
    ASSERT_TRUE(record && record->m_Look);
    ASSERT_EQ(record->m_Look->m_Looks.size(), 4u);
    EXPECT_FALSE(std::dynamic_pointer_cast<WeakReferenceObjectAsset<>>(record->m_Look->m_Looks[1])) << "the plain form stays plain";
    const auto object = std::dynamic_pointer_cast<WeakReferenceObjectAsset<>>(record->m_Look->m_Looks[2]);
    ASSERT_TRUE(object);
    // The entry must be the object form and not the entity form, so two written types that were
    // mixed up on the way are noticed.
    EXPECT_FALSE(std::dynamic_pointer_cast<WeakReferenceEntityAsset>(object));
    EXPECT_TRUE(object->m_bCalledDeserialize);
    EXPECT_EQ(object->m_StringLabel, "loading");
    const auto entity = std::dynamic_pointer_cast<WeakReferenceEntityAsset>(record->m_Look->m_Looks[3]);
    ASSERT_TRUE(entity);
    EXPECT_EQ(entity->AssetGUID(), kPalette);
  };
  std::shared_ptr<OnDemandSampleRecord> copy;
  ASSERT_NO_THROW(copy = assets.Clone(hero));
  expectLoadingForms(copy, "cloned");
  // The folder is made before it becomes the content root, so the save and the load below resolve
  // "hero" to the same place.
  std::filesystem::create_directories(folder.File("saved"));
  assets.SetContentRoot(folder.File("saved"));
  assets.SaveToFile("hero", hero);
  std::shared_ptr<OnDemandSampleRecord> back;
  ASSERT_NO_THROW(back = assets.Load<OnDemandSampleRecord>("hero"));
  expectLoadingForms(back, "read back from its file");

  // Reading back started loads for the references, so their results are looked at only after those
  // requests have ended.
  ASSERT_TRUE(UntilIdle());
  EXPECT_TRUE(back->m_Look->m_Looks[2] && std::static_pointer_cast<WeakReferenceObjectAsset<>>(back->m_Look->m_Looks[2])->OBJECT())
      << "the read-back loading reference loaded its asset";
  // The references in the copies retain bundles of their own, so the copies have to go before the
  // handle's release can lead to an unload.
  copy.reset();
  back.reset();
  hero.reset();
  assets.Clear();
  EXPECT_EQ(handle->Release(), nullptr);
  EXPECT_TRUE(UntilUnloaded()) << manager->HolderCount() << " bundles still loaded";
}

TEST_F(AssetLifetimeRuleThreads, ARetryFromAFinishedListenerWhileTheFacadeGoesIsRefused) {
  Ready();
  const auto log = engine::Log::Capture();
  std::vector<std::weak_ptr<OnDemandResourceHolder>> holders;
  {
    auto loader = AssetBundleSystem::CreateLoader();
    auto hero = loader->LoadAsset("hero");
    int finished = 0;
    int refused = 0;
    std::shared_ptr<IAssetHolder> retried;
    hero->OnFinished([&](IAssetHolder&) {
      ++finished;
      try {
        // Asks again from within the event, at a moment when the façade is already on its way out.
        // The exception is caught here, so it does not travel back into the code that raises the
        // event.
        retried = AssetBundleSystem::CreateLoader()->LoadAsset("stats");
      } catch (const engine::InvalidOperationError&) {
        ++refused;
      }
    });
    // Two frames let the batch and the handle's routine get under way; the assertion below
    // confirms that the load has not ended in them.
    Pass();
    Pass();
    ASSERT_FALSE(hero->IsReady() || hero->IsError()) << "still loading";

    // The teardown raises the finished event before this call returns, so the counters are checked
    // without running another frame.
    world.DestroyNow(facade);
    EXPECT_EQ(refused, 1) << "the façade was going: the retry is refused";
    EXPECT_FALSE(retried);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(hero->IsError());
    EXPECT_EQ(hero->GetReferenceCount(), 1) << "the routine's and the batch's references were given back";
    EXPECT_TRUE(loader->IsDone() && loader->IsError());

    // Losing the façade fails the handle but does not stop the load on the manager's side. That
    // load has to end before its bundles can be counted.
    ASSERT_TRUE(UntilIdle());
    holders = Holders({"hero", "common", "base", "looks"});
    EXPECT_EQ(hero->Release(), nullptr);
    EXPECT_TRUE(UntilUnloaded()) << manager->HolderCount() << " bundles still loaded";
    // Still 1: the late end of the load and the release did not raise the finished event a second
    // time.
    EXPECT_EQ(finished, 1);
  }
  ExpectNothingOutlivesTheManager(holders);
}

TEST_F(AssetLifetimeRuleThreads, AReadyHandleKeepsItsAssetWhenTheFacadeGoesDuringARepeatLoad) {
  Ready();
  std::vector<std::weak_ptr<OnDemandResourceHolder>> holders;
  {
    auto first = AssetBundleSystem::CreateLoader();
    auto stats = first->LoadAsset("stats");
    ASSERT_TRUE(FramesUntil([&] { return first->IsDone(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(stats->IsReady());
    // Ref only observes the object and tests false once it is gone. It can show that the bundle
    // stays loaded without being the reason for it.
    const engine::Ref<engine::Object> asset(stats->GetAsset<engine::Object>());
    ASSERT_TRUE(asset);
    holders = Holders({"common"});

    auto again = AssetBundleSystem::CreateLoader();
    ASSERT_EQ(again->LoadAsset("stats"), stats) << "the registered handle, loaded again";
    // One frame gets the second load going, so the façade goes in the middle of it.
    Pass();
    world.DestroyNow(facade);
    // The batch that was cut off ends in error even though its handle still has the asset of the
    // first load.
    EXPECT_TRUE(again->IsDone() && again->IsError());
    EXPECT_EQ(stats->GetAsset<engine::Object>(), asset.Lock()) << "a handle that was ready keeps its asset until released";
    ASSERT_TRUE(UntilIdle());
    // Leaves room for a wrong unload to happen, so the two checks below do not pass merely because
    // they came too early.
    for (int i = 0; i < 10; ++i) Pass();
    EXPECT_TRUE(asset) << "its bundle stays loaded";
    EXPECT_EQ(manager->HolderCount(), 1u);

    // The asset outlived the façade through this reference alone; with it gone, the bundle unloads
    // and the observing Ref turns empty.
    EXPECT_EQ(stats->Release(), nullptr);
    EXPECT_TRUE(UntilUnloaded());
    EXPECT_FALSE(asset);
  }
  ExpectNothingOutlivesTheManager(holders);
}

// A catalog of two bundles with labels, and a newer one that drops a bundle and a label.
std::string LabelledLayout(bool newer) {
  // The older layout labels x with "kept" and "dropped" and y with "dropped", so "dropped" covers
  // x and y. The newer one keeps x with "kept" alone, which leaves "dropped" naming nothing.
  const std::string keep = R"({"name": "x", "labels": )" + std::string(newer ? R"(["kept"])" : R"(["kept", "dropped"])") +
                           R"(, "assets": [{"name": "x", "file": "x.json", "guid": ")" + Guid(1) + R"("}]})";
  // The leading comma belongs to this part, so the array stays valid JSON when the bundle y is
  // left out.
  const std::string gone = R"(, {"name": "y", "labels": ["dropped"], "assets": [{"name": "y", "file": "y.json", "guid": ")" + Guid(2) + R"("}]})";
  return R"({"key": "k", "bundles": [)" + keep + (newer ? "" : gone) + "]}";
}

TEST_F(AssetLifetimeRuleThreads, ALabelANewerCatalogDropsIsRetired) {
  const std::map<std::string, std::string> files = {{"x.json", RecordWith("X")}, {"y.json", RecordWith("Y")}};
  Ready(testing::MakeSource(folder, LabelledLayout(false), files, "v1"));
  ASSERT_TRUE(manager->Catalog()->GetLabeledAsset("dropped"));
  EXPECT_THAT(manager->Catalog()->GetLabeledAsset("dropped")->m_OnDemandResourceNames, ::testing::ElementsAre("x", "y"));
  const auto first = manager->CatalogHash();

  // The server publishes the newer catalog; a cache clearing makes the manager look again.
  tree = tools::OnDemandTreeBuilder::Build(testing::MakeSource(folder, LabelledLayout(true), files, "v2"), folder.File("tree"));
  manager->ClearCache();
  // The new hash alone is not enough: the manager must also be ready and have no task running
  // before its catalog is read.
  ASSERT_TRUE(FramesUntil([&] { return manager->CatalogHash() == tree.catalogHash && manager->IsReady() && manager->TaskGroup()->RunningNum() == 0; },
                          std::chrono::seconds(20)));
  // Guards the wait above: with two equal hashes it would have been satisfied by the catalog that
  // was loaded first.
  ASSERT_NE(first, tree.catalogHash);
  const auto catalog = manager->Catalog();
  EXPECT_EQ(catalog->FindAssetBundleByAssetBundleName("y"), nullptr);
  EXPECT_EQ(catalog->GetLabeledAsset("dropped"), nullptr) << "the label's record went with the entries of the older catalog";
  ASSERT_TRUE(catalog->GetLabeledAsset("kept"));
  // The label both catalogs share is rebuilt and not added to, so x is listed once.
  EXPECT_THAT(catalog->GetLabeledAsset("kept")->m_OnDemandResourceNames, ::testing::ElementsAre("x"));
}

// A file system that holds the opening of one file until released (or a bound passes).
class HeldOpening final : public engine::FileSystem {
 public:
  explicit HeldOpening(std::string name) : name_(std::move(name)) {}
  // Blocks only paths that contain the given name; other files open at once. The lock ends with
  // the inner block, so the file itself is opened without it. When the 20 seconds run out the
  // opening goes ahead anyway, so a failed test cannot leave the decoding thread stuck.
  [[nodiscard]] std::unique_ptr<engine::Stream> OpenContent(const std::string& path) const override {
    if (path.find(name_) != std::string::npos) {
      std::unique_lock lock(mutex_);
      // Counts arrivals and is not lowered again, so Waiting() tells how many matching openings
      // have begun, not how many are blocked at this moment.
      ++waiting_;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(20), [&] { return released_; });
    }
    return engine::FileSystem::Local().OpenContent(path);
  }
  [[nodiscard]] int Waiting() const {
    const std::scoped_lock lock(mutex_);
    return waiting_;
  }
  void Release() {
    const std::scoped_lock lock(mutex_);
    // The flag stays set, so a matching opening that comes after the release passes without
    // waiting.
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::string name_;
  // Mutable because OpenContent and Waiting are const and still have to lock, count and wait.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable int waiting_ = 0;
  bool released_ = false;
};

TEST_F(AssetLifetimeRuleThreads, TheCatalogASecondCheckAskedForIsTheOneIndexedWhenAnOlderDecodeEndsLater) {
  const std::map<std::string, std::string> files = {{"x.json", RecordWith("X")}, {"y.json", RecordWith("Y")}};
  BuildAndServe(testing::MakeSource(folder, LabelledLayout(false), files, "v1"));
  // Kept before the tree is rebuilt, since the hash forms part of the name by which the older
  // catalog's file is held back.
  const auto older = tree.catalogHash;
  // The older catalog's decode waits before its index update; the newer one is asked for and
  // indexed meanwhile; then the older decode ends.
  const auto held = std::make_shared<HeldOpening>("catalog_" + older);
  // Set before Start, so that the first catalog is already opened through it. The newer catalog
  // has another hash in its name and is not held.
  OndemandResourceManager::GetInstance()->SetFileSystem(held);
  Start();
  // From here on the older decode is known to be stuck in its opening, which fixes the order of
  // the two catalogs without relying on timing.
  ASSERT_TRUE(FramesUntil([&] { return held->Waiting() == 1; }, std::chrono::seconds(20)));

  tree = tools::OnDemandTreeBuilder::Build(testing::MakeSource(folder, LabelledLayout(true), files, "v2"), folder.File("tree"));
  const auto newer = tree.catalogHash;
  // With equal hashes the newer catalog's file would be held as well, and the hash checks below
  // could not tell the two apart.
  ASSERT_NE(older, newer);
  // The second check, on the same address and store, made while the first one's decode is still
  // waiting.
  manager->Initialize(server->Url("/"), false, store);
  ASSERT_TRUE(FramesUntil([&] { return manager->IsReady() && manager->CatalogHash() == newer; }, std::chrono::seconds(20)));
  // The newer catalog is ready by now, so the older decode is certain to end second.
  held->Release();
  ASSERT_TRUE(FramesUntil([&] { return manager->TaskGroup()->RunningNum() == 0; }, std::chrono::seconds(20)));
  // Gives anything the late decode handed to the main thread the chance to run before the result
  // is judged.
  for (int i = 0; i < 5; ++i) Pass();

  EXPECT_EQ(manager->CatalogHash(), newer) << "the manager serves the catalog it asked for last";
  EXPECT_EQ(KeyValueLocatorUtil::GetString(*store, OndemandResourceManager::K_CATALOG_HASH), newer)
      << "and the store's index is that catalog";
  const auto catalog = manager->Catalog();
  ASSERT_TRUE(catalog);
  // Each lookup is asked separately, by bundle name, by GUID and by label, since an entry of the
  // older catalog could linger in one of them and not in the others.
  EXPECT_EQ(catalog->FindAssetBundleByAssetBundleName("y"), nullptr) << "nothing of the older catalog stays";
  EXPECT_EQ(catalog->FindAssetByAssetGUID(Guid(2)), nullptr);
  EXPECT_EQ(catalog->GetLabeledAsset("dropped"), nullptr);
  EXPECT_THAT(catalog->GetAllAssetBundleNames(), ::testing::ElementsAre("x"));
  EXPECT_TRUE(manager->LastCatalogFailure().empty()) << manager->LastCatalogFailure();
}

}  // namespace
}  // namespace vemlo
