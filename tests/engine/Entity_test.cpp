/*
 * Exercises the entity world through its public calls: what references report once their object is
 * destroyed, how the parent-child tree is ordered and searched, how coroutine routines advance,
 * and how trees 200,000 levels deep are taken apart. The fixtures inherit world, journal and log;
 * a test builds entities, keeps Ref handles to them, changes the world and then reads the handles
 * again. DestroyNow acts during the call, whereas Destroy only queues until world.Step ends the
 * frame. Probe components write their callbacks to the journal, which is how order and number of
 * callbacks are checked.
 */
#include <gtest/gtest.h>

#include "WorldTestSupport.h"

namespace engine::testing {
namespace {

using ::testing::ElementsAre;

// The id tells apart several markers in one tree, so a search can be checked for which one it
// returned and not just that it found one.
class Marker : public Component {
 public:
  explicit Marker(int id = 0) : id(id) {}
  int id;
};
class OtherMarker : public Component {};

class LivenessTest : public WorldTest {};

TEST_F(LivenessTest, RefTestsFalseOnceDestroyedAndArrowThrowsDefinedErrors) {
  Ref<Entity> empty;
  EXPECT_FALSE(empty);
  EXPECT_TRUE(empty == nullptr);
  // An empty reference and a dead one both test false, but the arrow tells them apart:
  // NullReferenceError here, DestroyedObjectError after the destroy below.
  EXPECT_THROW((void)empty->Name(), NullReferenceError);

  auto entity = world.CreateEntity("E");
  auto marker = entity->Add<Marker>(7);
  Ref<Component> as_base = marker;
  EXPECT_TRUE(marker);
  EXPECT_EQ(marker->id, 7);
  EXPECT_TRUE(as_base == marker);

  world.DestroyNow(entity);
  EXPECT_FALSE(entity);
  EXPECT_FALSE(marker);
  EXPECT_TRUE(marker == nullptr);
  EXPECT_TRUE(marker == empty);  // a destroyed object compares equal to none
  EXPECT_THROW(marker->id, DestroyedObjectError);
  EXPECT_THROW((void)entity->Name(), DestroyedObjectError);
  EXPECT_EQ(marker.Lock(), nullptr);
}

TEST_F(LivenessTest, DestroyedObjectHeldElsewhereStillTestsFalse) {
  auto marker = world.CreateEntity("E")->Add<Marker>();
  const std::shared_ptr<Marker> kept = marker.Get();  // memory stays, the object is still dead
  world.DestroyNow(marker);
  EXPECT_TRUE(kept->IsDestroyed());
  EXPECT_FALSE(marker);
  // Even a new Ref made from a valid pointer tests false, so the answer comes from the object's
  // destroyed state and not from whether its memory is gone.
  EXPECT_FALSE(Ref<Marker>(kept));
}

TEST_F(LivenessTest, DeferredDestroyTakesEffectAtTheEndOfTheFrame) {
  auto entity = world.CreateEntity("E");
  auto probe = entity->Add<Probe>(journal, "P");
  world.Destroy(entity);
  world.Destroy(entity);  // twice is harmless
  EXPECT_TRUE(entity);    // not before the frame ends
  // A step of zero seconds still ends a frame, so the queue is carried out without any game time
  // passing.
  world.Step(0.0f);
  EXPECT_FALSE(entity);
  EXPECT_FALSE(probe);
  EXPECT_EQ(std::count(journal.lines.begin(), journal.lines.end(), "P.Destroyed"), 1);
  world.Destroy(entity);  // a dead object is ignored
  world.DestroyNow(entity);
  world.Step(0.0f);
  EXPECT_TRUE(world.RootEntities().empty());
}

TEST_F(LivenessTest, DestroyingAnEntityDestroysItsSubtreeAndOnlyIt) {
  auto root = world.CreateEntity("Root");
  auto child = world.CreateEntity("Child", root);
  auto grandchild = world.CreateEntity("Grandchild", child);
  auto sibling = world.CreateEntity("Sibling", root);
  grandchild->Add<Probe>(journal, "G");
  // Drops whatever the probe wrote while being added, so the exact match below covers the destroy
  // alone.
  journal.Clear();
  world.DestroyNow(child);
  EXPECT_FALSE(child);
  EXPECT_FALSE(grandchild);
  EXPECT_TRUE(sibling);
  EXPECT_EQ(root->ChildCount(), 1u);
  EXPECT_THAT(journal.lines, ElementsAre("G.Disabled", "G.Destroyed"));
}

TEST_F(LivenessTest, DestroyingAComponentLeavesItsEntity) {
  auto entity = world.CreateEntity("E");
  auto marker = entity->Add<Marker>(1);
  auto other = entity->Add<Marker>(2);
  world.DestroyNow(marker);
  EXPECT_TRUE(entity);
  EXPECT_EQ(entity->FindComponent<Marker>()->id, 2);
  EXPECT_EQ(entity->Components().size(), 1u);
}

// A component added to an entity whose destroy callbacks are running would never be destroyed
// with it, and the frame loop would still step it after the entity is gone.
TEST_F(LivenessTest, AddingAComponentToAnEntityBeingDestroyedIsRefused) {
  auto entity = world.CreateEntity("E");
  auto probe = entity->Add<Probe>(journal, "E");
  Ref<Marker> late;
  bool refused = false;
  // Runs inside DestroyNow, while the entity is half taken down. The error is caught here so that
  // it does not leave the callback, and the assignment to late never happens.
  probe->on_destroyed = [&] {
    try {
      late = entity->Add<Marker>(9);
    } catch (const DestroyedObjectError&) {
      refused = true;
    }
  };
  world.DestroyNow(entity);
  EXPECT_TRUE(refused);
  EXPECT_FALSE(late);
  world.Step(1.0f / 60.0f);  // nothing of the entity is stepped any more
  EXPECT_EQ(log->Count(LogLevel::Error), 0u);
}

TEST_F(LivenessTest, CallbacksDuringDestroyMayDestroyAgainOrQueueMore) {
  auto a = world.CreateEntity("A");
  auto b = world.CreateEntity("B");
  auto probe = a->Add<Probe>(journal, "A");
  probe->on_destroyed = [&] {
    world.DestroyNow(a);  // re-entrant destroy of the entity being destroyed
    world.Destroy(b);           // queued from inside the flush: carried out in the same flush
  };
  // The single Step takes A from the queue, A's callback asks for A again without a second
  // Destroyed line, and B, queued meanwhile, is dead before Step returns.
  world.Destroy(a);
  world.Step(0.0f);
  EXPECT_FALSE(a);
  EXPECT_FALSE(b);
  EXPECT_EQ(std::count(journal.lines.begin(), journal.lines.end(), "A.Destroyed"), 1);
}

class HierarchyTest : public WorldTest {};

TEST_F(HierarchyTest, ChildrenKeepTheirOrderAndPathsResolve) {
  auto screens = world.CreateEntity("Screens");
  auto home = world.CreateEntity("Home", screens);
  auto header = world.CreateEntity("Header", screens);
  auto button = world.CreateEntity("Button", home);
  EXPECT_EQ(screens->Child(0), home);
  EXPECT_EQ(screens->Child(1), header);
  // Two children make 0 and 1 the valid indexes, so 2 is the first one refused. An index out of
  // range throws, while a path that is not found gives an empty reference.
  EXPECT_THROW((void)screens->Child(2), ArgumentOutOfRangeError);
  EXPECT_EQ(world.Find("Screens/Home/Button"), button);
  EXPECT_EQ(screens->Find("Home/Button"), button);
  EXPECT_FALSE(world.Find("Screens/Missing"));
  EXPECT_EQ(button->Path(), "Screens/Home/Button");
  // Header goes from index 1 to 0 and pushes Home from 0 to 1; no child is lost or swapped out.
  header->MoveToIndex(0);
  EXPECT_EQ(screens->Child(0), header);
  EXPECT_EQ(home->IndexInParent(), 1u);
}

TEST_F(HierarchyTest, ParentingUnderItselfOrADescendantIsRefused) {
  auto a = world.CreateEntity("A");
  auto b = world.CreateEntity("B", a);
  // B is already below A, so this would close a loop with no root above it.
  EXPECT_THROW(a->SetParent(b), InvalidOperationError);
  EXPECT_THROW(a->SetParent(a), InvalidOperationError);
  // A null parent makes the entity a root, which is why two roots are counted next.
  b->SetParent(nullptr);
  EXPECT_EQ(world.RootEntities().size(), 2u);
  EXPECT_FALSE(b->Parent());
}

TEST_F(HierarchyTest, LayersAreZeroToThirtyOneWithNamedTable) {
  auto e = world.CreateEntity("E");
  auto child = world.CreateEntity("C", e);
  for (int bad : {-1, 32, 100}) EXPECT_THROW(e->SetLayer(bad), ArgumentOutOfRangeError) << bad;
  world.Layers().SetName(8, "FieldObject");
  world.Layers().SetName(9, "TappedObject");
  EXPECT_EQ(world.Layers().IndexOf("FieldObject"), 8);
  EXPECT_EQ(world.Layers().IndexOf("Default"), 0);
  EXPECT_EQ(world.Layers().IndexOf("Nope"), -1);
  EXPECT_EQ(world.Layers().NameOf(9), "TappedObject");
  // An unknown name adds no bit and raises no error: 256 for layer 8 plus 512 for layer 9 gives
  // 768.
  EXPECT_EQ(world.Layers().MaskOf({"FieldObject", "TappedObject", "Nope"}), (1u << 8) | (1u << 9));
  e->SetLayerOfTree(31);
  EXPECT_EQ(child->Layer(), 31);
}

TEST_F(HierarchyTest, ComponentSearchesAlongTheHierarchy) {
  auto root = world.CreateEntity("Root");
  auto mid = world.CreateEntity("Mid", root);
  auto leaf = world.CreateEntity("Leaf", mid);
  auto leaf2 = world.CreateEntity("Leaf2", mid);
  // Markers by place: Root has 1, Leaf 3 and Leaf2 4, while Mid between them has only an
  // OtherMarker.
  root->Add<Marker>(1);
  mid->Add<OtherMarker>();
  leaf->Add<Marker>(3);
  leaf2->Add<Marker>(4);

  EXPECT_EQ(leaf->FindInAncestors<Marker>()->id, 3);  // itself first
  EXPECT_TRUE(leaf->FindInAncestors<OtherMarker>());
  EXPECT_EQ(mid->FindInDescendants<Marker>()->id, 3);  // depth first, in child order
  // The searched entity counts as well: ids 1, 3 and 4.
  EXPECT_EQ(root->FindAllInDescendants<Marker>().size(), 3u);
  EXPECT_FALSE(leaf->FindComponent<OtherMarker>());

  leaf->SetSelfActive(false);
  EXPECT_EQ(mid->FindInDescendants<Marker>()->id, 4);  // inactive entities are skipped by default
  EXPECT_EQ(mid->FindInDescendants<Marker>(true)->id, 3);
  EXPECT_EQ(root->FindAllInDescendants<Marker>().size(), 2u);
  EXPECT_EQ(root->FindAllInDescendants<Marker>(true).size(), 3u);
  EXPECT_EQ(world.FindAllInScene<Marker>().size(), 2u);
  mid->SetSelfActive(false);
  EXPECT_FALSE(leaf2->FindInAncestors<OtherMarker>());
  EXPECT_TRUE(leaf2->FindInAncestors<OtherMarker>(true));
  // Leaf2 carries marker 4 itself, but it is inactive through Mid, so the search passes over both
  // and ends at Root's marker 1.
  EXPECT_EQ(leaf2->FindInAncestors<Marker>()->id, 1);  // the active root
}

TEST_F(HierarchyTest, InterfaceRefsShareTheObjectsLiveness) {
  // The interface does not derive from Component, so a reference to it has to take its liveness
  // from the object it was converted from.
  struct IThing {
    virtual ~IThing() = default;
    virtual int Value() const = 0;
  };
  struct Thing : Component, IThing {
    int Value() const override { return 5; }
  };
  auto thing = world.CreateEntity("E")->Add<Thing>();
  Ref<IThing> as_interface = thing.As<IThing>();
  ASSERT_TRUE(as_interface);
  EXPECT_EQ(as_interface->Value(), 5);
  EXPECT_TRUE(as_interface == thing);
  world.DestroyNow(thing);
  EXPECT_FALSE(as_interface);
  EXPECT_THROW(as_interface->Value(), DestroyedObjectError);
}

class RoutineStepTest : public WorldTest {};

// Counts once before each yield and once after the last, so a full run adds yields + 1: with 2
// yields the count ends at 3.
Routine Counter(int* count, int yields) {
  for (int i = 0; i < yields; ++i) {
    ++*count;
    co_yield nullptr;
  }
  ++*count;
}

Routine Outer(std::vector<std::string>* out) {
  out->push_back("outer.start");
  co_yield [](std::vector<std::string>* o) -> Routine {
    o->push_back("inner");
    co_yield nullptr;
    o->push_back("inner.end");
  }(out);
  out->push_back("outer.end");
}

class CountdownWait : public IRoutineWait {
 public:
  explicit CountdownWait(int frames) : frames_(frames) {}
  // Counts down on each poll: made with 3, it gives 2 and 1 (still waiting), then 0, which lets
  // the routine go on at the third poll.
  bool StillWaiting() override { return --frames_ > 0; }

 private:
  int frames_;
};

TEST_F(RoutineStepTest, FirstStepAtStartThenOnePerFrame) {
  auto holder = world.CreateEntity("H")->Add<Probe>(journal, "H");
  int count = 0;
  auto handle = holder->StartRoutine(Counter(&count, 2));
  // StartRoutine itself runs the body up to its first yield, before any frame is stepped.
  EXPECT_EQ(count, 1);
  world.Step(0.0f);
  EXPECT_EQ(count, 2);
  world.Step(0.0f);
  EXPECT_EQ(count, 3);
  EXPECT_FALSE(handle.IsRunning());
}

TEST_F(RoutineStepTest, NestedRoutinesRunInPlaceAndWaitsHoldTheRoutine) {
  auto holder = world.CreateEntity("H")->Add<Probe>(journal, "H");
  std::vector<std::string> out;
  holder->StartRoutine(Outer(&out));
  EXPECT_THAT(out, ElementsAre("outer.start", "inner"));
  world.Step(0.0f);
  // The step that finishes the inner routine also resumes the outer one, so nesting costs no extra
  // frame.
  EXPECT_THAT(out, ElementsAre("outer.start", "inner", "inner.end", "outer.end"));

  int resumed = 0;
  // The pointer is passed as a parameter because parameters are copied into the coroutine's frame.
  // A capture would live in the temporary lambda, which is gone after this statement while the
  // routine still waits.
  holder->StartRoutine([](int* r) -> Routine {
    co_yield std::make_shared<CountdownWait>(3);
    ++*r;
  }(&resumed));
  world.Step(0.0f);
  world.Step(0.0f);
  EXPECT_EQ(resumed, 0);
  world.Step(0.0f);
  EXPECT_EQ(resumed, 1);
}

TEST_F(RoutineStepTest, RoutinesStopWithTheirOwnerOrOnRequest) {
  auto entity = world.CreateEntity("H");
  auto holder = entity->Add<Probe>(journal, "H");
  int a = 0, b = 0, c = 0;
  // Ten yields are far more than the frames stepped here, so a count that stays at 1 means the
  // routine was ended and did not finish by itself.
  auto stopped = holder->StartRoutine(Counter(&a, 10));
  holder->StopRoutine(stopped);
  world.Step(0.0f);
  EXPECT_EQ(a, 1);

  holder->StartRoutine(Counter(&b, 10));
  entity->SetSelfActive(false);  // a routine does not survive its entity's deactivation
  world.Step(0.0f);
  // Activating the entity again does not bring the routine back: the count is still 1 after
  // another step.
  entity->SetSelfActive(true);
  world.Step(0.0f);
  EXPECT_EQ(b, 1);

  holder->StartRoutine(Counter(&c, 10));
  world.DestroyNow(holder);
  world.Step(0.0f);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(world.RunningRoutineCount(), 0u);
}

TEST_F(RoutineStepTest, AThrowingRoutineIsLoggedAndEnds) {
  auto holder = world.CreateEntity("H")->Add<Probe>(journal, "H");
  // Yields once before throwing, so the error arises inside world.Step and not in StartRoutine;
  // Step has to log it and return normally.
  auto handle = holder->StartRoutine([]() -> Routine {
    co_yield nullptr;
    throw std::runtime_error("routine failed");
  }());
  world.Step(0.0f);
  EXPECT_FALSE(handle.IsRunning());
  ASSERT_EQ(log->Count(LogLevel::Error), 1u);
  EXPECT_NE(log->Texts(LogLevel::Error)[0].find("routine failed"), std::string::npos);
}

TEST_F(RoutineStepTest, StartingOnAnInactiveEntityIsAnError) {
  auto entity = world.CreateEntity("H");
  auto holder = entity->Add<Probe>(journal, "H");
  entity->SetSelfActive(false);
  int count = 0;
  // The refusal is a logged error and a handle that is not running, not an exception, and the body
  // does not run even to its first yield.
  EXPECT_FALSE(holder->StartRoutine(Counter(&count, 1)).IsRunning());
  EXPECT_EQ(count, 0);
  EXPECT_EQ(log->Count(LogLevel::Error), 1u);
}

// Deep chains, such as content or code can make: taking one apart must not need a stack frame per
// level. Far deeper than the machine stack holds frames of the old recursive destructor.
class DeepChainTest : public WorldTest {
 protected:
  // With one stack frame per level, even 48 bytes a frame would come to 9.6 MB, more than the
  // usual 8 MB stack on Linux.
  static constexpr int kDepth = 200'000;
  // Hangs each new link under the one before and returns the deepest, which ends up kDepth levels
  // below root.
  Ref<Entity> Chain(Ref<Entity> root) {
    Ref<Entity> last = root;
    for (int i = 0; i < kDepth; ++i) last = world.CreateEntity("Link", last);
    return last;
  }
};

TEST_F(DeepChainTest, DestroyingADeepChainTakesItApart) {
  const auto root = world.CreateEntity("Root");
  const auto last = Chain(root);
  last->Add<Marker>(1);
  world.DestroyNow(root);
  EXPECT_FALSE(root);
  EXPECT_FALSE(last);
}

// The layer goes to every entity below, siblings and a chain deeper than the machine stack alike;
// a layer out of range changes nothing.
TEST_F(DeepChainTest, SetLayerOfTreeReachesEveryLinkOfADeepChain) {
  const auto root = world.CreateEntity("Root");
  const auto sibling = world.CreateEntity("Sibling", root);
  const auto last = Chain(root);
  root->SetLayerOfTree(7);
  EXPECT_EQ(sibling->Layer(), 7);
  int depth = 0;
  // Takes the last child at every level: Root holds Sibling at 0 and the first link at 1, so this
  // follows the chain. It loops instead of recursing, for the same depth reason.
  for (Ref<Entity> at = root;; at = at->Child(at->ChildCount() - 1)) {
    ASSERT_EQ(at->Layer(), 7) << depth;
    if (at->ChildCount() == 0) break;
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_THROW(root->SetLayerOfTree(32), ArgumentOutOfRangeError);
  EXPECT_EQ(last->Layer(), 7);
}

// Has no expectations of its own; it passes when the fixture is torn down without running out of
// stack.
TEST_F(DeepChainTest, ADeepTemplateDiesWithItsWorld) {
  const auto root = world.CreateTemplate("Template");
  (void)Chain(root);
  // The world's teardown lets go of the template tree it holds.
}

TEST_F(DeepChainTest, AChildHeldElsewhereOutlivesItsParentWhole) {
  const auto root = world.CreateEntity("Root");
  const auto middle = world.CreateEntity("Middle", root);
  const auto below = world.CreateEntity("Below", middle);
  // Taken before the destroy, this is the one owning pointer the test keeps, and it holds Middle
  // only; Below has to stay alive through Middle's list of children.
  const auto keep = middle.LockEvenIfDestroyed();
  world.DestroyNow(root);
  ASSERT_FALSE(root.LockEvenIfDestroyed()) << "the root is gone";
  EXPECT_EQ(keep->ChildCount(), 1u) << "what someone else still holds keeps its children";
  // Compares the pointers themselves, since a reference to a destroyed object equals an empty one
  // and would prove little.
  EXPECT_EQ(keep->Children()[0].LockEvenIfDestroyed(), below.LockEvenIfDestroyed());
}

}  // namespace
}  // namespace engine::testing
