/*
 * Fills small object graphs, lets ObjectCollector walk them for one wanted class, and compares the
 * ids found, in order, with a written-out list. The walk knows the classes through the fields the
 * fixture registers, so the order of registration decides the order of results. Each object
 * entered lies one level below its holder, and levels 0 to 7 are walked; several tests start at a
 * higher level to reach that limit with small graphs. The type registry and one static field are
 * shared between tests, and the fixture resets both.
 */
#include "content/assets/ObjectCollector.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/World.h"
#include "engine/types/TypeDeclaration.h"
#include "engine/types/TypeRegistry.h"

namespace vemlo {
namespace {

using engine::MemberFilter;
using engine::Ref;
using engine::TypeDeclaration;
using engine::TypeRegistry;

// Neither filter selects static fields, so s_Shared stays out of the results unless a test asks
// for it. They differ in m_Hidden, which is registered as non-public.
constexpr auto kPublic = MemberFilter::Instance | MemberFilter::Public;
constexpr auto kEvery = MemberFilter::Instance | MemberFilter::Public | MemberFilter::NonPublic;

// The wanted class: a stand-in for a weak reference.
class Mark {
 public:
  // Ids in the tests are zero or more, which leaves -1 free to stand for an empty entry.
  explicit Mark(int id = 0) : m_Id(id) {}
  virtual ~Mark() = default;
  int m_Id;
};

// Derived from the wanted class, with a mark of its own inside.
class InnerMark final : public Mark {
 public:
  using Mark::Mark;
  // Shows whether the mark around it was entered or merely added: this inner mark turns up in the
  // results just when the walk goes into its owner's fields.
  std::shared_ptr<Mark> m_Inner;
};

// Registered as an interface. A field of this type is not entered, even when the object behind it
// is a Node with a mark.
class Contract {
 public:
  virtual ~Contract() = default;
};

// Not of the wanted class, so a node adds nothing itself but is entered for its mark. The mark is
// registered before m_Next, so a chain gives each node's mark ahead of those further down.
class Node final : public Contract {
 public:
  std::shared_ptr<Mark> m_Mark;
  std::shared_ptr<Node> m_Next;
};

// A value record that holds a mark.
struct Slot {
  // Registered as a struct and held by value, so there is no empty state to skip: a Slot with no
  // mark still gives one empty entry.
  std::shared_ptr<Mark> m_Mark;
};

// One field for each way a mark can be held. An untouched Holder gives four empty entries under
// the public filter: m_First, m_Second, the mark of the node in m_NodeArray and the mark in
// m_Slot. The expected lists are easiest to read as changes to that row.
class Holder {
 public:
  std::shared_ptr<Mark> m_First;
  std::vector<std::shared_ptr<Mark>> m_List;
  std::shared_ptr<Mark> m_Second;
  std::vector<std::shared_ptr<InnerMark>> m_Derived;
  // Empty items of a list or array are skipped, unlike an empty field: none and mark 5 in here add
  // just the 5.
  std::array<std::shared_ptr<Mark>, 2> m_Pair;
  std::vector<std::shared_ptr<Node>> m_Nodes;
  std::array<Node, 1> m_NodeArray;
  Slot m_Slot;
  std::map<std::string, std::shared_ptr<Mark>> m_ByName;
  std::shared_ptr<Contract> m_Contract;
  std::string m_Text = "text";
  int m_Count = 3;
  // Public to C++ so that tests can set it; what hides it from the walk is the NonPublic() in its
  // registration.
  std::shared_ptr<Mark> m_Hidden;
  Ref<engine::Entity> m_Live;
  Ref<engine::Entity> m_Dead;
  static std::shared_ptr<Mark> s_Shared;
};
// Outlives each test, so the fixture's destructor clears it.
std::shared_ptr<Mark> Holder::s_Shared;

// Lists of lists: of the wanted class, of another class, and three layers deep.
class Nest {
 public:
  std::vector<std::vector<std::shared_ptr<Mark>>> m_Groups;
  std::vector<std::vector<std::shared_ptr<Node>>> m_NodeGroups;
  // A list of pairs of lists: the pair lies one level below the Nest and the innermost lists two
  // below.
  std::vector<std::array<std::vector<std::shared_ptr<Mark>>, 2>> m_Deep;
};

// A component whose field holds a mark, found through the entity.
class MarkHolder final : public engine::Component {
 public:
  std::shared_ptr<Mark> m_Mark;
};

class ObjectCollectorTest : public ::testing::Test {
 protected:
  // Registrations left by an earlier test are dropped before these are made, and each derived
  // class here is registered after its base.
  ObjectCollectorTest() {
    TypeRegistry::ResetForTests();
    TypeRegistry::Register<Mark>("Mark");  // no fields of its own that the walk could enter
    TypeRegistry::Register<InnerMark, Mark>("InnerMark", TypeDeclaration<InnerMark>().Field("m_Inner", &InnerMark::m_Inner));
    TypeRegistry::Register<Contract>("Contract", TypeDeclaration<Contract>().AsInterface());
    TypeRegistry::Register<Node, Contract>(
        "Node", TypeDeclaration<Node>().Field("m_Mark", &Node::m_Mark).Field("m_Next", &Node::m_Next));
    TypeRegistry::Register<Slot>("Slot", TypeDeclaration<Slot>().AsStruct().Field("m_Mark", &Slot::m_Mark));
    TypeRegistry::Register<MarkHolder, engine::Component>(
        "MarkHolder", TypeDeclaration<MarkHolder>().Field("m_Mark", &MarkHolder::m_Mark));
    TypeRegistry::Register<Nest>("Nest", TypeDeclaration<Nest>()
                                             .Field("m_Groups", &Nest::m_Groups)
                                             .Field("m_NodeGroups", &Nest::m_NodeGroups)
                                             .Field("m_Deep", &Nest::m_Deep));
    // The order of these calls is the order of ids in the expected lists, so moving a field breaks
    // them. NonPublic() applies to the field named just before it, m_Hidden.
    TypeRegistry::Register<Holder>("Holder", TypeDeclaration<Holder>()
                                                 .Field("m_First", &Holder::m_First)
                                                 .Field("m_List", &Holder::m_List)
                                                 .Field("m_Second", &Holder::m_Second)
                                                 .Field("m_Derived", &Holder::m_Derived)
                                                 .Field("m_Pair", &Holder::m_Pair)
                                                 .Field("m_Nodes", &Holder::m_Nodes)
                                                 .Field("m_NodeArray", &Holder::m_NodeArray)
                                                 .Field("m_Slot", &Holder::m_Slot)
                                                 .Field("m_ByName", &Holder::m_ByName)
                                                 .Field("m_Contract", &Holder::m_Contract)
                                                 .Field("m_Text", &Holder::m_Text)
                                                 .Field("m_Count", &Holder::m_Count)
                                                 .Field("m_Hidden", &Holder::m_Hidden).NonPublic()
                                                 .Field("m_Live", &Holder::m_Live)
                                                 .Field("m_Dead", &Holder::m_Dead)
                                                 .StaticField("s_Shared", &Holder::s_Shared));
  }
  ~ObjectCollectorTest() override {
    Holder::s_Shared = nullptr;
    TypeRegistry::ResetForTests();
  }

  // The ids of what was found, -1 for an empty entry.
  static std::vector<int> Ids(const ObjectCollector::List<Mark>& found) {
    std::vector<int> ids;
    // Keeps empty entries visible as -1, so a test can tell a field that held nothing from a field
    // that was not visited.
    for (const auto& mark : found) ids.push_back(mark ? mark->m_Id : -1);
    return ids;
  }
  static std::shared_ptr<Mark> M(int id) { return std::make_shared<Mark>(id); }
};

// The root is tested against the wanted class too, not just what lies below it, and the result is
// the same object rather than a copy.
TEST_F(ObjectCollectorTest, RootThatIsTheWantedClassWithoutFieldsGivesItself) {
  const auto root = M(1);
  const auto found = ObjectCollector::CollectFromField<Mark>(root, kEvery);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], root);
}

TEST_F(ObjectCollectorTest, FieldsListsAndEmptyEntriesInFieldOrder) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below must not capture; they can still make marks
    // because M is static.
    void (*fill)(Holder&);
    std::vector<int> ids;
  };
  // In the second case m_First gives -1, the list gives 1 and 2 with its empty item skipped,
  // m_Second gives 3, and the node and the slot held by value give the last two -1.
  const Case cases[] = {
      {"a field of the wanted class holding none adds one empty entry", [](Holder&) {}, {-1, -1, -1, -1}},
      {"a list of the wanted class, then a field holding one",
       [](Holder& h) { h.m_List = {M(1), nullptr, M(2)}, h.m_Second = M(3); }, {-1, 1, 2, 3, -1, -1}},
      {"list items are not walked, items of a list of a derived class are",
       [](Holder& h) {
         // Both marks hold another one inside. The one in the list of Mark is added without being
         // entered, so 2 is missing; the one in the list of InnerMark is added and then entered,
         // giving 3 and 4.
         auto listed = std::make_shared<InnerMark>(1);
         listed->m_Inner = M(2);
         auto derived = std::make_shared<InnerMark>(3);
         derived->m_Inner = M(4);
         h.m_List = {listed};
         h.m_Derived = {derived, nullptr};
       },
       {-1, 1, -1, 3, 4, -1, -1}},
      {"an array of the wanted class gives its set items",
       [](Holder& h) { h.m_Pair = {nullptr, M(5)}; }, {-1, -1, 5, -1, -1}},
      {"lists and arrays of other classes and value records are walked",
       [](Holder& h) {
         // The empty item in m_Nodes gives nothing, so after the -1 of m_First and of m_Second
         // come 6, 7 and 8, in the order of the fields.
         auto node = std::make_shared<Node>();
         node->m_Mark = M(6);
         h.m_Nodes = {nullptr, node};
         h.m_NodeArray[0].m_Mark = M(7);
         h.m_Slot.m_Mark = M(8);
       },
       {-1, -1, 6, 7, 8}},
      {"maps, interfaces, texts and numbers are not entered",
       [](Holder& h) {
         // Marks 9 and 10 must be missing from the result, which equals that of an untouched
         // Holder.
         h.m_ByName = {{"a", M(9)}};
         auto node = std::make_shared<Node>();
         node->m_Mark = M(10);
         h.m_Contract = node;
       },
       {-1, -1, -1, -1}},
  };
  // m_NodeArray's node and m_Slot are held by value, so they are always walked: while their marks
  // are none, each adds its empty entry (the trailing -1, -1).
  for (const auto& c : cases) {
    const auto holder = std::make_shared<Holder>();
    c.fill(*holder);
    EXPECT_EQ(Ids(ObjectCollector::CollectFromField<Mark>(holder, kPublic)), c.ids) << c.what;
  }
}

TEST_F(ObjectCollectorTest, ListsOfListsAreEnteredEachInnerListOneLevelDeeper) {
  const auto nest = std::make_shared<Nest>();
  // The empty item and the empty inner list add nothing, so this field gives 1 and 2.
  nest->m_Groups = {{M(1), nullptr}, {}, {M(2)}};
  auto a = std::make_shared<Node>();
  a->m_Mark = M(3);
  auto b = std::make_shared<Node>();
  b->m_Mark = M(4);
  nest->m_NodeGroups = {{a}, {nullptr, b}};
  // The first pair holds a list with 5 and an empty list, the second the lists {6, 7} and {8}.
  // Reading them in depth gives 5 to 8 in order.
  nest->m_Deep = {{std::vector<std::shared_ptr<Mark>>{M(5)}, {}}, {std::vector<std::shared_ptr<Mark>>{M(6), M(7)}, {M(8)}}};
  struct Case {
    int level;  // where the walk starts
    std::vector<int> ids;
    const char* what;
  };
  // Started at 5, the Nest's inner lists are at 6 and the nodes inside them at 7, the last level
  // walked. One level more cuts off the nodes and the deep lists but keeps 1 and 2; at 7 the Nest
  // is still walked, yet nothing in it can be reached.
  const Case cases[] = {
      {0, {1, 2, 3, 4, 5, 6, 7, 8}, "inner items of the wanted class appended, others walked, at any nesting"},
      {5, {1, 2, 3, 4, 5, 6, 7, 8}, "the nodes of m_NodeGroups are at level 7, the innermost lists of m_Deep too"},
      {6, {1, 2}, "nodes and the innermost deep lists would be at level 8; m_Groups' lists are at 7"},
      {7, {}, "the inner lists themselves would be at level 8"},
  };
  for (const auto& c : cases) {
    // This form of the call adds to the list it is given, so each case needs a new one.
    ObjectCollector::List<Mark> list;
    ObjectCollector::CollectFromField<Mark>(engine::HeldObjectOf(nest), kPublic, list, c.level);
    EXPECT_EQ(Ids(list), c.ids) << c.what;
  }
}

// Objects already seen are not remembered: the mark in m_First and m_Second gives two entries, and
// so does the one shared by the array's node and the slot.
TEST_F(ObjectCollectorTest, OneObjectInTwoFieldsIsFoundTwice) {
  const auto holder = std::make_shared<Holder>();
  holder->m_First = holder->m_Second = M(1);
  holder->m_Slot.m_Mark = holder->m_NodeArray[0].m_Mark = M(2);
  const auto found = ObjectCollector::CollectFromField<Mark>(holder, kPublic);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0], holder->m_First);
  EXPECT_EQ(found[1], holder->m_First);
}

TEST_F(ObjectCollectorTest, NineNestedLevelsStopBeforeTheNinth) {
  std::vector<std::shared_ptr<Node>> chain;
  for (int level = 0; level < 9; ++level) {
    chain.push_back(std::make_shared<Node>());
    // Each mark's id is the level of its node when the walk starts at the front, so the expected
    // ids read directly as the levels reached. Mark 7 is included because a field of the wanted
    // class is added while its owner, at level 7, is being walked.
    chain.back()->m_Mark = M(level);
    if (level > 0) chain[level - 1]->m_Next = chain.back();
  }
  EXPECT_EQ(Ids(ObjectCollector::CollectFromField<Mark>(chain.front(), kPublic)),
            (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}))
      << "levels 0 to 7 are walked; the node at level 8 is not visited";

  // The walk may start deeper: from level 5, three levels remain.
  ObjectCollector::List<Mark> list;
  // A held object is the type, the address and the owner that keeps it alive. Started at 5, the
  // first three nodes are at levels 5, 6 and 7, which gives ids 0, 1 and 2.
  const auto root = engine::HeldObject{engine::Type::Of<Node>(), chain.front().get(), chain.front()};
  ObjectCollector::CollectFromField<Mark>(root, kPublic, list, 5);
  EXPECT_EQ(Ids(list), (std::vector<int>{0, 1, 2}));
}

TEST_F(ObjectCollectorTest, ACycleEndsAtTheDepthLimitWithEveryRoundCollected) {
  auto a = std::make_shared<Node>();
  auto b = std::make_shared<Node>();
  a->m_Mark = M(1);
  b->m_Mark = M(2);
  a->m_Next = b;
  b->m_Next = a;
  // Eight levels shared by two nodes make four rounds of 1 and 2. A mismatch does not leave the
  // test, so the cycle is still broken below.
  EXPECT_EQ(Ids(ObjectCollector::CollectFromField<Mark>(a, kPublic)), (std::vector<int>{1, 2, 1, 2, 1, 2, 1, 2}));
  a->m_Next = nullptr;  // break the cycle so the nodes are freed
}

// What the list held stays in front, and the result is a reference to that same list. An empty
// root gives an empty result, not an empty entry.
TEST_F(ObjectCollectorTest, AGivenListIsAppendedToAndReturned) {
  ObjectCollector::List<Mark> list{M(99)};
  const auto holder = std::make_shared<Holder>();
  holder->m_First = M(1);
  auto& returned = ObjectCollector::CollectFromField<Mark>(holder, kPublic, list);
  EXPECT_EQ(&returned, &list);
  EXPECT_EQ(Ids(list), (std::vector<int>{99, 1, -1, -1, -1}));
  EXPECT_TRUE(ObjectCollector::CollectFromField<Mark>(std::shared_ptr<Holder>(), kPublic).empty()) << "none";
}

TEST_F(ObjectCollectorTest, MemberFilterSelectsAtEveryLevel) {
  struct Case {
    const char* what;
    MemberFilter flags;
    std::vector<int> ids;
  };
  // With the non-public filter the slot's mark 4 is missing, since m_Slot is itself a public field
  // and is not entered. In the case with every instance field, 2 comes last because m_Hidden is
  // registered after the others that give marks. Choosing instance fields without an access level
  // selects nothing.
  const Case cases[] = {
      {"public instance fields", kPublic, {1, -1, -1, 4}},
      {"non-public instance fields", MemberFilter::Instance | MemberFilter::NonPublic, {2}},
      {"static fields", MemberFilter::Static | MemberFilter::Public, {3}},
      {"every instance field", kEvery, {1, -1, -1, 4, 2}},
      {"no access selected", MemberFilter::Instance, {}},
  };
  for (const auto& c : cases) {
    const auto holder = std::make_shared<Holder>();
    holder->m_First = M(1);
    holder->m_Hidden = M(2);
    Holder::s_Shared = M(3);
    holder->m_Slot.m_Mark = M(4);
    EXPECT_EQ(Ids(ObjectCollector::CollectFromField<Mark>(holder, c.flags)), c.ids) << c.what;
  }
}

// The result points into the Holder, so it must keep the whole Holder alive. Once the test's own
// pointer is dropped, reading the mark through the result works because of that shared ownership.
TEST_F(ObjectCollectorTest, ValueRecordsAreFoundInPlaceAndKeepTheirHolderAlive) {
  auto holder = std::make_shared<Holder>();
  holder->m_Slot.m_Mark = M(1);
  const auto found = ObjectCollector::CollectFromField<Slot>(holder, kPublic);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].get(), &holder->m_Slot) << "the record itself, not a copy";
  const std::weak_ptr<Holder> watch = holder;
  holder.reset();
  EXPECT_FALSE(watch.expired()) << "the found record shares ownership with its holder";
  EXPECT_EQ(found[0]->m_Mark->m_Id, 1);
}

TEST_F(ObjectCollectorTest, LiveEntitiesStandForTheirActiveComponentsDestroyedOnesAreObjects) {
  engine::World world;
  const auto live = world.CreateEntity("live");
  const auto active_child = world.CreateEntity("active", live);
  const auto inactive_child = world.CreateEntity("inactive", live);
  const auto under_inactive = world.CreateEntity("under", inactive_child);
  // Switches off this entity and what lies under it: mark 3 on it and mark 4 on its child are both
  // missing when the walk goes through live.
  inactive_child->SetSelfActive(false);
  live->Add<MarkHolder>()->m_Mark = M(1);
  active_child->Add<MarkHolder>()->m_Mark = M(2);
  inactive_child->Add<MarkHolder>()->m_Mark = M(3);
  under_inactive->Add<MarkHolder>()->m_Mark = M(4);

  const auto dead = world.CreateEntity("dead");
  dead->Add<MarkHolder>()->m_Mark = M(5);
  // Kept until the end of the test, so the address compared in the last line still belongs to the
  // destroyed entity.
  const auto dead_memory = dead.Lock();  // a destroyed entity whose memory is still held
  world.DestroyNow(dead);

  auto holder = std::make_shared<Holder>();
  holder->m_Live = live;
  holder->m_Dead = dead;
  // The four empty entries come from the untouched fields. m_Live then gives mark 1 from the
  // entity's own component and 2 from its active child, while the destroyed entity in m_Dead does
  // not lead to its mark 5.
  EXPECT_EQ(Ids(ObjectCollector::CollectFromField<Mark>(holder, kPublic)), (std::vector<int>{-1, -1, -1, -1, 1, 2}));

  const auto components = ObjectCollector::CollectFromField<MarkHolder>(live.Lock(), kPublic);
  ASSERT_EQ(components.size(), 2u) << "the entity's own component and its active child's";
  EXPECT_EQ(components[0].get(), live->FindComponent<MarkHolder>().Lock().get());

  // A list of handles to the wanted class is a list of it: its live items are appended, not walked.
  struct Handles {
    std::vector<Ref<MarkHolder>> m_Holders;
  };
  // Registered for this test alone; the fixture's destructor resets the registry afterwards.
  TypeRegistry::Register<Handles>("Handles", TypeDeclaration<Handles>().Field("m_Holders", &Handles::m_Holders));
  auto handles = std::make_shared<Handles>();
  // The component belongs to the inactive child and is found all the same: being active matters
  // when an entity stands for its components, not when a handle names one directly. The empty
  // handle is skipped.
  handles->m_Holders = {inactive_child->FindComponent<MarkHolder>(), Ref<MarkHolder>()};
  const auto listed = ObjectCollector::CollectFromField<MarkHolder>(handles, kPublic);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]->m_Mark->m_Id, 3);
  EXPECT_TRUE(ObjectCollector::CollectFromField<Mark>(handles, kPublic).size() == 1u)
      << "for another class the handles are walked: the holder's mark";

  // When Entity is the wanted class, the live entity is added as itself, and its active child is
  // not listed besides.
  const auto entities = ObjectCollector::CollectFromField<engine::Entity>(holder, kPublic);
  ASSERT_EQ(entities.size(), 2u) << "both fields hold an entity; the destroyed one is an ordinary object";
  EXPECT_EQ(entities[1].get(), dead_memory.get());
}

// Passing through an entity costs a level: the entity takes one and its component the next.
// Started at 5 the component just fits at 7.
TEST_F(ObjectCollectorTest, EntityComponentsCountAsOneLevelDeeper) {
  engine::World world;
  const auto entity = world.CreateEntity("deep");
  entity->Add<MarkHolder>()->m_Mark = M(1);
  auto holder = std::make_shared<Holder>();
  holder->m_Live = entity;
  const engine::HeldObject root{engine::Type::Of<Holder>(), holder.get(), holder};
  ObjectCollector::List<MarkHolder> list;
  ObjectCollector::CollectFromField<MarkHolder>(root, kPublic, list, 5);
  EXPECT_EQ(list.size(), 1u) << "holder at 5, entity at 6, component at 7";
  // The call adds to the list, so without this the entry from the first walk would hide that the
  // second finds nothing.
  list.clear();
  ObjectCollector::CollectFromField<MarkHolder>(root, kPublic, list, 6);
  EXPECT_TRUE(list.empty()) << "the component would be at level 8";
}

}  // namespace
}  // namespace vemlo
