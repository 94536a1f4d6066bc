/*
 * Runs small scenes through World::Step and checks where bodies end up, what rays hit and which
 * overlaps are reported. The fixture's helpers build boxes, balls and a floor whose top is at y =
 * 0, so a resting height can be read straight from the shape's size. Tests set state through
 * transforms and bodies, run a number of fixed frames, then read positions, velocities and queries
 * back. Where a loop builds new bodies for its cases in the fixture's world, it destroys them
 * before the next case, or leftovers would collide with it.
 */
#include "engine/physics/PhysicsWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/Clone.h"
#include "engine/WorldTestSupport.h"

namespace engine::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr float kStep = 0.02f;  // one fixed step per frame

class PhysicsTest : public WorldTest {
 protected:
  PhysicsWorld& physics() { return world.Service<PhysicsWorld>(); }

  // A static box; its top face at `top` when it is one unit thick.
  Ref<BoxVolume> StaticBox(const std::string& name, const Vector3& position, const Vector3& size) {
    auto entity = world.CreateEntity(name);
    entity->GetTransform().SetPosition(position);
    // The entity gets no RigidBody, and that is what makes the box static.
    auto box = entity->Add<BoxVolume>();
    box->SetSize(size);
    return box;
  }
  // Centred at -0.5 and one unit thick, so the top face is at y = 0.
  Ref<BoxVolume> Floor() { return StaticBox("Floor", {0.0f, -0.5f, 0.0f}, {20.0f, 1.0f, 20.0f}); }

  // Returns the body, not the volume; tests reach the entity and transform through it. The mass
  // keeps its default unless a test sets it.
  Ref<RigidBody> Ball(const Vector3& position, float radius = 0.5f) {
    auto entity = world.CreateEntity("Ball");
    entity->GetTransform().SetPosition(position);
    entity->Add<SphereVolume>()->SetRadius(radius);
    return entity->Add<RigidBody>();
  }

  // At the normal time scale a frame of kStep makes one physics step, so 50 frames are one second.
  void Run(int frames) {
    for (int i = 0; i < frames; ++i) world.Step(kStep);
  }

  static Vector3 PositionOf(const Ref<RigidBody>& body) { return body->GetTransform().Position(); }
};

TEST_F(PhysicsTest, FallingBodiesComeToRestOnTheFloor) {
  Floor();
  auto ball = Ball({0.0f, 3.0f, 0.0f});
  auto tilted = world.CreateEntity("Tilted");
  tilted->GetTransform().SetPosition({4.0f, 2.0f, 0.0f});
  tilted->GetTransform().SetRotation(Quaternion::FromEulerDegrees(0.0f, 0.0f, 30.0f));
  tilted->Add<BoxVolume>();
  auto tilted_body = tilted->Add<RigidBody>();

  // Starts above the ball's height, so the first frame replaces it.
  float lowest = 10.0f;
  for (int i = 0; i < 200; ++i) {
    world.Step(kStep);
    lowest = std::min(lowest, PositionOf(ball).y);
  }
  EXPECT_NEAR(PositionOf(ball).y, 0.5f, 1e-3f);
  EXPECT_GT(lowest, 0.45f);  // it never sank far into the floor on the way
  EXPECT_LT(ball->Velocity().Length(), 1e-3f);
  // A turned box rests on its lowest corner, still turned: bodies move without turning.
  const float corner_height = 0.5f * (std::cos(math::DEG2RAD * 30.0f) + std::sin(math::DEG2RAD * 30.0f));
  // The half-height of a unit box turned by 30 degrees is 0.5 * (0.866 + 0.5), about 0.683,
  // compared with 0.5 when flat.
  EXPECT_NEAR(PositionOf(tilted_body).y, corner_height, 1e-3f);
  EXPECT_EQ(tilted->GetTransform().Rotation(), Quaternion::FromEulerDegrees(0.0f, 0.0f, 30.0f));
  EXPECT_NEAR(PositionOf(tilted_body).x, 4.0f, 1e-4f);
}

TEST_F(PhysicsTest, StackedBoxesRestOnEachOther) {
  Floor();
  std::vector<Ref<RigidBody>> stack;
  for (int i = 0; i < 3; ++i) {
    auto entity = world.CreateEntity("Box" + std::to_string(i));
    // The boxes start at 0.6, 1.7 and 2.8, with a gap of 0.1 beneath each, so they have to land on
    // one another before resting at 0.5, 1.5 and 2.5.
    entity->GetTransform().SetPosition({0.0f, 0.6f + 1.1f * static_cast<float>(i), 0.0f});
    entity->Add<BoxVolume>();
    stack.push_back(entity->Add<RigidBody>());
  }
  Run(300);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(PositionOf(stack[static_cast<std::size_t>(i)]).y, 0.5f + static_cast<float>(i), 0.02f);
  for (const auto& body : stack) EXPECT_LT(body->Velocity().Length(), 0.05f);
}

TEST_F(PhysicsTest, RestingBodiesFallAsleepAndWakeWhenDisturbed) {
  // disturb receives both bodies by reference and changes one of them after they have fallen
  // asleep. The ball returns to 1.5 if the support is still beneath it and drops to 0.5 on the
  // floor if not.
  struct Case {
    const char* name;
    std::function<void(Ref<RigidBody>& ball, Ref<RigidBody>& support)> disturb;
    float ball_height_after;  // where the ball ends up once it has settled again
  };
  // An acceleration of 300 over one 0.02 step adds 6 units per second upward, enough to lift the
  // ball clear before it falls back. The last two rows touch just the support, so the sleeping
  // ball must be woken through its contact.
  const Case cases[] = {
      {"a force", [](auto& ball, auto&) { ball->ApplyForce({0, 300, 0}, ForceKind::Acceleration); }, 1.5f},
      {"a new velocity", [](auto& ball, auto&) { ball->SetVelocity({0, 3, 0}); }, 1.5f},
      {"its entity moved", [](auto& ball, auto&) { ball->GetTransform().SetPosition({0, 4, 0}); }, 1.5f},
      {"its support destroyed", [this](auto&, auto& support) { world.DestroyNow(support->EntityRef()); }, 0.5f},
      {"its support moved away", [](auto&, auto& support) { support->GetTransform().SetPosition({5, 0.5f, 0}); }, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto floor = Floor();
    auto support_entity = world.CreateEntity("Support");
    support_entity->GetTransform().SetPosition({0, 0.5f, 0});
    support_entity->Add<BoxVolume>();
    auto support = support_entity->Add<RigidBody>();
    // The support spans y from 0 to 1, so a ball of radius 0.5 at 1.5 starts out exactly at rest
    // on it.
    auto ball = Ball({0, 1.5f, 0});
    Run(60);
    // Without both bodies asleep the rest of the case would prove nothing about waking, so it
    // stops here.
    ASSERT_TRUE(ball->IsSleeping());
    ASSERT_TRUE(support->IsSleeping());
    const auto steps = physics().StepCount();
    Run(20);  // asleep, nothing moves
    EXPECT_NEAR(PositionOf(ball).y, 1.5f, 1e-3f);
    // Sleeping bodies don't stop the simulation: the step counter goes on with the frames.
    EXPECT_EQ(physics().StepCount(), steps + 20);

    c.disturb(ball, support);
    Run(1);
    // A single frame must be enough to wake the ball, whichever way it was disturbed.
    EXPECT_FALSE(ball->IsSleeping());
    Run(150);
    EXPECT_NEAR(PositionOf(ball).y, c.ball_height_after, 1e-3f);
    EXPECT_TRUE(ball->IsSleeping());
    // The next case builds its own floor, support and ball at the same places, so the old ones
    // must go first.
    for (auto& root : world.RootEntities()) world.DestroyNow(root);
  }
}

TEST_F(PhysicsTest, ShapeChangesReachSleepingBodies) {
  struct Case {
    const char* name;
    bool scale_the_body;  // or the collider's own child entity
  };
  for (const Case& c : {Case{"body entity scaled", true}, Case{"collider entity scaled", false}}) {
    SCOPED_TRACE(c.name);
    Floor();
    auto piece = world.CreateEntity("Piece");
    piece->GetTransform().SetPosition({0, 2, 0});
    auto body = piece->Add<RigidBody>();
    auto model = world.CreateEntity("Model", piece);
    model->Add<SphereVolume>();
    Run(100);
    ASSERT_TRUE(body->IsSleeping());
    (c.scale_the_body ? piece : model)->GetTransform().SetLocalScale({2, 2, 2});
    // The sphere rests with its centre at 0.5. Doubling its radius to 1 leaves it half a unit deep
    // in the floor, so the sleeping body must wake and be pushed up to 1.
    Run(60);
    EXPECT_NEAR(PositionOf(body).y, 1.0f, 1e-3f);  // the doubled sphere stands on the floor again
    // The ray confirms that queries use the new size as well: the top of the sphere is at 1 + 1 =
    // 2.
    const auto hit = physics().Raycast({0, 5, 0}, Vector3::Down(), 100.0f, LayerTable::kEverything);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->point.y, 2.0f, 1e-3f);
    for (auto& root : world.RootEntities()) world.DestroyNow(root);
  }
}

TEST_F(PhysicsTest, WallsKeepAFastPieceInsideTheField) {
  Floor();
  // The wall is one unit thick around 5.5, so its inner face is at 5 and a ball of radius 0.5 can
  // get no further than 4.5. The left wall mirrors this.
  StaticBox("WallRight", {5.5f, 2.0f, 0.0f}, {1.0f, 6.0f, 20.0f});
  StaticBox("WallLeft", {-5.5f, 2.0f, 0.0f}, {1.0f, 6.0f, 20.0f});
  auto ball = Ball({0.0f, 0.5f, 0.0f});
  // At this speed the ball covers 0.3 per step, so it meets the wall partway through a step rather
  // than exactly at its face.
  ball->SetVelocity({15.0f, 0.0f, 0.0f});
  float rightmost = 0.0f;
  for (int i = 0; i < 150; ++i) {
    world.Step(kStep);
    rightmost = std::max(rightmost, PositionOf(ball).x);
    // Checked in each frame, because a ball that slipped through for a moment and came back would
    // pass a test of the final position.
    ASSERT_GT(PositionOf(ball).x, -4.5f - 1e-3f);
  }
  EXPECT_LE(rightmost, 4.5f + 1e-3f);
  EXPECT_GT(rightmost, 4.4f);  // it did reach the wall
  EXPECT_NEAR(PositionOf(ball).y, 0.5f, 1e-3f);
}

TEST_F(PhysicsTest, ForceKindsScaleWithMassOrNot) {
  struct Case {
    ForceKind kind;
    float velocity_mass_1;
    float velocity_mass_4;
  };
  // The applied vector is 2 along x. Force gives 2 / 4 * 0.02 = 0.01 for mass 4, and Impulse 2 / 4
  // = 0.5 without the step time. Acceleration and InstantVelocity ignore mass and differ from each
  // other by the factor kStep.
  for (const Case& c : {Case{ForceKind::Force, 2.0f * kStep, 0.5f * kStep}, Case{ForceKind::Acceleration, 2.0f * kStep, 2.0f * kStep},
                        Case{ForceKind::Impulse, 2.0f, 0.5f}, Case{ForceKind::InstantVelocity, 2.0f, 2.0f}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // With no gravity and the two balls 10 apart, the applied force is the sole cause of motion.
    physics().SetGravity(Vector3::Zero());
    auto light = Ball({0.0f, 0.0f, 0.0f});
    auto heavy = Ball({0.0f, 10.0f, 0.0f});
    heavy->SetMass(4.0f);
    light->ApplyForce({2.0f, 0.0f, 0.0f}, c.kind);
    heavy->ApplyForce({2.0f, 0.0f, 0.0f}, c.kind);
    Run(1);
    EXPECT_NEAR(light->Velocity().x, c.velocity_mass_1, 1e-6f);
    EXPECT_NEAR(heavy->Velocity().x, c.velocity_mass_4, 1e-6f);
    Run(1);  // a force lasts one step only
    EXPECT_NEAR(light->Velocity().x, c.velocity_mass_1, 1e-6f);
    world.DestroyNow(light->EntityRef());
    world.DestroyNow(heavy->EntityRef());
  }
}

// The pull a drag gesture uses: each step, an acceleration that steers the velocity toward a gain
// times the offset to a target. It must settle on the target whatever the mass.
class Puller : public Component {
 public:
  Vector3 target;
  // Gain that turns the offset to the target into a wanted velocity, per second.
  float speed = 10.0f;
  // How strongly the velocity is pulled toward the wanted one, per second.
  float rate = 8.0f;

 protected:
  void OnPhysicsStep() override {
    auto body = FindComponent<RigidBody>();
    const Vector3 position = GetTransform().Position();
    // Works like a damped spring with stiffness speed * rate = 80 and damping rate = 8. The kind
    // Acceleration takes mass out of the result, and since an applied force lasts one step, it has
    // to be applied again in each one.
    body->ApplyForce((speed * (target - position) - body->Velocity()) * rate, ForceKind::Acceleration);
  }
};

TEST_F(PhysicsTest, AccelerationPullSettlesOnItsTargetWhateverTheMass) {
  Floor();
  for (const float mass : {1.0f, 25.0f}) {
    auto body = Ball({-3.0f, 0.5f, 0.0f});
    body->SetMass(mass);
    auto puller = body->EntityRef()->Add<Puller>();
    puller->target = {2.0f, 3.0f, 0.0f};
    Run(150);
    // Gravity leaves a small steady sag below the target: g / (speed * rate).
    EXPECT_NEAR(PositionOf(body).x, 2.0f, 1e-3f);
    // At rest the pull must cancel gravity, so 80 * sag = 9.81 and the body hangs about 0.123
    // below the target.
    EXPECT_NEAR(PositionOf(body).y, 3.0f - 9.81f / 80.0f, 2e-3f);
    world.DestroyNow(body->EntityRef());
  }
}

TEST_F(PhysicsTest, KinematicBodiesAreMovedByCodeAndPushOthers) {
  auto platform_entity = world.CreateEntity("Platform");
  platform_entity->Add<BoxVolume>()->SetSize({4.0f, 1.0f, 4.0f});
  auto platform = platform_entity->Add<RigidBody>();
  // The velocity is set before the switch to kinematic, so the check below can see that the switch
  // clears it.
  platform->SetVelocity({1.0f, 0.0f, 0.0f});
  platform->SetKinematic(true);
  EXPECT_EQ(platform->Velocity(), Vector3::Zero());  // becoming kinematic drops the motion
  platform->ApplyForce({0.0f, 100.0f, 0.0f}, ForceKind::InstantVelocity);
  // The platform's top is at 0.5, so the ball starts out touching it.
  auto ball = Ball({0.0f, 1.0f, 0.0f});
  Run(50);
  EXPECT_EQ(platform_entity->GetTransform().Position(), Vector3::Zero());  // neither gravity nor force
  EXPECT_NEAR(PositionOf(ball).y, 1.0f, 1e-3f);                         // resting on it

  // Raised by code, it lifts the ball with it.
  for (int i = 1; i <= 20; ++i) {
    // The platform rises 0.05 per frame, to y = 1 after 20 frames. Its top is then at 1.5 and the
    // ball's centre at 2.
    platform_entity->GetTransform().SetPosition({0.0f, 0.05f * static_cast<float>(i), 0.0f});
    world.Step(kStep);
  }
  EXPECT_NEAR(PositionOf(ball).y, 2.0f, 1e-3f);
  EXPECT_EQ(platform_entity->GetTransform().Position(), (Vector3{0.0f, 1.0f, 0.0f}));

  platform->SetKinematic(false);
  Run(5);
  EXPECT_LT(platform_entity->GetTransform().Position().y, 1.0f);  // dynamic again: it falls
}

TEST_F(PhysicsTest, CollidersOnDescendantsMoveWithTheNearestBody) {
  Floor();
  auto piece = world.CreateEntity("Piece");
  piece->GetTransform().SetPosition({0.0f, 3.0f, 0.0f});
  auto body = piece->Add<RigidBody>();
  auto model = world.CreateEntity("Model", piece);
  // The sphere's centre sits 0.25 above the body's entity. It rests at 0.5, which leaves the body
  // itself at 0.25.
  model->GetTransform().SetLocalPosition({0.0f, 0.25f, 0.0f});
  auto shape_entity = world.CreateEntity("Shape", model);
  auto collider = shape_entity->Add<SphereVolume>();
  // The search for a body climbs past Model, which has none yet, to Piece.
  EXPECT_EQ(collider->AttachedBody(), body);

  Run(150);
  // The body's entity moved; the collider's own entities kept their local poses.
  EXPECT_NEAR(PositionOf(body).y, 0.25f, 1e-3f);
  EXPECT_EQ(model->GetTransform().LocalPosition(), (Vector3{0.0f, 0.25f, 0.0f}));
  EXPECT_EQ(shape_entity->GetTransform().LocalPosition(), Vector3::Zero());

  // A body nearer to the collider takes it over.
  auto inner = model->Add<RigidBody>();
  EXPECT_EQ(collider->AttachedBody(), inner);
  // A disabled body no longer claims the collider, which goes back to the next enabled body above
  // it.
  inner->SetEnabled(false);
  EXPECT_EQ(collider->AttachedBody(), body);
}

TEST_F(PhysicsTest, CollidersScaleWithTheirEntity) {
  Floor();
  auto ball = Ball({0.0f, 3.0f, 0.0f});
  // The y scale of 2 is the largest, so the radius becomes 1 and the ball rests at 1.
  ball->GetTransform().SetLocalScale({1.0f, 2.0f, 0.5f});  // the largest axis scales a sphere
  Run(150);
  EXPECT_NEAR(PositionOf(ball).y, 1.0f, 1e-3f);

  auto parent = world.CreateEntity("Scaled");
  parent->GetTransform().SetLocalScale({3.0f, 1.0f, 1.0f});
  auto box_entity = world.CreateEntity("Box", parent);
  box_entity->GetTransform().SetLocalPosition({0.0f, 0.0f, 10.0f});  // at world z 10
  box_entity->Add<BoxVolume>();
  // The box inherits the x scale of 3 from its parent, so its half-width is 1.5 and the ray coming
  // from the right stops there.
  const auto hit = physics().Raycast({10.0f, 0.0f, 10.0f}, {-1.0f, 0.0f, 0.0f});
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->point.x, 1.5f, 1e-5f);
  EXPECT_EQ(hit->normal, Vector3::Right());
}

// Adds three spheres in a row along +z to the physics fixture, so that a ray from the origin can
// meet several of them and the nearest eligible one must be picked.
class RaycastTest : public PhysicsTest {
 protected:
  // Spheres of radius 0.5 at z 5, 10 and 15, on layers 0, 8 and 9.
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      auto entity = world.CreateEntity("Target" + std::to_string(i));
      entity->GetTransform().SetPosition({0.0f, 0.0f, 5.0f * static_cast<float>(i + 1)});
      // The index gives layers 0, 8 and 9.
      entity->SetLayer(i == 0 ? 0 : 7 + i);
      targets.push_back(entity->Add<SphereVolume>());
    }
  }
  // Ordered by distance from the origin, so an index here also ranks the hit.
  std::vector<Ref<SphereVolume>> targets;
};

TEST_F(RaycastTest, NearestHitAmongTheLayersOfTheMask) {
  struct Case {
    const char* name;
    std::uint32_t mask;
    int expected;  // index into targets, -1 for no hit
  };
  const auto bit = [](int layer) { return LayerTable::Bit(layer); };
  for (const Case& c : {Case{"everything", LayerTable::kEverything, 0}, Case{"layer 8", bit(8), 1},
                        Case{"layers 8 and 9", bit(8) | bit(9), 1}, Case{"layer 9", bit(9), 2},
                        Case{"unused layer", bit(3), -1}, Case{"nothing", 0u, -1}}) {
    SCOPED_TRACE(c.name);
    // The direction has length 2 on purpose of the check below: the hit distance must come back in
    // world units, so 4.5 for the first sphere and not 2.25.
    const auto hit = physics().Raycast(Vector3::Zero(), {0.0f, 0.0f, 2.0f}, 100.0f, c.mask);
    if (c.expected < 0) {
      EXPECT_FALSE(hit);
      continue;
    }
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, targets[static_cast<std::size_t>(c.expected)]);
    // The near surface lies one radius before the centre: 4.5, 9.5 or 14.5.
    const float surface = 5.0f * static_cast<float>(c.expected + 1) - 0.5f;
    EXPECT_NEAR(hit->distance, surface, 1e-5f);
    EXPECT_EQ(hit->point, (Vector3{0.0f, 0.0f, surface}));
    // The normal points back toward the ray's origin, against its direction.
    EXPECT_EQ(hit->normal, Vector3::Back());
  }
}

TEST_F(RaycastTest, LengthTriggersInactiveCollidersAndStartingInsideAreRespected) {
  // The first surface is at 4.5, so a ray of length 4 falls short, while one of exactly 4.5 still
  // hits.
  EXPECT_FALSE(physics().Raycast(Vector3::Zero(), Vector3::Forward(), 4.0f));
  EXPECT_TRUE(physics().Raycast(Vector3::Zero(), Vector3::Forward(), 4.5f));
  // A zero direction is answered with no hit rather than an error.
  EXPECT_FALSE(physics().Raycast(Vector3::Zero(), Vector3::Zero()));

  targets[0]->SetSensor(true);
  // Sensors count by default. Passing false as the last argument skips them, and the next sphere
  // behind is found.
  EXPECT_EQ(physics().Raycast(Vector3::Zero(), Vector3::Forward())->collider, targets[0]);
  EXPECT_EQ(physics().Raycast(Vector3::Zero(), Vector3::Forward(), 100.0f, LayerTable::kEverything, false)->collider,
            targets[1]);

  // Two ways of taking a collider out of queries: deactivating its entity, or disabling the
  // collider itself.
  targets[0]->EntityRef()->SetSelfActive(false);
  targets[1]->SetEnabled(false);
  EXPECT_EQ(physics().Raycast(Vector3::Zero(), Vector3::Forward())->collider, targets[2]);

  // From inside the last sphere, it is not hit; backwards from there, nothing active is in the way.
  EXPECT_FALSE(physics().Raycast({0.0f, 0.0f, 15.0f}, Vector3::Forward()));
  // targets[0] is still inactive, so this is the one sphere the backward ray can meet.
  targets[1]->SetEnabled(true);
  EXPECT_EQ(physics().Raycast({0.0f, 0.0f, 15.0f}, Vector3::Back())->collider, targets[1]);
}

TEST_F(RaycastTest, TheMaskTestsTheColliderEntitysOwnLayer) {
  // A collider on a child on layer 8, under a body's entity on the default layer.
  auto piece = world.CreateEntity("Piece");
  piece->GetTransform().SetPosition({0.0f, 5.0f, 0.0f});
  piece->Add<RigidBody>();
  auto model = world.CreateEntity("Model", piece);
  model->SetLayer(8);
  auto collider = model->Add<SphereVolume>();
  const Vector3 down = Vector3::Down();
  EXPECT_EQ(physics().Raycast({0.0f, 10.0f, 0.0f}, down, 100.0f, LayerTable::Bit(8))->collider, collider);
  // The sphere that SetUp puts on layer 0 lies at z = 5, off this ray. The miss therefore shows
  // that the body's layer does not stand in for the collider's.
  EXPECT_FALSE(physics().Raycast({0.0f, 10.0f, 0.0f}, down, 100.0f, LayerTable::Bit(0)));
}

TEST_F(PhysicsTest, RaysHitTurnedBoxesOnTheirFaces) {
  auto entity = world.CreateEntity("Turned");
  entity->GetTransform().SetRotation(Quaternion::FromEulerDegrees(0.0f, 0.0f, 45.0f));
  auto box = entity->Add<BoxVolume>();
  box->SetSize({2.0f, 2.0f, 2.0f});
  const auto hit = physics().Raycast({5.0f, 0.0f, 0.0f}, Vector3::Left());
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->point.x, std::sqrt(2.0f), 1e-5f);  // the corner of the diamond
  // This ray runs along the diagonal and meets a face squarely. The origin is 5 * sqrt(2) away
  // from the centre and the face is 1 from it, so the distance is about 6.07.
  const auto face = physics().Raycast({5.0f, 5.0f, 0.0f}, {-1.0f, -1.0f, 0.0f});
  ASSERT_TRUE(face);
  EXPECT_NEAR(face->distance, 5.0f * std::sqrt(2.0f) - 1.0f, 1e-4f);
  EXPECT_NEAR(face->normal.x, std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(face->normal.y, std::sqrt(0.5f), 1e-5f);
}

TEST_F(PhysicsTest, ClosestPointIsThePointItselfInsideAndOnTheSurfaceOutside) {
  auto parent = world.CreateEntity("Zone");
  parent->GetTransform().SetPosition({1.0f, 2.0f, 3.0f});
  parent->GetTransform().SetRotation(Quaternion::FromEulerDegrees(0.0f, 0.0f, 45.0f));
  parent->GetTransform().SetLocalScale({2.0f, 1.0f, 1.0f});
  auto box = parent->Add<BoxVolume>();  // 2 x 1 x 1 in the world, turned
  box->SetSensor(true);
  auto sphere = world.CreateEntity("Sphere")->Add<SphereVolume>();
  // A sphere takes its largest scale factor, so 0.5 * 3 = 1.5.
  sphere->GetTransform().SetLocalScale({3.0f, 1.0f, 1.0f});  // radius 1.5

  // The box reaches 1 unit from its centre along this axis, so 0.99 is inside, 1 is on the end
  // face, and 3 must be pulled back to 1.
  const Vector3 along = parent->GetTransform().Right();  // the long axis
  struct Case {
    const char* name;
    Ref<Collider> collider;
    Vector3 point;
    Vector3 expected;
  };
  const Vector3 center{1.0f, 2.0f, 3.0f};
  for (const Case& c : {
           Case{"box centre", box, center, center},
           Case{"inside the box near its end", box, center + along * 0.99f, center + along * 0.99f},
           Case{"on the box's end face", box, center + along, center + along},
           Case{"beyond the box's end", box, center + along * 3.0f, center + along},
           Case{"inside the sphere", sphere, {1.2f, -0.3f, 0.4f}, {1.2f, -0.3f, 0.4f}},
           Case{"outside the sphere", sphere, {0.0f, 4.0f, 0.0f}, {0.0f, 1.5f, 0.0f}},
       }) {
    SCOPED_TRACE(c.name);
    const Vector3 result = c.collider->ClosestPoint(c.point);
    // Equal point and expectation mark the rows inside or on the surface. Those need bit-exact
    // results, while points outside are allowed rounding.
    if (c.point == c.expected) {
      EXPECT_EQ(result.x, c.point.x);  // exactly the point, not a round trip through the box's frame
      EXPECT_EQ(result.y, c.point.y);
      EXPECT_EQ(result.z, c.point.z);
    } else {
      EXPECT_LT((result - c.expected).Length(), 1e-5f);
    }
  }
}

TEST_F(PhysicsTest, TriggersReportOverlapsWithoutStoppingAnything) {
  // One unit thick around y = 2, so the zone spans 1.5 to 2.5.
  auto zone = StaticBox("Zone", {0.0f, 2.0f, 0.0f}, {2.0f, 1.0f, 2.0f});
  zone->SetSensor(true);
  auto ball = Ball({0.0f, 4.0f, 0.0f}, 0.25f);
  std::vector<std::string> events;
  // The handlers append to events by reference, so it must stay alive for as long as the world is
  // stepped.
  zone->TriggerEntered() += [&](Collider& other) { events.push_back("enter " + other.GetEntity().Name()); };
  zone->TriggerExited() += [&](Collider& other) { events.push_back("exit " + other.GetEntity().Name()); };

  bool seen_inside = false;
  for (int i = 0; i < 60; ++i) {
    world.Step(kStep);
    const float y = PositionOf(ball).y;
    // The ball falls along the zone's vertical axis, so overlap depends on height alone: its
    // centre must be within one radius of the zone, between 1.25 and 2.75.
    const bool inside = y < 2.5f + 0.25f && y > 1.5f - 0.25f;
    EXPECT_EQ(zone->Overlaps().size(), inside ? 1u : 0u) << "y " << y;
    seen_inside = seen_inside || inside;
  }
  // Without this the loop could pass for a ball that skipped the zone or never got there.
  EXPECT_TRUE(seen_inside);
  EXPECT_LT(PositionOf(ball).y, 0.0f);  // it fell straight through
  // One enter and one exit: staying inside for several frames must not raise further events.
  EXPECT_THAT(events, ElementsAre("enter Ball", "exit Ball"));
}

TEST_F(PhysicsTest, NoStepsWhileTheTimeScaleIsZero) {
  Floor();
  auto ball = Ball({0.0f, 3.0f, 0.0f});
  Run(5);
  const auto steps = physics().StepCount();
  const Vector3 position = PositionOf(ball);
  const Vector3 velocity = ball->Velocity();
  world.GetTime().SetTimeScale(0.0f);
  // Frames still run at time scale 0, but they add no time for physics, so neither the step count
  // nor the body may change.
  Run(20);
  EXPECT_EQ(physics().StepCount(), steps);
  EXPECT_EQ(PositionOf(ball), position);
  EXPECT_EQ(ball->Velocity(), velocity);

  world.GetTime().SetTimeScale(0.5f);
  Run(10);
  // At half speed a frame adds 0.01, so two frames make one step and ten make five.
  EXPECT_EQ(physics().StepCount(), steps + 5);
  EXPECT_LT(PositionOf(ball).y, position.y);
}

TEST_F(PhysicsTest, TeleportedBodiesStartFromTheirNewPlace) {
  physics().SetGravity(Vector3::Zero());
  auto ball = Ball(Vector3::Zero());
  ball->SetVelocity({1.0f, 0.0f, 0.0f});
  Run(1);
  // The move goes through the transform and bypasses the body. The next step has to pick up the
  // new position and keep the velocity, without treating the jump as motion.
  ball->GetTransform().SetPosition({0.0f, 7.0f, 0.0f});
  Run(1);
  EXPECT_NEAR(PositionOf(ball).x, kStep, 1e-6f);  // one step on from the new place
  EXPECT_EQ(PositionOf(ball).y, 7.0f);
  EXPECT_EQ(ball->Velocity(), (Vector3{1.0f, 0.0f, 0.0f}));
}

TEST(PhysicsDeterminismTest, EqualScenesGiveEqualRuns) {
  // The lambda builds its own World, so the second run cannot inherit anything from the first.
  const auto run = [] {
    World world;
    auto floor = world.CreateEntity("Floor");
    floor->GetTransform().SetPosition({0.0f, -0.5f, 0.0f});
    floor->Add<BoxVolume>()->SetSize({6.0f, 1.0f, 6.0f});
    std::vector<Ref<RigidBody>> bodies;
    for (int i = 0; i < 30; ++i) {
      auto e = world.CreateEntity(std::to_string(i));
      const float f = static_cast<float>(i);
      // The layout comes from the index through sine and cosine, with no random source. Starting
      // heights are 0.7 apart, so the bodies land one after another and pile up on the small
      // floor.
      e->GetTransform().SetPosition({std::sin(f) * 2.0f, 1.0f + 0.7f * f, std::cos(f * 1.3f) * 2.0f});
      e->GetTransform().SetRotation(Quaternion::FromEulerDegrees(0.0f, 0.0f, f * 37.0f));
      if (i % 2 == 0)
        e->Add<SphereVolume>()->SetRadius(0.3f);
      else
        e->Add<BoxVolume>()->SetSize({0.5f, 0.4f, 0.6f});
      bodies.push_back(e->Add<RigidBody>());
    }
    for (int i = 0; i < 120; ++i) world.Step(kStep);
    std::vector<float> state;
    for (const auto& b : bodies) {
      const Vector3 p = b->GetTransform().Position();
      // State is a flat list of x, y, z per body; the height check below depends on this layout.
      state.insert(state.end(), {p.x, p.y, p.z});
    }
    return state;
  };
  const auto first = run();
  // Vectors of floats are compared exactly, so even a difference in the last bit of one coordinate
  // fails.
  EXPECT_EQ(first, run());
  // Starts at 1 and moves by 3 to read just the y values.
  for (std::size_t i = 1; i < first.size(); i += 3) EXPECT_GT(first[i], 0.0f);  // all above the floor's top
}

TEST_F(PhysicsTest, SettingsRejectImpossibleValues) {
  auto body = Ball(Vector3::Zero());
  EXPECT_THROW(body->SetMass(0.0f), ArgumentOutOfRangeError);
  EXPECT_THROW(body->SetMass(-1.0f), ArgumentOutOfRangeError);
  EXPECT_THROW(body->SetDrag(-0.1f), ArgumentOutOfRangeError);
  // NaN is refused as a bad argument. It fails ordinary comparisons, so a plain range check of the
  // form x < 0 would let it through.
  EXPECT_THROW(body->ApplyForce({NAN, 0.0f, 0.0f}), ArgumentError);
  EXPECT_THROW(body->GetEntity().FindComponent<SphereVolume>()->SetRadius(-1.0f), ArgumentOutOfRangeError);
  EXPECT_THROW(world.CreateEntity("B")->Add<BoxVolume>()->SetSize({1.0f, -1.0f, 1.0f}), ArgumentOutOfRangeError);
  // Zero is refused here, whereas friction is tested with a negative value.
  EXPECT_THROW(physics().SetSolverRounds(0), ArgumentOutOfRangeError);
  EXPECT_THROW(physics().SetFriction(-1.0f), ArgumentOutOfRangeError);
}

TEST_F(PhysicsTest, DragSlowsABody) {
  physics().SetGravity(Vector3::Zero());
  auto free = Ball(Vector3::Zero());
  auto dragged = Ball({0.0f, 5.0f, 0.0f});
  dragged->SetDrag(2.0f);
  free->SetVelocity({1.0f, 0.0f, 0.0f});
  dragged->SetVelocity({1.0f, 0.0f, 0.0f});
  Run(50);
  EXPECT_FLOAT_EQ(free->Velocity().x, 1.0f);
  // Drag divides the velocity by 1 + drag * step, here 1.04, in each step. After 50 steps about
  // 0.141 is left; the formula depends on the step length, so changing kStep changes the result.
  EXPECT_NEAR(dragged->Velocity().x, std::pow(1.0f / (1.0f + 2.0f * kStep), 50.0f), 1e-5f);
}

TEST_F(PhysicsTest, TemplateAndClonedColliders) {
  auto piece = world.CreateTemplate("Piece");
  piece->Add<SphereVolume>()->SetRadius(0.25f);
  auto body = piece->Add<RigidBody>();
  body->SetMass(3.0f);
  // The template is outside the scene: rays miss it and no step moves it.
  EXPECT_FALSE(physics().Raycast({0.0f, 5.0f, 0.0f}, Vector3::Down()));
  Run(5);
  EXPECT_EQ(piece->GetTransform().Position(), Vector3::Zero());
  // The five steps did run and were counted, so the template stayed put because it is outside the
  // scene, not because nothing was simulated.
  EXPECT_EQ(physics().StepCount(), 5);

  // Cloning the body copies its whole entity, sphere included, and returns the matching body on
  // the copy. The copy is part of the scene, which the ray below confirms.
  auto copy = Clone(body);
  EXPECT_EQ(copy->Mass(), 3.0f);
  const auto hit = physics().Raycast({0.0f, 5.0f, 0.0f}, Vector3::Down());
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->point.y, 0.25f, 1e-6f);
  // The copied collider must belong to the copied body and not point back to the template's.
  EXPECT_EQ(hit->collider->AttachedBody(), copy);
  Run(5);
  EXPECT_LT(copy->GetTransform().Position().y, 0.0f);
  // Falling moves the copy alone; the template keeps its position and can be cloned again.
  EXPECT_EQ(piece->GetTransform().Position(), Vector3::Zero());
}

}  // namespace
}  // namespace engine::testing
