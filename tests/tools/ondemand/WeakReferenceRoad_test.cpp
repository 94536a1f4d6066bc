// Weak references on the whole road: our storage server, a tree from the builder, the frame loop
// with the pump, the dispatcher and the façade.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "content/assets/AssetBundleSystem.h"
#include "content/assets/ObjectCollector.h"
#include "engine/Clone.h"
#include "engine/assets/DataAssets.h"
#include "engine/bundles/BundleAssets.h"
#include "engine/scene/SceneLoader.h"
#include "tests/tools/ondemand/OnDemandTestSupport.h"

namespace vemlo {
namespace {

using testing::Guid;
using testing::WeakTo;
using tools::OnDemandSampleRecord;
using tools::OnDemandSampleSign;

// Covers non-public instance fields as well as public ones, so the collector can reach whatever a
// record holds.
constexpr auto kEvery = engine::MemberFilter::Instance | engine::MemberFilter::Public | engine::MemberFilter::NonPublic;
// Identifiers of two assets in the example source, the icon's texture and the look its setup
// selects.
const std::string kPalette = "aa000000000000000000000000000003";
const std::string kNight = "aa000000000000000000000000000008";

// Adds a blocking load by identifier to the road's fixture. A test calls Ready first, which brings
// up the server, the manager and the façade for the given source.
class WeakReferenceRoadThreads : public testing::FacadeRoadTest {
 protected:
  // Runs frames until the load has ended and its callback has stored the holder, which is a local
  // captured by reference and must outlive the wait. An EXPECT is used because an ASSERT cannot
  // return a value; a failed load therefore gives null, and callers check for it.
  std::shared_ptr<OnDemandAssetHolder> ByGuid(const std::string& guid) {
    std::shared_ptr<OnDemandAssetHolder> holder;
    auto task = manager->LoadAssetByGUID(guid)->then([&](std::shared_ptr<OnDemandAssetHolder> h) { holder = std::move(h); });
    EXPECT_TRUE(UntilDone(task));
    return holder;
  }
};

TEST_F(WeakReferenceRoadThreads, ABatchFillsEveryReferenceBeforeItsHandleIsReadyAndReleasingUnloadsEveryBundle) {
  Ready();
  auto loader = AssetBundleSystem::CreateLoader();
  auto handle = loader->LoadAsset("hero");
  bool filled_when_ready = false;
  // Samples the references at the very moment the handle finishes. Checked only after the wait
  // below, references that filled a few frames late would go unnoticed.
  handle->OnFinished([&](IAssetHolder& h) {
    const auto hero = h.GetAsset<OnDemandSampleRecord>();
    filled_when_ready = hero && hero->m_Icon->m_Obj && !hero->m_Story->m_path.empty() && hero->m_Look->Asset();
  });
  ASSERT_TRUE(FramesUntil([&] { return loader->IsDone(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(handle->IsReady());
  EXPECT_TRUE(filled_when_ready) << "the handle is ready only once the weak references it holds have loaded";

  auto hero = handle->GetAsset<OnDemandSampleRecord>();
  const auto icon = hero->m_Icon->OBJECT().As<engine::BundleTexture>();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->Name(), "palette");
  EXPECT_TRUE(std::filesystem::exists(hero->m_Story->PATH()));
  EXPECT_EQ(hero->m_Look->m_SelectedGuid, kNight) << "the setup's filter takes the night look";
  EXPECT_EQ(hero->m_Look->Asset().As<OnDemandSampleRecord>()->m_Title, "Night look");
  EXPECT_TRUE(hero->m_Icon->IsDone() && hero->m_Story->IsDone() && hero->m_Look->IsDone());

  // The collector finds every weak reference the record holds, in field order, and an empty entry
  // for each reference field holding none (the ground and stats records' and the night look's).
  std::vector<std::string> found;
  int empty = 0;
  for (const auto& r : ObjectCollector::CollectFromField<WeakReferenceAsset<>>(hero, kEvery)) {
    if (r) found.push_back(r->AssetGUID());
    else ++empty;
  }
  // Four identifiers, although the builder lists five for the hero bundle: the fifth belongs to
  // the manual setup, a separate asset that this record does not reach.
  EXPECT_EQ(found, (std::vector<std::string>{kPalette, "aa000000000000000000000000000006", "aa000000000000000000000000000001", kNight}));
  EXPECT_EQ(empty, 6);

  // The asset stays loaded while its reference lives, though nothing else holds its holder.
  for (int i = 0; i < 10; ++i) Pass();
  EXPECT_TRUE(icon) << "the reference keeps its holder";
  EXPECT_TRUE(manager->FindHolder("looks"));

  // These Refs observe without keeping their objects alive, and test false once the object is
  // gone. That is how the unload is seen below.
  const engine::Ref<engine::BundleTexture> icon_ref = icon;
  const engine::Ref<OnDemandSampleRecord> night_ref = hero->m_Look->Asset().As<OnDemandSampleRecord>();
  const engine::Ref<OnDemandSampleRecord> hero_ref = hero;
  // The test's own pointer goes first, so that the handle is the last thing holding hero when it
  // is released.
  hero.reset();
  EXPECT_EQ(handle->Release(), nullptr);
  // Unloading takes several frames: hero has to go before its references can let go of the bundles
  // behind them.
  ASSERT_TRUE(FramesUntil([&] { return manager->HolderCount() == 0; }, std::chrono::seconds(10)))
      << "hero's unload drops its references, which let go of the bundles they loaded";
  EXPECT_FALSE(hero_ref);
  EXPECT_FALSE(icon_ref);
  EXPECT_FALSE(night_ref);
}

TEST_F(WeakReferenceRoadThreads, AnEntityTemplateThroughTheManualSetupClonesIntoASceneAndTheFacadeSurvivesAReplacement) {
  Ready();
  std::shared_ptr<OnDemandAssetHolder> shops_holder;
  auto task = manager->LoadAsset("shops")->then([&](std::shared_ptr<OnDemandAssetHolder> h) { shops_holder = h; });
  ASSERT_TRUE(UntilDone(task));
  const auto shops = shops_holder->GetAsset<WeakReferenceEntityManualLoadSetup>();
  ASSERT_TRUE(shops);
  EXPECT_THAT(shops->TakeAllReferenceGUID(), ::testing::ElementsAre("aa000000000000000000000000000009"));
  // An unknown label gives a null task rather than one that fails, so a caller has to check the
  // result before chaining on it.
  EXPECT_EQ(shops->Load("closed"), nullptr) << "no such label and no default";
  std::shared_ptr<OnDemandAssetHolder> shop_holder;
  // The setup names the template only by identifier; loading "main" is what brings in the shop's
  // bundle, separately from the one holding the setup.
  auto load = shops->Load("main")->then([&](std::shared_ptr<OnDemandAssetHolder> h) { shop_holder = h; });
  ASSERT_TRUE(UntilDone(load));
  ASSERT_TRUE(shop_holder);
  const auto shop = shop_holder->GetAsset<engine::Entity>();
  ASSERT_TRUE(shop);
  // What the bundle hands over is a template and not an entity of the scene; the clone below is
  // what joins the scene.
  EXPECT_TRUE(shop->IsTemplate());
  const auto sign = shop->FindComponent<OnDemandSampleSign>();
  ASSERT_TRUE(sign && sign->m_Banner);
  EXPECT_TRUE(sign->m_Banner->m_Obj) << "the template's reference loaded before the template was handed over";

  auto copy = engine::Clone(engine::Ref<engine::Entity>(shop));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->FindComponent<OnDemandSampleSign>()->m_Title, "Open");
  auto& scenes = world.Service<engine::SceneLoader>();
  // The new scene is registered from code and holds one entity, so the replacement needs no scene
  // file.
  scenes.Register("scenes/next", [](engine::World& w) { w.CreateEntity("Next"); });
  Pass();  // the façade's first frame
  auto replace = scenes.StartLoad("scenes/next");
  // After the replacement the clone must be gone while the façade remains, which shows that the
  // façade does not belong to the scene that was current when it was made.
  ASSERT_TRUE(FramesUntil([&] { return replace->IsDone(); }));
  EXPECT_FALSE(copy) << "the shop was part of the old scene";
  EXPECT_TRUE(facade) << "the façade's entity is kept across scene loads";
}

TEST_F(WeakReferenceRoadThreads, SavingThenCloningFillsTheCopyFromTheCacheWithoutARequest) {
  Ready();
  std::shared_ptr<OnDemandAssetHolder> holder = ByGuid("aa000000000000000000000000000004");
  ASSERT_TRUE(holder);
  const auto hero = holder->GetAsset<OnDemandSampleRecord>();
  ASSERT_TRUE(hero && hero->m_Icon->m_Obj);
  // References by path belong to the bundle service's records; the copy is made by a service of its own.
  hero->m_Other.reset();
  hero->m_Stats.reset();
  // A service separate from the one that loaded the bundle, so both record types that hero still
  // contains, its own and the look setup's, have to be registered here again.
  engine::DataAssets assets(world);
  assets.RegisterType<OnDemandSampleRecord>(OnDemandSampleRecord::kTypeName);
  assets.RegisterType<tools::OnDemandSampleLookSetup>(tools::OnDemandSampleLookSetup::kTypeName);
  // Cleared right before the copy, so an empty journal at the end shows that cloning sent nothing.
  server->ClearJournal();
  const auto copy = assets.Clone(hero);
  // No frame runs between the clone and these checks, so the references have to be filled within
  // the call itself.
  EXPECT_FALSE(manager->IsLoadingAnyAssetByGUID()) << "filled from the cache: no request";
  // The copy's references point to the very same loaded objects; the assets are shared and not
  // duplicated.
  EXPECT_EQ(copy->m_Icon->m_Obj.Lock(), hero->m_Icon->m_Obj.Lock());
  EXPECT_EQ(copy->m_Story->m_path, hero->m_Story->m_path);
  EXPECT_EQ(copy->m_Look->Asset().Lock(), hero->m_Look->Asset().Lock());
  // Each reference retains through a holder of its own, so releasing the original does not take
  // the asset away from the copy.
  EXPECT_NE(copy->m_Icon->Holder(), hero->m_Icon->Holder()) << "the copy retains the bundle itself";
  // Objects and paths wait in separate queues, so both are checked. An entry left behind could be
  // handed to a later, unrelated copy.
  EXPECT_EQ(WeakReferenceDeserializedCache<engine::Object>::Get()->Count(), 0u) << "the queues are empty again";
  EXPECT_EQ(WeakReferenceDeserializedCache<std::string>::Get()->Count(), 0u);
  EXPECT_TRUE(server->Journal().empty());
}

TEST_F(WeakReferenceRoadThreads, WaitsOnRealReferencesToTheOwnBundleEachOtherAndTenAtOnceEnd) {
  // a → b in one bundle; c ↔ d across two; "list" holds ten references to t0..t9, each holding
  // another to u0..u9; "lost" names an identifier no catalog entry has.
  std::string layout = R"({"key": "k", "bundles": [
      {"name": "own", "assets": [{"name": "a", "file": "a.json", "guid": ")" + Guid(1) + R"("},
                                 {"name": "b", "file": "b.json", "guid": ")" + Guid(2) + R"("}]},
      {"name": "c", "assets": [{"name": "c", "file": "c.json", "guid": ")" + Guid(3) + R"("}]},
      {"name": "d", "assets": [{"name": "d", "file": "d.json", "guid": ")" + Guid(4) + R"("}]},
      {"name": "list", "assets": [{"name": "list", "file": "list.json", "guid": ")" + Guid(5) + R"("},
                                  {"name": "lost", "file": "lost.json", "guid": ")" + Guid(6) + R"("}]})";
  std::map<std::string, std::string> files;
  const auto record = testing::RecordWith;
  // The extra text starts with a comma because it continues the fields that the record helper has
  // already written.
  files["a.json"] = record("A", ", \"m_Icon\": " + WeakTo(Guid(2)));
  files["b.json"] = record("B", "");
  files["c.json"] = record("C", ", \"m_Icon\": " + WeakTo(Guid(4)));
  files["d.json"] = record("D", ", \"m_Icon\": " + WeakTo(Guid(3)));
  // A well-formed identifier of 32 digits that no asset in this layout uses, so the builder
  // accepts it and the lookup fails at run time.
  files["lost.json"] = record("Lost", ", \"m_Icon\": " + WeakTo(std::string(32, 'f')));
  std::string friends;
  // Each round adds a pair of bundles. For i = 3, bundle t3 has Guid(103) and refers to Guid(203),
  // which is bundle u3; the list itself refers to t3.
  for (int i = 0; i < 10; ++i) {
    friends += (i ? ", " : "") + WeakTo(Guid(100 + i));
    layout += R"(, {"name": "t)" + std::to_string(i) + R"(", "assets": [{"name": "t)" + std::to_string(i) + R"(", "file": "t)" +
              std::to_string(i) + R"(.json", "guid": ")" + Guid(100 + i) + R"("}]})";
    layout += R"(, {"name": "u)" + std::to_string(i) + R"(", "assets": [{"name": "u)" + std::to_string(i) + R"(", "file": "u)" +
              std::to_string(i) + R"(.json", "guid": ")" + Guid(200 + i) + R"("}]})";
    files["t" + std::to_string(i) + ".json"] = record("T" + std::to_string(i), ", \"m_Icon\": " + WeakTo(Guid(200 + i)));
    files["u" + std::to_string(i) + ".json"] = record("U" + std::to_string(i), "");
  }
  files["list.json"] = record("List", ", \"m_Friends\": [" + friends + "]");
  layout += "]}";
  Ready(testing::MakeSource(folder, layout, files));
  // Index 0 is "own", the first bundle in the layout. Its reference to an asset of the same bundle
  // is listed like one to another bundle.
  EXPECT_THAT(tree.catalog.m_AssetBundleList[0].m_WeakReferencedGUIDs, ::testing::ElementsAre(Guid(2))) << "found by the builder";

  // If the load waited for the reference's bundle to finish, it would be waiting for itself. That
  // this call returns at all is half of the check.
  auto a = ByGuid(Guid(1));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GetAsset<OnDemandSampleRecord>()->m_Icon->m_Obj.As<OnDemandSampleRecord>()->m_Title, "B") << "its own bundle's asset";

  // Loading c brings in d, whose reference leads back to c while c is still loading. The load ends
  // only if this circle is not waited for from both sides.
  auto c = ByGuid(Guid(3));
  ASSERT_TRUE(c);
  auto c_record = c->GetAsset<OnDemandSampleRecord>();
  // An observing Ref, so keeping it does not hold d and it can show the unload further down.
  const engine::Ref<OnDemandSampleRecord> d_record = c_record->m_Icon->m_Obj.As<OnDemandSampleRecord>();
  ASSERT_TRUE(d_record);
  EXPECT_EQ(d_record->m_Title, "D");
  EXPECT_EQ(d_record->m_Icon->m_Obj.As<OnDemandSampleRecord>()->m_Title, "C") << "each refers to the other";

  // Ten references load side by side and each one needs a second load, so waits are both wide and
  // nested here.
  auto list = ByGuid(Guid(5));
  ASSERT_TRUE(list);
  auto list_record = list->GetAsset<OnDemandSampleRecord>();
  const auto& friends_loaded = list_record->m_Friends;
  ASSERT_EQ(friends_loaded.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const auto t = friends_loaded[i]->m_Obj.As<OnDemandSampleRecord>();
    ASSERT_TRUE(t) << "filled when the list's load ended";
    ASSERT_TRUE(t->m_Icon->m_Obj) << "and so was what it holds";
    EXPECT_EQ(t->m_Icon->m_Obj.As<OnDemandSampleRecord>()->m_Title, "U" + std::to_string(i));
  }

  auto lost = ByGuid(Guid(6));
  ASSERT_TRUE(lost) << "an identifier the catalog lacks does not fail the load";
  auto lost_record = lost->GetAsset<OnDemandSampleRecord>();
  EXPECT_FALSE(lost_record->m_Icon->m_Obj);
  // Done means that the attempt has ended and not that an object was found, so code using a
  // reference has to check the object as well.
  EXPECT_TRUE(lost_record->m_Icon->IsDone());
  EXPECT_FALSE(manager->IsLoadingAnyAssetByGUID());

  // Released: every bundle goes. a's reference into its own bundle does not hold it; c and d keep
  // each other only, so they go together, although the test still holds c's record.
  list_record.reset();
  lost_record.reset();
  // Goes through pointers to the four variables, so that the test's own holders are emptied and
  // not copies of them.
  for (auto* holder : {&a, &c, &list, &lost}) {
    (*holder)->Dispose();
    holder->reset();
  }
  ASSERT_TRUE(FramesUntil([&] { return manager->HolderCount() == 0; }, std::chrono::seconds(10))) << manager->HolderCount();
  EXPECT_FALSE(d_record);
  // The record is still in memory because the test keeps its pointer, but the holder inside its
  // reference has been disposed of. Keeping a record alive does not keep its bundle loaded.
  EXPECT_TRUE(c_record->m_Icon->Holder()->IsDisposed()) << "what the record's reference held went with its bundle";
}

TEST_F(WeakReferenceRoadThreads, ReferencesInListsOfListsAreFoundByTheBuilderAndLoadedBeforeTheHandleIsReady) {
  // Two references, an empty inner list and one more reference. The empty list must neither stop
  // the search nor add an entry, so the builder is expected to give 2, 3, 4 in that order.
  Ready(testing::MakeSource(
      folder, testing::OneAssetBundles({{"groups", 1}, {"g2", 2}, {"g3", 3}, {"g4", 4}}),
      {{"groups.json", testing::RecordWith("Groups", ", \"m_FriendGroups\": [[" + WeakTo(Guid(2)) + ", " + WeakTo(Guid(3)) + "], [], [" +
                                                         WeakTo(Guid(4)) + "]]")},
       {"g2.json", testing::RecordWith("G2")},
       {"g3.json", testing::RecordWith("G3")},
       {"g4.json", testing::RecordWith("G4")}}));
  EXPECT_THAT(tree.catalog.m_AssetBundleList[0].m_WeakReferencedGUIDs, ::testing::ElementsAre(Guid(2), Guid(3), Guid(4)));
  auto loader = AssetBundleSystem::CreateLoader();
  auto handle = loader->LoadAsset("groups");
  std::vector<std::string> titles;
  // Collects the titles when the handle finishes. A reference still empty at that point adds "not
  // loaded", so a failure shows which one came late.
  handle->OnFinished([&](IAssetHolder& h) {
    for (const auto& group : h.GetAsset<OnDemandSampleRecord>()->m_FriendGroups)
      for (const auto& reference : group) {
        const auto record = reference->OBJECT().As<OnDemandSampleRecord>();
        titles.push_back(record ? record->m_Title : "not loaded");
      }
  });
  ASSERT_TRUE(FramesUntil([&] { return loader->IsDone(); }, std::chrono::seconds(20)));
  EXPECT_THAT(titles, ::testing::ElementsAre("G2", "G3", "G4")) << "their hooks ran and the handle waited for them";
  // With the handle released and no other holder in the test, all four bundles should unload, the
  // ones reached through the nested lists included.
  EXPECT_EQ(handle->Release(), nullptr);
  EXPECT_TRUE(UntilUnloaded());
}

// The test bodies' holders are let go and every bundle unloaded while the dispatcher still runs.
TEST_F(WeakReferenceRoadThreads, ReleasingEveryHolderUnloadsBundlesHeldOnlyByWeakReferences) {
  // A chain across three bundles: x refers to y and y refers to z, while z refers to nothing.
  std::string layout = R"({"key": "k", "bundles": [
      {"name": "x", "assets": [{"name": "x", "file": "x.json", "guid": ")" + Guid(1) + R"("}]},
      {"name": "y", "assets": [{"name": "y", "file": "y.json", "guid": ")" + Guid(2) + R"("}]},
      {"name": "z", "assets": [{"name": "z", "file": "z.json", "guid": ")" + Guid(3) + R"("}]}]})";
  Ready(testing::MakeSource(folder, layout,
                            {{"x.json", R"({"$type": "OnDemandSampleRecord", "m_Icon": )" + WeakTo(Guid(2)) + "}"},
                             {"y.json", R"({"$type": "OnDemandSampleRecord", "m_Icon": )" + WeakTo(Guid(3)) + "}"},
                             {"z.json", R"({"$type": "OnDemandSampleRecord"})"}}));
  // The test asks for x alone, so y and z are loaded, and later held, through the references.
  auto x = ByGuid(Guid(1));
  ASSERT_TRUE(x);
  // Stored as an observing Ref, so that the test does not keep the end of the chain alive itself.
  const engine::Ref<OnDemandSampleRecord> z = x->GetAsset<OnDemandSampleRecord>()->m_Icon->m_Obj.As<OnDemandSampleRecord>()->m_Icon->m_Obj.As<OnDemandSampleRecord>();
  ASSERT_TRUE(z) << "a chain of two weak references";
  // One holder for each bundle, although the test has just the one for x.
  EXPECT_EQ(manager->HolderCount(), 3u);
  // Disposing of x is the one release made here; y and z have to follow by themselves as each
  // reference is dropped with its bundle.
  x->Dispose();
  x.reset();
  ASSERT_TRUE(FramesUntil([&] { return manager->HolderCount() == 0; }, std::chrono::seconds(10))) << "each unload lets go of the next";
  EXPECT_FALSE(z);
}

}  // namespace
}  // namespace vemlo
