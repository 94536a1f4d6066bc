// Weak references without a server: what a setup selects, what a manual setup asks for, labels,
// the cache, and what is saved. Requests by identifier are seen through the manager's in-flight
// count, which rises as soon as one is asked for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "content/ondemand/OndemandResourceManager.h"
#include "content/assets/WeakReferenceTypes.h"
#include "engine/Log.h"
#include "engine/World.h"
#include "engine/assets/DataAssets.h"
#include "engine/types/TypeRegistry.h"
#include "tests/engine/ByteTestSupport.h"

namespace vemlo {
namespace {

using engine::TypeDeclaration;
using engine::TypeRegistry;

// No enumerator has the value 0, so a stored label of 0 has no name to show, just like 7 in the
// label test.
enum class Season : std::uint8_t { Spring = 1, Summer = 2 };
// The fixture registers names for Season but none for this one, so a label of this type can be
// shown only as its number.
enum class Unnamed : int { One = 1 };

// The concrete reference with an enumeration label. It is registered under its own name beside the
// typed base, so a field declared as the base can hold it and get it back as this class.
class SeasonReference final : public WeakReferenceAsset<engine::Object, Season> {
 public:
  [[nodiscard]] bool IsFixedEnumMode() const override { return false; }
};
class UnnamedReference final : public WeakReferenceAsset<engine::Object, Unnamed> {
 public:
  [[nodiscard]] bool IsFixedEnumMode() const override { return true; }
};

// Builds a text-labelled reference by hand. Its own after-load hook is not run here, so whatever
// request a test sees comes from the setup that holds it. An empty guid makes the empty reference
// that setups must skip.
std::shared_ptr<WeakReferenceAsset<engine::Object>> Labelled(const std::string& guid, const std::string& label) {
  auto r = std::make_shared<WeakReferenceAsset<engine::Object>>();
  r->m_AssetGUID = guid;
  r->m_StringLabel = label;
  return r;
}

// A setup that accepts one text label, with an optional default identifier.
class PickSetup final : public WeakReferenceAssetSetup<engine::Object> {
 public:
  // Matches the whole label exactly. More than one reference may pass, and the setup then keeps
  // the last of them.
  [[nodiscard]] bool FilterOnDeserialize(const std::string& label) const override { return label == m_Wanted; }
  [[nodiscard]] std::vector<std::shared_ptr<Reference>> TakeAllReferenceAsset() const override { return m_Refs; }
  // Counted rather than flagged, so the test can show that AfterLoad runs this hook exactly once,
  // also when nothing was selected.
  void OnInitAsset() override { ++m_Inits; }
  // Used only when no reference passes the filter. An empty string means there is no default, and
  // the setup then asks for nothing.
  [[nodiscard]] std::string GetDefaultGuid() const override { return m_Default; }
  std::vector<std::shared_ptr<Reference>> m_Refs;
  std::string m_Wanted;
  std::string m_Default;
  int m_Inits = 0;
};

class SeasonSetup final : public WeakReferenceAssetSetup<engine::Object, Season> {
 public:
  // Gets the label as a Season, not as text, so m_StringLabel plays no part in this choice.
  [[nodiscard]] bool FilterOnDeserialize(const Season& label) const override { return label == Season::Summer; }
  [[nodiscard]] std::vector<std::shared_ptr<Reference>> TakeAllReferenceAsset() const override { return m_Refs; }
  void OnInitAsset() override {}
  std::vector<std::shared_ptr<Reference>> m_Refs;
};

// Has no filter of its own: the label to match is given with each call of Load, and AfterLoad asks
// for nothing.
class PickManual final : public WeakReferenceManualLoadSetup<engine::Object> {
 public:
  [[nodiscard]] std::vector<std::shared_ptr<Reference>> TakeAllReferenceAsset() const override { return m_Refs; }
  void OnInitAsset() override {}
  [[nodiscard]] std::string GetDefaultGuid() const override { return m_Default; }
  std::vector<std::shared_ptr<Reference>> m_Refs;
  std::string m_Default;
};

// A data asset holding weak references through each class a field may declare, read and saved
// through its registration.
class Kit final : public engine::DataAsset {
 public:
  // Reads just the fields that the fixture declares for Kit, so a new member here also needs a
  // Field line there.
  void ReadFields(const engine::AssetReader& reader) override { ReadRegisteredFields(reader); }
  std::shared_ptr<WeakReferenceObjectAsset<>> m_Icon;
  std::shared_ptr<WeakReferencePathAsset> m_Story;
  std::shared_ptr<WeakReferenceAsset<>> m_Any;  // a loading form held through the base
  std::shared_ptr<WeakReferenceAsset<engine::Object>> m_Typed;
  std::shared_ptr<WeakReferenceAssetEntity> m_Entity;
  std::shared_ptr<WeakReferenceAssetTexture> m_Texture;
  // Declared as the typed base, which is registered as SeasonReferenceBase, while the objects put
  // into it are SeasonReference.
  std::shared_ptr<WeakReferenceAsset<engine::Object, Season>> m_Season;
};

// Gives each test a new manager, empty caches and a newly filled type registry. All of these are
// reached through static calls and would otherwise carry requests, queued items and names from one
// test into the next.
class WeakReferencesTest : public ::testing::Test {
 protected:
  WeakReferencesTest() : log(engine::Log::Capture()) {
    // The resets come first: the registrations below would be lost if the registry were cleared
    // after them.
    OndemandResourceManager::ResetForTests();
    WeakReferenceCaches::ClearAll();
    TypeRegistry::ResetForTests();
    RegisterWeakReferenceTypes();
    // These names are what Label() shows: a stored 2 reads as "Summer". A number that is not
    // listed here is shown as digits.
    TypeRegistry::RegisterEnum<Season>("Season", {{1, "Spring"}, {2, "Summer"}});
    // A host's enumeration form, under the typed base its fields declare.
    RegisterWeakReferenceAssetType<WeakReferenceAsset<engine::Object, Season>>("SeasonReferenceBase");
    RegisterWeakReferenceAssetType<SeasonReference>("SeasonReference");
    // Each string is the key of the field in JSON. The kit.json files written by the tests and the
    // lookups in saved records must use the same spelling.
    TypeRegistry::Register<Kit, engine::DataAsset>("Kit", TypeDeclaration<Kit>()
                                                              .Field("m_Icon", &Kit::m_Icon)
                                                              .Field("m_Story", &Kit::m_Story)
                                                              .Field("m_Any", &Kit::m_Any)
                                                              .Field("m_Typed", &Kit::m_Typed)
                                                              .Field("m_Entity", &Kit::m_Entity)
                                                              .Field("m_Texture", &Kit::m_Texture)
                                                              .Field("m_Season", &Kit::m_Season));
    // Assets are named relative to this folder and without extension, so Load<Kit>("kit") reads
    // the kit.json that a test wrote there.
    assets.SetContentRoot(folder.Path());
    assets.RegisterType<Kit>("Kit");
    manager = OndemandResourceManager::GetInstance();
  }
  // This body runs before the members are destroyed, so the manager is disposed while the world
  // and the assets still exist. It goes through the held pointer, which some tests replace with a
  // newer instance.
  ~WeakReferencesTest() override {
    manager->Dispose();
    OndemandResourceManager::ResetForTests();
    TypeRegistry::ResetForTests();
    engine::Log::Reset();
  }
  // True only while the request is in flight, so tests check it right after the call that should
  // have made it.
  [[nodiscard]] bool Asked(const std::string& guid) const { return manager->IsLoadingAssetByGUID(guid); }

  // Declared first, so log capture starts before the world and the assets are built.
  std::shared_ptr<engine::CapturingLogSink> log;
  engine::testing::TemporaryFolder folder;
  engine::World world;
  // Built from the world, so it must stay declared after it: the world is then made first and
  // destroyed last.
  engine::DataAssets assets{world};
  std::shared_ptr<OndemandResourceManager> manager;
};

TEST_F(WeakReferencesTest, ASetupSelectsTheLastReferenceItsFilterPasses) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> refs;  // identifier, label
    std::string wanted;
    std::string fallback;
    std::string selected;
  };
  // In the first case g1 fails the filter, g2 passes, and g3 passes later and replaces it. In the
  // second the empty reference has the wanted label and comes last, yet g1 stays selected because
  // an empty identifier never counts.
  const std::vector<Case> cases = {
      {"a, b, b with a filter for b", {{"g1", "a"}, {"g2", "b"}, {"g3", "b"}}, "b", "", "g3"},
      {"an empty reference is skipped", {{"g1", "b"}, {"", "b"}}, "b", "", "g1"},
      {"none passes: the default", {{"g1", "a"}}, "z", "gd", "gd"},
      {"none passes and no default", {{"g1", "a"}}, "z", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests stay in flight after a case ends, so without a new manager the check that nothing
    // is loading would see those of the case before.
    manager->Dispose();
    OndemandResourceManager::ResetForTests();
    manager = OndemandResourceManager::GetInstance();
    PickSetup setup;
    // The order of the list matters, since the last match wins.
    for (const auto& [guid, label] : c.refs) setup.m_Refs.push_back(Labelled(guid, label));
    setup.m_Wanted = c.wanted;
    setup.m_Default = c.fallback;
    setup.AfterLoad();
    EXPECT_EQ(setup.m_SelectedGuid, c.selected);
    EXPECT_TRUE(setup.m_bCalledDeserialize);
    EXPECT_EQ(setup.m_Inits, 1);
    EXPECT_EQ(manager->IsLoadingAnyAssetByGUID(), !c.selected.empty()) << "one request, for the selected identifier only";
    if (!c.selected.empty()) {
      EXPECT_TRUE(Asked(c.selected));
    }
    // With nothing selected there is nothing to wait for and the setup is done at once. Otherwise
    // it waits for the request just made.
    EXPECT_EQ(setup.IsDone(), c.selected.empty());
  }
}

TEST_F(WeakReferencesTest, AnEnumerationSetupFiltersOnLabelEnum) {
  SeasonSetup setup;
  // Only the first element spells out std::pair; the braced second one takes its type from it.
  for (const auto& [guid, season] : {std::pair{"g1", Season::Summer}, {"g2", Season::Spring}}) {
    auto r = std::make_shared<SeasonReference>();
    r->m_AssetGUID = guid;
    // Stores the number of the enumerator in m_UlongLabel, 2 for Summer, and this is what the
    // filter gets back as a Season.
    r->OverrideEnumValue(season);
    setup.m_Refs.push_back(r);
  }
  setup.AfterLoad();
  EXPECT_EQ(setup.m_SelectedGuid, "g1");
  // Lists every reference, including g2, which the filter turned down.
  EXPECT_THAT(setup.TakeAllReferenceGUID(), ::testing::ElementsAre("g1", "g2"));
}

TEST_F(WeakReferencesTest, AManualSetupAsksForTheFirstMatchElseTheDefaultElseNothing) {
  PickManual manual;
  // For "b" the first match would be the reference without an identifier. It is skipped, so g2 is
  // chosen, and g3 is never reached. A setup that loads by itself would have taken g3, the last
  // match.
  manual.m_Refs = {Labelled("g1", "a"), Labelled("", "b"), Labelled("g2", "b"), Labelled("g3", "b")};
  manual.AfterLoad();
  EXPECT_FALSE(manager->IsLoadingAnyAssetByGUID()) << "a manual setup loads nothing by itself";
  const auto task = manual.Load("b");
  ASSERT_TRUE(task);
  EXPECT_TRUE(Asked("g2"));
  EXPECT_FALSE(Asked("g3"));
  // Nothing to load gives a null task, not a finished or failed one, so a caller has to test the
  // result before using it.
  EXPECT_EQ(manual.Load("z"), nullptr) << "no match and no default";
  // The default is looked up at the time of the call, so setting it after AfterLoad still works.
  manual.m_Default = "gd";
  EXPECT_TRUE(manual.Load("z"));
  EXPECT_TRUE(Asked("gd"));
  PickManual empty;
  EXPECT_EQ(empty.Load("a"), nullptr);
}

TEST_F(WeakReferencesTest, AnEmptyIdentifierAsksForNothingAndIsDoneAtOnce) {
  WeakReferenceObjectAsset<> reference;
  EXPECT_TRUE(reference.TakeAllReferenceGUID().empty());
  reference.AfterLoad();
  EXPECT_FALSE(manager->IsLoadingAnyAssetByGUID());
  EXPECT_TRUE(reference.IsDone());
  // The flag says that the after-load step ran through, not that an asset arrived: it is set here
  // although nothing was asked for.
  EXPECT_TRUE(reference.m_bCalledDeserialize);
  WeakReferencePathAsset path;
  path.AfterLoad();
  EXPECT_FALSE(manager->IsLoadingAnyAssetByGUID());
  EXPECT_TRUE(path.IsDone());
}

TEST_F(WeakReferencesTest, SimulationModeLeavesAnObjectReferenceNotLoaded) {
  // Must be set before AfterLoad, which looks at it.
  manager->SimulationMode = true;
  WeakReferenceObjectAsset<> reference;
  reference.m_AssetGUID = "g1";
  reference.AfterLoad();
  // Unlike an empty identifier, which leaves the flag set, simulation mode leaves it false.
  EXPECT_FALSE(reference.m_bCalledDeserialize);
  EXPECT_FALSE(Asked("g1"));
}

TEST_F(WeakReferencesTest, LabelsOfTextAndEnumerationForms) {
  struct Case {
    std::uint64_t stored;
    std::string label;
  };
  // The numbers 1 and 2 have registered names. The numbers 7 and 0 do not, so their labels are the
  // decimal digits.
  for (const auto& c : {Case{1, "Spring"}, Case{2, "Summer"}, Case{7, "7"}, Case{0, "0"}}) {
    SeasonReference reference;
    reference.m_UlongLabel = c.stored;
    EXPECT_EQ(reference.Label(), c.label) << c.stored;
    // Season is held in 8 bits, so 7 is a valid value without an enumerator and comes back
    // unchanged. A stored number above 255 could not.
    EXPECT_EQ(static_cast<std::uint64_t>(reference.LabelEnum()), c.stored);
  }
  SeasonReference reference;
  reference.OverrideEnumValue(Season::Summer);
  EXPECT_EQ(reference.m_UlongLabel, 2u);
  EXPECT_EQ(reference.EnumToUlong(static_cast<std::int64_t>(Season::Spring)), 1u);
  UnnamedReference unregistered;
  unregistered.m_UlongLabel = 1;
  EXPECT_EQ(unregistered.Label(), "1") << "an enumeration without registered names";
  WeakReferenceAsset<engine::Object> text;
  text.m_StringLabel = "chars";
  EXPECT_EQ(text.Label(), "chars");
  // The text form has no enumeration to convert, so the result is 0 whatever number goes in.
  EXPECT_EQ(text.EnumToUlong(5), 0u);
  EXPECT_TRUE(text.IsNone());
}

TEST_F(WeakReferencesTest, AFileLoadRunsTheReferencesHooksAndSavingKeepsOnlyIdentifiersAndLabels) {
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before Load opens it.
  std::ofstream(folder.Path() / "kit.json") << R"({"$type": "Kit",
    "m_Icon": {"m_AssetGUID": "g-icon", "m_StringLabel": "icon"},
    "m_Story": {"m_AssetGUID": "g-story"}})";
  // Load runs the after-load hook of the nested references too, and each hook makes its own
  // request.
  const auto kit = assets.Load<Kit>("kit");
  ASSERT_TRUE(kit->m_Icon && kit->m_Story);
  EXPECT_TRUE(kit->m_Icon->m_bCalledDeserialize);
  EXPECT_TRUE(kit->m_Story->m_bCalledDeserialize);
  EXPECT_TRUE(Asked("g-icon"));
  EXPECT_TRUE(Asked("g-story"));
  EXPECT_FALSE(kit->m_Icon->IsDone());

  // Set by hand, since no request finishes here. Saving puts a path that is present into the cache
  // for a later copy.
  kit->m_Story->m_path = "/somewhere/story.bin";
  const auto saved = assets.Save(kit);
  for (const char* member : {"m_Icon", "m_Story"}) {
    SCOPED_TRACE(member);
    const auto& record = saved.at(member);
    EXPECT_TRUE(record.contains("m_AssetGUID"));
    EXPECT_TRUE(record.contains("m_StringLabel"));
    EXPECT_TRUE(record.contains("m_UlongLabel"));
    // These hold loaded or running state. A record that carried them would give a later reader a
    // path or a flag that no longer applies.
    for (const char* transient : {"m_Obj", "m_path", "m_Holder", "m_bCalledDeserialize"})
      EXPECT_FALSE(record.contains(transient)) << transient;
  }
  // The path went to the cache on saving; a clone takes it from there without a request.
  EXPECT_TRUE(WeakReferenceDeserializedCache<std::string>::Get()->HasQueue("g-story"));
  manager->Dispose();
  OndemandResourceManager::ResetForTests();
  manager = OndemandResourceManager::GetInstance();
  EXPECT_FALSE(WeakReferenceDeserializedCache<std::string>::Get()->HasQueue("g-story")) << "disposing the manager empties the caches";
}

TEST_F(WeakReferencesTest, ThePathCacheHandsASavedPathToTheNextCopy) {
  std::ofstream(folder.Path() / "kit.json") << R"({"$type": "Kit", "m_Story": {"m_AssetGUID": "g-story"}})";
  const auto kit = assets.Load<Kit>("kit");
  kit->m_Story->m_path = "/cache/story.bin";
  manager->Dispose();  // forget the first request
  OndemandResourceManager::ResetForTests();
  manager = OndemandResourceManager::GetInstance();
  // Disposing the manager has emptied the caches, so the path must come from this call: Clone
  // saves the kit, which queues the path under g-story, and the copy's after-load hook takes it
  // out again.
  const auto copy = assets.Clone(kit);
  EXPECT_EQ(copy->m_Story->m_path, "/cache/story.bin");
  EXPECT_FALSE(Asked("g-story")) << "filled from the cache, no request";
  EXPECT_FALSE(WeakReferenceDeserializedCache<std::string>::Get()->HasQueue("g-story")) << "the queue is empty again";
}

TEST_F(WeakReferencesTest, AReferenceHeldThroughItsBaseClonesIntoOneThatLoads) {
  auto kit = std::make_shared<Kit>();
  auto icon = std::make_shared<WeakReferenceObjectAsset<>>();
  icon->m_AssetGUID = "g-any";
  kit->m_Any = icon;
  // The field is declared as the base, so the record has to name the real class. Without the name
  // a reader would know only the declared class and could not make the loading form.
  EXPECT_EQ(assets.Save(kit).at("m_Any").value("$type", ""), "WeakReferenceObjectAsset");
  const auto copy = assets.Clone(kit);
  const auto loading = std::dynamic_pointer_cast<WeakReferenceObjectAsset<>>(copy->m_Any);
  ASSERT_TRUE(loading) << "the copy is of the loading form, not the base";
  EXPECT_EQ(loading->AssetGUID(), "g-any");
  EXPECT_TRUE(loading->m_bCalledDeserialize);
  EXPECT_TRUE(Asked("g-any")) << "its after-load hook asked for the asset";
}

// Makes a reference of the given form whose label is derived from its identifier, "label of g3"
// for g3, so a copy that lost or mixed up either one is noticed.
template <class R>
std::shared_ptr<R> Named(const std::string& guid) {
  auto reference = std::make_shared<R>();
  reference->m_AssetGUID = guid;
  reference->m_StringLabel = "label of " + guid;
  return reference;
}

// Takes each pairing of field and class through three steps, saving, cloning and reading back from
// a file, and expects the same class, identifier and label after the last two.
TEST_F(WeakReferencesTest, EveryFormAFieldCanHoldSavesClonesAndReadsBackAsItself) {
  using Base = WeakReferenceAsset<>;
  struct Case {
    const char* field;
    const char* form;  // the class's registered name
    std::function<void(Kit&, const std::string&)> put;
    // Hands the field back as the plain base, so one set of checks serves fields of different
    // declared types.
    std::function<std::shared_ptr<Base>(const Kit&)> get;
  };
  const auto any = [](const Kit& k) -> std::shared_ptr<Base> { return k.m_Any; };
  const auto typed = [](const Kit& k) -> std::shared_ptr<Base> { return k.m_Typed; };
  const auto icon = [](const Kit& k) -> std::shared_ptr<Base> { return k.m_Icon; };
  const std::vector<Case> cases = {
      {"m_Any", "WeakReferenceAsset", [](Kit& k, const std::string& g) { k.m_Any = Named<Base>(g); }, any},
      {"m_Any", "WeakReferenceAssetObject", [](Kit& k, const std::string& g) { k.m_Any = Named<WeakReferenceAsset<engine::Object>>(g); }, any},
      {"m_Any", "WeakReferenceAssetEntity", [](Kit& k, const std::string& g) { k.m_Any = Named<WeakReferenceAssetEntity>(g); }, any},
      {"m_Any", "WeakReferenceAssetTexture", [](Kit& k, const std::string& g) { k.m_Any = Named<WeakReferenceAssetTexture>(g); }, any},
      {"m_Any", "WeakReferenceObjectAsset", [](Kit& k, const std::string& g) { k.m_Any = Named<WeakReferenceObjectAsset<>>(g); }, any},
      {"m_Any", "WeakReferenceEntityAsset", [](Kit& k, const std::string& g) { k.m_Any = Named<WeakReferenceEntityAsset>(g); }, any},
      {"m_Any", "WeakReferencePathAsset", [](Kit& k, const std::string& g) { k.m_Any = Named<WeakReferencePathAsset>(g); }, any},
      {"m_Any", "SeasonReference", [](Kit& k, const std::string& g) { k.m_Any = Named<SeasonReference>(g); }, any},
      {"m_Typed", "WeakReferenceAssetObject", [](Kit& k, const std::string& g) { k.m_Typed = Named<WeakReferenceAsset<engine::Object>>(g); }, typed},
      {"m_Typed", "WeakReferenceObjectAsset", [](Kit& k, const std::string& g) { k.m_Typed = Named<WeakReferenceObjectAsset<>>(g); }, typed},
      {"m_Typed", "WeakReferenceEntityAsset", [](Kit& k, const std::string& g) { k.m_Typed = Named<WeakReferenceEntityAsset>(g); }, typed},
      {"m_Typed", "SeasonReference", [](Kit& k, const std::string& g) { k.m_Typed = Named<SeasonReference>(g); }, typed},
      {"m_Icon", "WeakReferenceObjectAsset", [](Kit& k, const std::string& g) { k.m_Icon = Named<WeakReferenceObjectAsset<>>(g); }, icon},
      {"m_Icon", "WeakReferenceEntityAsset", [](Kit& k, const std::string& g) { k.m_Icon = Named<WeakReferenceEntityAsset>(g); }, icon},
      {"m_Entity", "WeakReferenceAssetEntity", [](Kit& k, const std::string& g) { k.m_Entity = Named<WeakReferenceAssetEntity>(g); },
       [](const Kit& k) -> std::shared_ptr<Base> { return k.m_Entity; }},
      {"m_Texture", "WeakReferenceAssetTexture", [](Kit& k, const std::string& g) { k.m_Texture = Named<WeakReferenceAssetTexture>(g); },
       [](const Kit& k) -> std::shared_ptr<Base> { return k.m_Texture; }},
      {"m_Story", "WeakReferencePathAsset", [](Kit& k, const std::string& g) { k.m_Story = Named<WeakReferencePathAsset>(g); },
       [](const Kit& k) -> std::shared_ptr<Base> { return k.m_Story; }},
      {"m_Season", "SeasonReference", [](Kit& k, const std::string& g) { k.m_Season = Named<SeasonReference>(g); },
       [](const Kit& k) -> std::shared_ptr<Base> { return k.m_Season; }},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(std::string(c.field) + " holding a " + c.form);
    // The manager and the caches live through the whole loop, so each case has its own identifier
    // and cannot meet what an earlier one left.
    const auto guid = "g" + std::to_string(i);
    auto kit = std::make_shared<Kit>();
    c.put(*kit, guid);
    // An ASSERT in this lambda leaves only the lambda, not the test, so the steps after it and the
    // other cases still run.
    const auto expectItself = [&](const std::shared_ptr<Kit>& copy, const char* how) {
      SCOPED_TRACE(how);
      ASSERT_TRUE(copy);
      const auto held = c.get(*copy);
      ASSERT_TRUE(held);
      // Asks for the class of the object itself, not of the pointer, so a copy cut down to the
      // declared base fails here.
      EXPECT_EQ(engine::Type::OfObject(*held).Name(), c.form);
      EXPECT_EQ(held->AssetGUID(), guid);
      EXPECT_EQ(held->m_StringLabel, "label of " + guid);
    };
    const auto saved = assets.Save(kit);
    // The fallback is the expected name, because a record may leave out $type when the class is
    // the declared one. The clone and the file then show whether the class was really kept.
    EXPECT_EQ(saved.at(c.field).value("$type", c.form), c.form) << "a class other than the declared one is named";
    // Declared outside the macro, which runs its statement in a scope of its own.
    std::shared_ptr<Kit> copy;
    ASSERT_NO_THROW(copy = assets.Clone(kit));
    expectItself(copy, "cloned");
    const auto path = "kit-" + std::to_string(i);
    assets.SaveToFile(path, kit);
    std::shared_ptr<Kit> back;
    ASSERT_NO_THROW(back = assets.Load<Kit>(path));
    expectItself(back, "read back from its file");
  }
}

TEST_F(WeakReferencesTest, TheCacheDropsItemsWhoseAssetDied) {
  auto cache = WeakReferenceDeserializedCache<engine::Object>::Get();
  auto live = world.CreateEntity("live");
  auto dead = world.CreateEntity("dead");
  // The entity that will die goes in first, so Dequeue meets it before the live one.
  cache->Enqueue("k", {engine::Ref<engine::Object>(dead.Lock()), nullptr});
  cache->Enqueue("k", {engine::Ref<engine::Object>(live.Lock()), nullptr});
  // The cached item does not keep its asset alive: once the entity is destroyed, the reference in
  // the queue is dead.
  world.DestroyNow(dead);
  ASSERT_TRUE(cache->HasQueue("k"));
  const auto item = cache->Dequeue("k");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->asset.Lock(), live.Lock()) << "the dead one in front was dropped";
  // Taking the last item removes the queue itself, so a further Dequeue gives an empty result and
  // the count is back to 0.
  EXPECT_FALSE(cache->HasQueue("k"));
  EXPECT_FALSE(cache->Dequeue("k"));
  EXPECT_EQ(cache->Count(), 0u);
}

}  // namespace
}  // namespace vemlo
