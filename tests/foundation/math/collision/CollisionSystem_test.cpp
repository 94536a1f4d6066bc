/*
 * Drives the collision passes through whole frames and then the pair tests beneath them. The
 * fixture puts a CollisionSystem under a TaskSystem; tests register colliders on the attack,
 * defend or push side, enter filters and callbacks, run a pass and inspect the reports that
 * Recorder copied. A frame copies poses into the primitives, runs the push pass in sub-steps, then
 * matches attackers with defenders. The last tests skip the registries and hand primitives
 * straight to the pair functions, comparing the answers and records with known cases or with a
 * direct shape test.
 */
#include "foundation/math/collision/CollisionSystem.h"

#include <gmock/gmock.h>
#include <map>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/World.h"
#include "foundation/tasks/TaskSystem.h"

namespace vemlo {
namespace {

using engine::Vector2;
using ColliderPtr = CollisionSystem::ColliderPtr;
using MathExt::IntersectInfo;

// Reaches the pair tests the passes are built from.
class PairTests : public CollisionSystem {
 public:
  using CollisionSystem::FindIntersect2D;
  using CollisionSystem::FindIntersect2DWidthIteration;
  using CollisionSystem::GetVsType2D;
};

// A copy of one report, so that it can be checked after the pass has ended. Suffix 0 is the first
// collider of the pair (the attacker in the hit pass), 1 the second. The shared pointers keep the
// reported objects alive even if a registry drops them.
struct Hit {
  ColliderPtr collider0, collider1;
  std::shared_ptr<CollisionPrimitive2D> primitive0, primitive1;
  Vector2 pos0, pos1, normal0, normal1;
  float distance0, distance1;
};

::testing::AssertionResult Near(const Vector2& actual, const Vector2& expected) {
  if (Vector2::Distance(actual, expected) <= 1e-5f) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " is not " << expected;
}

class CollisionSystemTest : public ::testing::Test {
 protected:
  // Both singletons are reset before the components are added, so that an instance left by an
  // earlier test cannot stand in the way. The task system is created with one root before the
  // collision system is added under index 0.
  CollisionSystemTest() {
    TaskSystem::ResetForTests();
    CollisionSystem::ResetForTests();
    tasks = world.CreateEntity("Tasks")->Add<TaskSystem>();
    tasks->Create(1);
    system = world.CreateEntity("Collision")->Add<CollisionSystem>();
    tasks->Add(0, system);
  }
  ~CollisionSystemTest() override {
    // This body runs before the members are destroyed, so the static state is cleared while the
    // world and its components still exist.
    TaskSystem::ResetForTests();
    CollisionSystem::ResetForTests();
  }

  // A collider at rest at `pos` with one circle.
  static ColliderPtr CircleAt(const Vector2& pos, float radius = 1.0f) {
    auto collider = std::make_shared<CollisionCollider2D>();
    collider->AddPrimitive(Circle2D({0, 0}, radius));
    // Both poses are given the same value. The one-argument form would leave the origin as the
    // previous pose of a new collider, and the push sub-steps would then sweep it from there to
    // pos.
    collider->UpdateCollider(pos, pos, 0.0f, 0.0f);
    return collider;
  }

  CollisionSystem::Collider2DEventHandler Recorder(std::vector<Hit>& hits) {
    // The vector is captured by reference and must outlive each pass that can still call this
    // handler; the fixture's own members do.
    return [&hits](const HitInfo2D& h0, const HitInfo2D& h1) {
      hits.push_back({h0.GetCollider(), h1.GetCollider(), h0.GetPrimitive(), h1.GetPrimitive(), h0.GetHitPos(), h1.GetHitPos(),
                      h0.GetHitNormal(), h1.GetHitNormal(), h0.GetDistance(), h1.GetDistance()});
    };
  }

  void Frame() {
    tasks->TaskUpdate();
    tasks->TaskLateUpdate();
  }

  engine::World world;
  engine::Ref<TaskSystem> tasks;
  engine::Ref<CollisionSystem> system;
  std::vector<Hit> hits;
  std::vector<Hit> pushes;
};

TEST_F(CollisionSystemTest, RegistersItselfAndRunsFromItsTaskSystem) {
  EXPECT_EQ(CollisionSystem::GetInstance(), system);
  EXPECT_EQ(system->GetPushIteration(), 1);
  const auto attacker = CircleAt({0, 0});
  const auto defender = CircleAt({1.5f, 0});
  system->AddAtkCollider(attacker);
  system->AddDfdCollider(defender);
  system->EntryOnHitColliderCallback(Recorder(hits));
  Frame();
  ASSERT_EQ(hits.size(), 1u);
  const Hit& hit = hits[0];
  EXPECT_EQ(hit.collider0, attacker);
  EXPECT_EQ(hit.collider1, defender);
  EXPECT_EQ(hit.primitive0, attacker->GetPrimitives()[0]);
  EXPECT_EQ(hit.primitive1, defender->GetPrimitives()[0]);
  // Two unit circles 1.5 apart overlap by 0.5, reported as the distance 1.5 - 2 = -0.5. Each
  // position is the point of that circle's own rim facing the other: x = 1 for the attacker, 1.5 -
  // 1 = 0.5 for the defender. Each normal points away from the other circle, the way its owner
  // would have to move to separate.
  EXPECT_TRUE(Near(hit.pos0, {1, 0}));
  EXPECT_TRUE(Near(hit.normal0, {-1, 0}));
  EXPECT_FLOAT_EQ(hit.distance0, -0.5f);
  EXPECT_TRUE(Near(hit.pos1, {0.5f, 0}));
  EXPECT_TRUE(Near(hit.normal1, {1, 0}));
  EXPECT_FLOAT_EQ(hit.distance1, -0.5f);
}

TEST_F(CollisionSystemTest, PosesAreCopiedIntoThePrimitivesBeforeThePass) {
  const auto attacker = CircleAt({0, 0});
  const auto defender = CircleAt({10, 0});
  system->AddAtkCollider(attacker);
  system->AddDfdCollider(defender);
  system->EntryOnHitColliderCallback(Recorder(hits));
  Frame();
  EXPECT_TRUE(hits.empty());
  defender->UpdateCollider({1.5f, 0});  // the system, not the caller, copies the pose in
  Frame();
  EXPECT_EQ(hits.size(), 1u);
}

TEST_F(CollisionSystemTest, PushSubStepsSampleTheMotion) {
  struct Case {
    const char* name;
    int iteration;
    Vector2 from, to;  // of the moving collider; the other rests at the origin
    std::vector<float> separations;  // of each report, in order
  };
  // With n steps the samples lie at rates 1/n, 2/n up to 1, and the start pose is not among them.
  // Moving from x = -1.5 to 0.25 in two steps samples x = -0.625 and 0.25, giving 0.625 - 2 =
  // -1.375 and 0.25 - 2 = -1.75. One step from -5 to 5 looks at x = 5 alone and misses the
  // crossing.
  const Case cases[] = {
      {"passes through between frames, one step", 1, {-5, 0}, {5, 0}, {}},
      {"passes through, two steps", 2, {-5, 0}, {5, 0}, {-2.0f}},  // at rate 0.5 only, centred
      {"stays overlapping", 2, {-1.5f, 0}, {0.25f, 0}, {-1.375f, -1.75f}},
      {"meets only at the end", 2, {-6, 0}, {-1.5f, 0}, {-0.5f}},
      {"no push pass", 0, {0.5f, 0}, {0.5f, 0}, {}},
      {"no push pass below zero", -2, {0.5f, 0}, {0.5f, 0}, {}},
  };
  system->EntryOnPushColliderCallback(Recorder(pushes));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The colliders of the last case must go, or they would form extra pairs. The callback entered
    // before the loop survives this call and keeps reporting.
    system->CrearAllColliders();
    pushes.clear();
    const auto resting = CircleAt({0, 0});
    const auto moving = CircleAt({0, 0});
    moving->UpdateCollider(c.to, c.from, 0.0f, 0.0f);
    // Pairs follow the order of entry. Adding the resting collider first makes the moving one the
    // second of the pair, which the checks on collider1 and distance1 rely on.
    system->AddPushCollider(resting);
    system->AddPushCollider(moving);
    system->SetPushIteration(c.iteration);
    system->TaskUpdate();
    // The sizes must agree before the loop below indexes separations by the number of pushes.
    ASSERT_EQ(pushes.size(), c.separations.size());
    for (std::size_t i = 0; i < pushes.size(); ++i) {
      EXPECT_EQ(pushes[i].collider1, moving);
      EXPECT_NEAR(pushes[i].distance1, c.separations[i], 1e-5f);
    }
  }
}

TEST_F(CollisionSystemTest, ThePushPassRunsInTheFramePassWithItsOwnFiltersAndCallbacks) {
  const auto a = CircleAt({0, 0});
  const auto b = CircleAt({1, 0});
  system->AddPushCollider(a);
  system->AddPushCollider(b);
  system->AddAtkCollider(a);
  system->EntryOnPushColliderCallback(Recorder(pushes));
  system->EntryOnHitColliderCallback(Recorder(hits));
  int pushFilterCalls = 0;
  // The filter is asked again for the pair in every sub-step, not once per frame: one pair and
  // three sub-steps make three calls.
  system->EntryNeedsExecutePushColliderHandler([&](const ColliderPtr& c0, const ColliderPtr& c1) {
    ++pushFilterCalls;
    EXPECT_EQ(c0, a);
    EXPECT_EQ(c1, b);
    return true;
  });
  system->SetPushIteration(3);
  Frame();
  EXPECT_EQ(pushFilterCalls, 3);
  EXPECT_EQ(pushes.size(), 3u);  // once per sub-step
  EXPECT_TRUE(hits.empty());     // no defender
}

TEST_F(CollisionSystemTest, EveryFilterIsAskedAndOneRefusalSkipsThePair) {
  system->AddAtkCollider(CircleAt({0, 0}));
  system->AddDfdCollider(CircleAt({1, 0}));
  system->EntryOnHitColliderCallback(Recorder(hits));
  std::vector<std::string> calls;
  system->EntryNeedsExecuteHitColliderHandler([&](const ColliderPtr&, const ColliderPtr&) {
    calls.push_back("refuse");
    return false;
  });
  const CollisionSystem::NeedsExecuteCollider2DHandler allow = [&](const ColliderPtr&, const ColliderPtr&) {
    calls.push_back("allow");
    return true;
  };
  // The refusing filter was entered first, so a pass that stopped at the first refusal would leave
  // "allow" out of calls. A later yes does not undo an earlier no.
  system->EntryNeedsExecuteHitColliderHandler(allow);
  Frame();
  EXPECT_THAT(calls, ::testing::ElementsAre("refuse", "allow"));
  EXPECT_TRUE(hits.empty());
}

TEST_F(CollisionSystemTest, EachPrimitiveOfTheFirstColliderReportsItsFirstOverlap) {
  auto twoCircles = std::make_shared<CollisionCollider2D>();
  // Each circle's centre is the square root of 1.04, about 1.02, from (1, 0), well under the
  // radius sum of 2, so both overlap the defender.
  twoCircles->AddPrimitive(Circle2D({0, 0.2f}, 1));
  twoCircles->AddPrimitive(Circle2D({0, -0.2f}, 1));
  twoCircles->UpdateCollider({0, 0}, {0, 0});
  system->AddAtkCollider(twoCircles);
  system->AddDfdCollider(CircleAt({1, 0}));
  system->EntryOnHitColliderCallback(Recorder(hits));
  Frame();
  EXPECT_EQ(hits.size(), 2u);  // both primitives overlap the one circle

  hits.clear();
  system->CrearAllColliders();
  // The roles are swapped with the same shapes. The search for a primitive of the first collider
  // ends at its first overlap in the second collider's list, so the count drops from two to one.
  system->AddAtkCollider(CircleAt({1, 0}));
  system->AddDfdCollider(twoCircles);
  Frame();
  ASSERT_EQ(hits.size(), 1u);  // one primitive overlapping two reports once, against the first
  EXPECT_EQ(hits[0].primitive1, twoCircles->GetPrimitives()[0]);
}

TEST_F(CollisionSystemTest, CapsuleAndCircleReportTheSameOverlapInEitherOrder) {
  auto capsule = std::make_shared<CollisionCollider2D>();
  capsule->AddPrimitive(Capsule2D({-2, 0}, {2, 0}, 0.5f));
  capsule->UpdateCollider({0, 0}, {0, 0});
  // The centre lies 0.8 above the capsule's segment and the radii add up to 1, so the distance is
  // 0.8 - 1 = -0.2. The side that names the capsule differs between the two runs, but its own
  // values must not.
  const auto circle = CircleAt({0.5f, 0.8f}, 0.5f);
  system->EntryOnHitColliderCallback(Recorder(hits));
  system->AddAtkCollider(capsule);
  system->AddDfdCollider(circle);
  Frame();
  system->CrearAllColliders();
  system->AddAtkCollider(circle);
  system->AddDfdCollider(capsule);
  Frame();
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].collider0, capsule);
  EXPECT_EQ(hits[1].collider0, circle);
  EXPECT_TRUE(Near(hits[0].pos0, hits[1].pos1));
  EXPECT_TRUE(Near(hits[0].pos1, hits[1].pos0));
  EXPECT_TRUE(Near(hits[0].normal0, {0, -1}));
  EXPECT_TRUE(Near(hits[1].normal1, {0, -1}));
  EXPECT_FLOAT_EQ(hits[0].distance0, -0.2f);
  EXPECT_FLOAT_EQ(hits[1].distance1, -0.2f);
}

TEST_F(CollisionSystemTest, RegistriesHoldEachColliderOnceAndCallbacksAsOftenAsEntered) {
  const auto attacker = CircleAt({0, 0});
  system->AddAtkCollider(attacker);
  // Adding a collider that is already registered changes nothing, so the pair is not tested twice.
  // Callbacks differ: each entry is kept and called.
  system->AddAtkCollider(attacker);
  EXPECT_EQ(system->GetAtkColliders().Count(), 1u);
  system->AddDfdCollider(CircleAt({1, 0}));
  const auto recorder = Recorder(hits);
  system->EntryOnHitColliderCallback(recorder);
  system->EntryOnHitColliderCallback(recorder);
  Frame();
  EXPECT_EQ(hits.size(), 2u);
  // One removal takes out one of the two equal entries, which leaves a single report per frame.
  EXPECT_TRUE(system->RemoveOnHitColliderCallback(recorder));
  hits.clear();
  Frame();
  EXPECT_EQ(hits.size(), 1u);

  // An empty filter or callback is refused instead of failing later inside a pass.
  EXPECT_THROW(system->EntryOnHitColliderCallback({}), engine::ArgumentNullError);
  EXPECT_THROW(system->EntryNeedsExecutePushColliderHandler({}), engine::ArgumentNullError);

  system->RemoveCollider(attacker);
  EXPECT_EQ(system->GetAtkColliders().Count(), 0u);
  system->CrearAllColliders();
  EXPECT_EQ(system->GetDfdColliders().Count(), 0u);
}

TEST_F(CollisionSystemTest, AColliderOnBothSidesMeetsItselfUnlessAFilterRefuses) {
  const auto both = CircleAt({0, 0});
  system->AddAtkCollider(both);
  system->AddDfdCollider(both);
  system->EntryOnHitColliderCallback(Recorder(hits));
  // The pass does not compare the two colliders of a pair. A circle against itself has centre
  // distance 0 and so reports 0 - 2 = -2; keeping such pairs out is left to a filter like the one
  // below.
  Frame();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].collider0, hits[0].collider1);
  EXPECT_FLOAT_EQ(hits[0].distance0, -2.0f);
  system->EntryNeedsExecuteHitColliderHandler([](const ColliderPtr& c0, const ColliderPtr& c1) { return c0 != c1; });
  hits.clear();
  Frame();
  EXPECT_TRUE(hits.empty());
}

TEST_F(CollisionSystemTest, PushCollidersRemovedInsideAHandlerChangeTheRemainingPairsByIndex) {
  std::vector<std::string> names;
  // Raw pointers serve as keys so that the map does not hold the colliders alive, which would
  // defeat the expiry check at the end.
  std::map<const CollisionCollider2D*, std::string> nameOf;
  std::weak_ptr<CollisionCollider2D> first;
  for (const char* name : {"A", "B", "C", "D"}) {
    auto collider = CircleAt({0, 0});  // all overlapping
    nameOf[collider.get()] = name;
    // This sets first on the first turn, for A; after that the registry keeps A alive, lock
    // succeeds and first stays as it is.
    if (!first.lock()) first = collider;
    system->AddPushCollider(collider);  // the registry holds the only reference
  }
  system->EntryOnPushColliderCallback([&](const HitInfo2D& h0, const HitInfo2D& h1) {
    names.push_back(nameOf[h0.GetCollider().get()] + nameOf[h1.GetCollider().get()]);
    // Removing A shifts the list to B, C, D while the pass goes on with its indices. The next
    // pair, 0 and 2, is now B and D, then 1 and 2 is C and D. B and C are not tested against each
    // other in this frame.
    if (names.size() == 1) system->RemovePushCollider(h0.GetCollider());
  });
  Frame();
  EXPECT_THAT(names, ::testing::ElementsAre("AB", "BD", "CD"));
  EXPECT_TRUE(first.expired());  // A went with the registry's reference, after its pair finished
  EXPECT_EQ(system->GetPushColliders().Count(), 3u);
}

TEST_F(CollisionSystemTest, ChangingTheHitRegistriesOrAPrimitiveListDuringThePassIsAnError) {
  const auto attacker = CircleAt({0, 0});
  const auto defender = CircleAt({1, 0});
  const auto second = CircleAt({-1, 0});
  system->AddAtkCollider(attacker);
  system->AddDfdCollider(defender);
  system->AddDfdCollider(second);

  int calls = 0;
  const CollisionSystem::Collider2DEventHandler removeAttacker = [&](const HitInfo2D&, const HitInfo2D&) {
    ++calls;
    system->RemoveAtkCollider(attacker);
  };
  system->EntryOnHitColliderCallback(removeAttacker);
  // Both defenders overlap the attacker, so a pass that carried on would call the handler twice.
  // Unlike the push pass, the hit pass does not tolerate a registry that changes under it.
  EXPECT_THROW(system->TaskUpdate(), engine::InvalidOperationError);
  EXPECT_EQ(calls, 1);  // the rest of the pass is skipped
  system->RemoveOnHitColliderCallback(removeAttacker);

  // The handler above took the attacker out, so it has to be registered again before there is a
  // pair to report.
  system->AddAtkCollider(attacker);
  // Here the registries stay as they are and the attacker's own primitive list grows while the
  // pass is using it, which raises the same error.
  system->EntryOnHitColliderCallback([&](const HitInfo2D& h0, const HitInfo2D&) { h0.GetCollider()->AddPrimitive(Circle2D({0, 0}, 1)); });
  EXPECT_THROW(system->TaskUpdate(), engine::InvalidOperationError);
}

TEST_F(CollisionSystemTest, AFilterThatChangesTheDefendRegistryIsAnError) {
  const auto defender = CircleAt({1, 0});
  system->AddAtkCollider(CircleAt({0, 0}));
  system->AddDfdCollider(defender);
  system->EntryNeedsExecuteHitColliderHandler([&](const ColliderPtr&, const ColliderPtr& c1) {
    system->RemoveDfdCollider(c1);
    return true;
  });
  // The filter allows the pair and no other defender is left, yet the pass still fails: the change
  // itself is the error, not a missing element.
  EXPECT_THROW(system->TaskUpdate(), engine::InvalidOperationError);
}

TEST_F(CollisionSystemTest, ACallbackErrorLeavesTheFramePass) {
  system->AddPushCollider(CircleAt({0, 0}));
  system->AddPushCollider(CircleAt({1, 0}));
  system->AddAtkCollider(CircleAt({0, 0}));
  system->AddDfdCollider(CircleAt({1, 0}));
  system->EntryOnPushColliderCallback([](const HitInfo2D&, const HitInfo2D&) { throw std::runtime_error("push failed"); });
  system->EntryOnHitColliderCallback(Recorder(hits));
  // The error passes through the task system with its type unchanged. The push pass comes first,
  // so its failure keeps the hit pass from running, although that attacker and defender overlap.
  EXPECT_THROW(tasks->TaskUpdate(), std::runtime_error);
  EXPECT_TRUE(hits.empty());
}

TEST_F(CollisionSystemTest, APushIterationAboveTheBoundIsStoredAndEachFrameTakesTheBoundWithOneWarningPerChange) {
  const auto log = engine::Log::Capture();
  system->AddPushCollider(CircleAt({0, 0}));
  system->AddPushCollider(CircleAt({1, 0}));  // overlapping at every sample: one push per sub-step
  system->EntryOnPushColliderCallback(Recorder(pushes));
  // One setting and what it should lead to. The warning count is a running total over all the
  // steps so far, since the log capture is shared by the whole table.
  struct Step {
    int iteration;
    int frames;
    std::size_t pushes_per_frame;
    std::size_t warnings_after;
  };
  const int bound = CollisionSystem::MAX_PUSH_ITERATION;
  const Step steps[] = {
      {bound, 1, static_cast<std::size_t>(bound), 0},
      {bound + 1, 2, static_cast<std::size_t>(bound), 1},  // warned in the first frame only
      {2147483647, 1, static_cast<std::size_t>(bound), 2},  // a new value: warned again
      {2147483647, 1, static_cast<std::size_t>(bound), 2},  // the same value again is no change
      {3, 1, 3, 2},
      {-1, 1, 0, 2},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.iteration);
    system->SetPushIteration(step.iteration);
    // The getter answers with the value as it was set, even above the bound or below zero; the
    // limit applies when a pass runs.
    EXPECT_EQ(system->GetPushIteration(), step.iteration);
    for (int f = 0; f < step.frames; ++f) {
      pushes.clear();
      Frame();
      EXPECT_EQ(pushes.size(), step.pushes_per_frame);
    }
    EXPECT_EQ(log->Count(engine::LogLevel::Warning), step.warnings_after);
  }
  // The first warning comes from the step with bound + 1, so the text ties the test to a bound of
  // 64 and must be changed along with it.
  EXPECT_THAT(log->Texts(engine::LogLevel::Warning)[0], ::testing::HasSubstr("push iteration 65 is above 64"));
  engine::Log::Reset();
}

TEST_F(CollisionSystemTest, FinalisingClearsTheSingletonButKeepsRegistriesAndCallbacks) {
  system->AddAtkCollider(CircleAt({0, 0}));
  system->AddDfdCollider(CircleAt({1, 0}));
  system->EntryOnHitColliderCallback(Recorder(hits));
  // Finalising also takes the system off its root's task list, so a frame would no longer reach
  // it. That is why the next pass is started by calling TaskUpdate directly.
  system->TaskFinalize();
  EXPECT_TRUE(CollisionSystem::GetInstance().IsEmpty());
  EXPECT_TRUE(tasks->GetRootNode(0)->m_Tasks.empty());
  EXPECT_EQ(system->GetAtkColliders().Count(), 1u);
  system->TaskUpdate();
  EXPECT_EQ(hits.size(), 1u);
}

TEST_F(CollisionSystemTest, HelperPassesOverOneListAndSweptTwoLists) {
  CollisionSystem::ColliderList list;
  list.Add(CircleAt({0, 0}));
  list.Add(CircleAt({1.5f, 0}));
  list.Add(CircleAt({3, 0}));
  CollisionSystem::HandlerList handlers;
  handlers.Add(Recorder(hits));
  // The static helpers work on the shapes already held by the primitives. Copying the poses in is
  // the caller's job here, whereas a frame pass does it itself.
  for (const auto& c : list) c->UpdatePrimitives();
  // A null filter list refuses nothing. In the one-list form each pair is visited once and no
  // collider meets itself, otherwise there would be more than two reports.
  CollisionSystem::ExecuteCollider2D(list, nullptr, &handlers);
  EXPECT_EQ(hits.size(), 2u);  // 0–1 and 1–2 overlap; 0 and 2 lie 3 apart
  CollisionSystem::ExecuteCollider2D(list, nullptr, nullptr);  // no handlers: nothing to call
  EXPECT_EQ(hits.size(), 2u);

  hits.clear();
  CollisionSystem::ColliderList others;
  auto mover = CircleAt({0, 0});
  // The start pose coincides with the first circle of the row, but sampling begins at rate 1/4, so
  // that overlap goes unreported.
  mover->UpdateCollider({0, 10}, {0, 0}, 0.0f, 0.0f);
  mover->UpdatePrimitives();
  others.Add(mover);
  CollisionSystem::ExecuteCollider2DWithIteration(others, list, 4, nullptr, &handlers);
  // Sampled at y = 2.5, 5, 7.5, 10: never near the row on y = 0.
  EXPECT_TRUE(hits.empty());
  // Two steps sample y = 0 and y = 1.5. At 1.5 the second circle is the square root of 4.5, about
  // 2.12, away from the mover and no longer overlaps.
  mover->UpdateCollider({0, 1.5f}, {0, -1.5f}, 0.0f, 0.0f);
  mover->UpdatePrimitives();
  CollisionSystem::ExecuteCollider2DWithIteration(others, list, 2, nullptr, &handlers);
  EXPECT_EQ(hits.size(), 3u);  // at y = 0 against the first two; at y = 1.5 against the first
}

// One expectation for the pair functions: the classification for the two shapes in this order, and
// whether they overlap. The order matters, as rectangle with circle and circle with rectangle are
// different types.
struct PairCase {
  const char* name;
  std::shared_ptr<CollisionPrimitive2D> prim0, prim1;
  CollisionSystem::E_VS_TYPE_2D type;
  bool hit;
};

// These builders make primitives that belong to no collider. Such a primitive answers with its
// authored shape for the current and the previous pose alike, so no update call is needed before a
// test.
std::shared_ptr<CollisionPrimitive2D> Rect(float x0, float y0, float x1, float y1) {
  return std::make_shared<CollisionPrimitive2D>(Rectangle{{x0, y0}, {x1, y1}});
}
std::shared_ptr<CollisionPrimitive2D> Circle(float x, float y, float r) {
  return std::make_shared<CollisionPrimitive2D>(Circle2D({x, y}, r));
}
std::shared_ptr<CollisionPrimitive2D> Capsule(float x0, float y0, float x1, float y1, float r) {
  return std::make_shared<CollisionPrimitive2D>(Capsule2D({x0, y0}, {x1, y1}, r));
}

TEST(CollisionPairs, EveryShapePairHitsAndMisses) {
  using V = CollisionSystem::E_VS_TYPE_2D;
  // Each kind of pair comes once overlapping and once apart, mostly close to the limit: radii 0.5
  // and 0.8 add up to 1.3, so a gap of 1.2 hits and 1.4 misses. The separated rectangles share the
  // edge x = 1, so mere contact is not a hit for them.
  const PairCase cases[] = {
      {"rect rect", Rect(0, 0, 2, 2), Rect(1, 1, 3, 3), V::RECT_RECT, true},
      {"rect rect apart", Rect(0, 0, 1, 1), Rect(1, 0, 2, 1), V::RECT_RECT, false},
      {"rect circle", Rect(0, 0, 2, 2), Circle(2.5f, 1, 0.6f), V::RECT_CIRCLE, true},
      {"rect circle apart", Rect(0, 0, 2, 2), Circle(3, 3, 1), V::RECT_CIRCLE, false},
      {"rect capsule", Rect(0, 0, 2, 2), Capsule(3, -1, 3, 3, 1.1f), V::RECT_CAPSULE, true},
      {"rect capsule apart", Rect(0, 0, 2, 2), Capsule(4, 4, 8, 4, 1), V::RECT_CAPSULE, false},
      {"circle rect", Circle(-0.5f, 1, 0.6f), Rect(0, 0, 2, 2), V::CIRCLE_RECT, true},
      {"circle rect apart", Circle(-1, 1, 0.6f), Rect(0, 0, 2, 2), V::CIRCLE_RECT, false},
      {"circle circle", Circle(0, 0, 1), Circle(1.9f, 0, 1), V::CIRCLE_CIRCLE, true},
      {"circle circle apart", Circle(0, 0, 1), Circle(2.1f, 0, 1), V::CIRCLE_CIRCLE, false},
      {"circle capsule", Circle(0, 1.2f, 0.5f), Capsule(-2, 0, 2, 0, 0.8f), V::CIRCLE_CAPSULE, true},
      {"circle capsule apart", Circle(3.4f, 0, 0.5f), Capsule(-2, 0, 2, 0, 0.8f), V::CIRCLE_CAPSULE, false},
      {"capsule rect", Capsule(-1, 1, -1, 5, 1.1f), Rect(0, 0, 2, 2), V::CAPSULE_RECT, true},
      {"capsule rect apart", Capsule(-5, 5, -3, 9, 1), Rect(0, 0, 2, 2), V::CAPSULE_RECT, false},
      {"capsule circle", Capsule(-2, 0, 2, 0, 0.8f), Circle(0, -1.2f, 0.5f), V::CAPSULE_CIRCLE, true},
      {"capsule circle apart", Capsule(-2, 0, 2, 0, 0.8f), Circle(0, -1.4f, 0.5f), V::CAPSULE_CIRCLE, false},
      {"capsule capsule", Capsule(0, 0, 4, 0, 0.5f), Capsule(0, 0.9f, -4, 0.9f, 0.5f), V::CAPSULE_CAPSULE, true},
      {"capsule capsule apart", Capsule(0, 0, 4, 0, 0.5f), Capsule(0, 1.1f, -4, 1.1f, 0.5f), V::CAPSULE_CAPSULE, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PairTests::GetVsType2D(*c.prim0, *c.prim1), c.type);
    IntersectInfo info0, info1;
    EXPECT_EQ(PairTests::FindIntersect2D(*c.prim0, *c.prim1, info0, info1), c.hit);
    IntersectInfo swept0, swept1;  // at rest, the swept test at any rate is the same
    EXPECT_EQ(PairTests::FindIntersect2DWidthIteration(*c.prim0, *c.prim1, 0.5f, swept0, swept1), c.hit);
  }
}

// The shape test each pair of primitives stands for, called directly.
bool DirectTest(const CollisionPrimitive2D& p0, const CollisionPrimitive2D& p1, IntersectInfo& i0, IntersectInfo& i1) {
  using S = CollisionPrimitive2D::E_SHAPE;
  // A reference answer without the early rejection. It has to choose the same overloads and
  // argument order as the pair function, because the records are later compared for exact
  // equality.
  const S a = p0.GetShape();
  const S b = p1.GetShape();
  if (a == S::RECT && b == S::RECT) return MathExt::FindIntersection(p0.GetRect(), p1.GetRect(), i0, i1);
  if (a == S::RECT && b == S::CIRCLE) return MathExt::FindIntersection(p0.GetRect(), p1.GetCircle(), i0, i1);
  if (a == S::RECT && b == S::CAPSULE) return MathExt::FindIntersection(p0.GetRect(), p1.GetCapsule(), i0, i1);
  // The rectangle goes first in this overload, so the shapes and the records are swapped together;
  // i0 still describes p0. Swapping just the shapes would give each primitive the other's record.
  // The capsule cases below do the same.
  if (a == S::CIRCLE && b == S::RECT) return MathExt::FindIntersection(p1.GetRect(), p0.GetCircle(), i1, i0);
  if (a == S::CIRCLE && b == S::CIRCLE) return MathExt::FindIntersection(p0.GetCircle(), p1.GetCircle(), i0, i1);
  if (a == S::CIRCLE && b == S::CAPSULE) return MathExt::FindIntersection(p0.GetCircle(), p1.GetCapsule(), i0, i1);
  if (a == S::CAPSULE && b == S::RECT) return MathExt::FindIntersection(p1.GetRect(), p0.GetCapsule(), i1, i0);
  if (a == S::CAPSULE && b == S::CIRCLE) return MathExt::FindIntersection(p1.GetCircle(), p0.GetCapsule(), i1, i0);
  return MathExt::FindIntersection(p0.GetCapsule(), p1.GetCapsule(), i0, i1);
}

// The passes turn away pairs whose bounds lie clearly apart before running the shape test; that
// must never change an answer, however close the shapes come.
TEST(CollisionPairs, TurningAwayDistantPairsNeverChangesAnAnswer) {
  // A fixed seed gives the same sequence on each run, so a failing pair number can be looked at
  // again. Unsigned arithmetic wraps at 32 bits, which the generator step relies on.
  std::uint32_t state = 2024u;
  const auto next = [&](float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly, and dividing by 2 to the power 24 gives a fraction from
    // 0 to just under 1, which is then spread over lo to hi.
    return lo + (hi - lo) * static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
  };
  const auto make = [&](int kind, float scale) {
    const float x = next(-2, 2) * scale, y = next(-2, 2) * scale;
    // Sizes are drawn from a positive range, so the second corner stays above and to the right of
    // the first. Capsule ends may lie in any direction from each other.
    if (kind == 0) return Rect(x, y, x + next(0.1f, 2) * scale, y + next(0.1f, 2) * scale);
    if (kind == 1) return Circle(x, y, next(0.05f, 1.5f) * scale);
    return Capsule(x, y, x + next(-2, 2) * scale, y + next(-2, 2) * scale, next(0.05f, 1) * scale);
  };
  int hitsSeen = 0;
  for (int i = 0; i < 30000; ++i) {
    // Bounds need some slack for float rounding, and the right amount depends on the size of the
    // coordinates, hence the three scales. i % 3 picks the scale together with the first shape and
    // (i / 3) % 3 the second shape, so nine steps in a row cover the nine kinds of pair.
    const float scale = i % 3 == 0 ? 1000.0f : (i % 3 == 1 ? 1.0f : 0.001f);
    const auto p0 = make(i % 3, scale);
    const auto p1 = make((i / 3) % 3, scale);
    IntersectInfo a0, a1, b0, b1;
    const bool direct = DirectTest(*p0, *p1, a0, a1);
    ASSERT_EQ(PairTests::FindIntersect2D(*p0, *p1, b0, b1), direct) << "pair " << i;
    // Records are compared for hits alone. Equality is exact, since the early rejection may skip
    // the shape test but not alter its results.
    if (!direct) continue;
    ++hitsSeen;
    ASSERT_EQ(a0.m_Distance, b0.m_Distance) << "pair " << i;
    ASSERT_EQ(a1.m_Position, b1.m_Position) << "pair " << i;
  }
  // Guards against a run that proves nothing: if nearly all pairs missed, the record checks above
  // would hardly ever be reached.
  EXPECT_GT(hitsSeen, 3000);
}

TEST(CollisionPairs, RecordsFollowTheirPrimitives) {
  IntersectInfo info0, info1;
  // Circle first: the rectangle test fills the circle's record, which must land in info0.
  ASSERT_TRUE(PairTests::FindIntersect2D(*Circle(-0.5f, 1, 0.6f), *Rect(0, 0, 2, 2), info0, info1));
  // The circle's rim point facing the rectangle is -0.5 + 0.6 = 0.1. The rectangle's own record
  // keeps a zero position.
  EXPECT_FLOAT_EQ(info0.m_Position.x, 0.1f);
  EXPECT_EQ(info1.m_Position, engine::Vector3::Zero());
  // This distance is positive and leaves out the radius, unlike the negative overlap that circle
  // and capsule pairs report. Handlers cannot read the two kinds alike.
  EXPECT_FLOAT_EQ(info0.m_Distance, 0.5f);  // centre to rectangle

  ASSERT_TRUE(PairTests::FindIntersect2D(*Capsule(-2, 0, 2, 0, 0.8f), *Circle(0, -1.2f, 0.5f), info0, info1));
  // The circle lies below the capsule, so each normal points away from the other shape. The
  // records used here still hold the last result and have to be overwritten.
  EXPECT_TRUE(Near({info0.m_Normal.x, info0.m_Normal.y}, {0, 1}));   // the capsule is pushed up
  EXPECT_TRUE(Near({info1.m_Normal.x, info1.m_Normal.y}, {0, -1}));  // the circle down

  // Rectangle pairs: zero positions, axis normals, the positive overlap as distance.
  ASSERT_TRUE(PairTests::FindIntersect2D(*Rect(0, 0, 2, 2), *Rect(1.5f, 0.5f, 4, 1.5f), info0, info1));
  EXPECT_EQ(info0.m_Position, engine::Vector3::Zero());
  // The overlap is 2 - 1.5 = 0.5 along x and 1.5 - 0.5 = 1 along y. The record carries the smaller
  // one, with the first rectangle's normal pointing left, away from the second.
  EXPECT_TRUE(Near({info0.m_Normal.x, info0.m_Normal.y}, {-1, 0}));
  EXPECT_FLOAT_EQ(info0.m_Distance, 0.5f);
}

}  // namespace
}  // namespace vemlo
