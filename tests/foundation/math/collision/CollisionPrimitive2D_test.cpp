/*
 * Checks how a collider's pose carries its shapes into the world. Tests attach circles, rectangles
 * or capsules in local coordinates, move the collider, and read the current, previous or
 * in-between shapes back from the primitives. A pose update on its own does not reach the
 * primitives: UpdatePrimitives has to follow before the placed shapes are read, except after
 * SetColliderPosition. A collider keeps two poses, current and previous, and the forms of
 * UpdateCollider differ in whether the old current pose is handed on or both poses are given.
 */
#include "foundation/math/collision/CollisionPrimitive2D.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "engine/Errors.h"
#include "foundation/math/collision/CollisionCollider2D.h"

namespace vemlo {
namespace {

using engine::Vector2;

::testing::AssertionResult Near(const Vector2& actual, const Vector2& expected) {
  // Turned points go through float sine and cosine, so a quarter turn leaves a tiny remainder
  // where zero is expected. A distance of up to 1e-5 therefore counts as equal.
  if (Vector2::Distance(actual, expected) <= 1e-5f) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " is not " << expected;
}

TEST(CollisionPrimitive2D, ShapesArePlacedByTheColliderPose) {
  CollisionCollider2D collider;
  const auto circle = collider.AddPrimitive(Circle2D({1, 0}, 0.5f));
  const auto rect = collider.AddPrimitive(Rectangle{{-1, -1}, {1, 2}});
  const auto capsule = collider.AddPrimitive(Capsule2D({0, 0}, {2, 0}, 0.25f));
  // The turn is about the collider's origin and comes before the move. 90 degrees takes the local
  // point (1, 0) to (0, 1), and adding (2, 3) gives (2, 4); the capsule end (2, 0) goes to (0, 2)
  // and on to (2, 5).
  collider.UpdateCollider({2, 3}, 90.0f);
  // The new pose is still waiting in the collider here; the primitive counts as initialised once
  // UpdatePrimitives has copied it in.
  EXPECT_FALSE(circle->IsInitialized());
  collider.UpdatePrimitives();
  EXPECT_TRUE(circle->IsInitialized());

  EXPECT_TRUE(Near(circle->GetCircle().m_Position, {2, 4}));
  EXPECT_EQ(circle->GetCircle().m_Radius, 0.5f);
  // Rectangles only move: they stay axis-aligned.
  EXPECT_TRUE(Near(rect->GetRect().m_Min, {1, 2}));
  EXPECT_TRUE(Near(rect->GetRect().m_Max, {3, 5}));
  EXPECT_TRUE(Near(capsule->GetCapsule().m_Position1, {2, 5}));
  // The previous pose was the origin at angle 0.
  EXPECT_TRUE(Near(circle->GetPrevCircle().m_Position, {1, 0}));
  EXPECT_TRUE(Near(rect->GetPrevRect().m_Max, {1, 2}));
  EXPECT_TRUE(Near(capsule->GetPrevCapsule().m_Position1, {2, 0}));
  // The authored shapes are kept as they were.
  EXPECT_EQ(circle->GetOrgCircle().m_Position, (Vector2{1, 0}));
  EXPECT_EQ(rect->GetOrgRect().m_Max, (Vector2{1, 2}));
  EXPECT_EQ(capsule->GetOrgCapsule().m_Position1, (Vector2{2, 0}));
  EXPECT_EQ(capsule->GetShape(), CollisionPrimitive2D::E_SHAPE::CAPSULE);
}

TEST(CollisionPrimitive2D, SweptShapesLieBetweenThePoses) {
  CollisionCollider2D collider;
  const auto centred = collider.AddPrimitive(Circle2D({0, 0}, 1));
  const auto offset = collider.AddPrimitive(Circle2D({1, 0}, 1));
  const auto rect = collider.AddPrimitive(Rectangle{{0, 0}, {1, 1}});
  const auto capsule = collider.AddPrimitive(Capsule2D({0, 0}, {1, 0}, 0.5f));
  collider.UpdateCollider({1, 0}, 30.0f);
  // The second call hands (1, 0) at 30 degrees on as the previous pose, so the sweep runs from
  // there to (3, 0) at 60 degrees and the starting origin drops out.
  collider.UpdateCollider({3, 0}, 60.0f);
  EXPECT_EQ(collider.GetPrevPosition(), (Vector2{1, 0}));
  EXPECT_EQ(collider.GetPrevAngle(), 30.0f);
  EXPECT_EQ(collider.GetPosition(), (Vector2{3, 0}));
  EXPECT_EQ(collider.GetAngle(), 60.0f);
  collider.UpdatePrimitives();

  EXPECT_TRUE(Near(centred->GetLerpCircle(0.5f).m_Position, {2, 0}));
  const float c30 = std::cos(30.0f * 0.017453292f), s30 = std::sin(30.0f * 0.017453292f);
  const float c60 = std::cos(60.0f * 0.017453292f), s60 = std::sin(60.0f * 0.017453292f);
  // Placed points are blended along a straight line, not along the arc. The halfway point is about
  // (2.683, 0.683), while turning by the middle angle of 45 degrees would give about (2.707,
  // 0.707).
  EXPECT_TRUE(Near(offset->GetLerpCircle(0.5f).m_Position, {(1 + c30 + 3 + c60) / 2, (s30 + s60) / 2}));
  // The rate is clamped.
  EXPECT_TRUE(Near(offset->GetLerpCircle(-1.0f).m_Position, offset->GetPrevCircle().m_Position));
  EXPECT_TRUE(Near(offset->GetLerpCircle(7.0f).m_Position, offset->GetCircle().m_Position));
  // A quarter of the 2 unit move adds 0.5 to x, so 1 becomes 1.5 and 2 becomes 2.5. The turn from
  // 30 to 60 degrees has no effect on the corners.
  EXPECT_TRUE(Near(rect->GetLerpRect(0.25f).m_Min, {1.5f, 0}));
  EXPECT_TRUE(Near(rect->GetLerpRect(0.25f).m_Max, {2.5f, 1}));
  EXPECT_TRUE(Near(capsule->GetLerpCapsule(1.0f).m_Position1, {3 + c60, s60}));
  EXPECT_EQ(capsule->GetLerpCapsule(0.3f).m_Radius, 0.5f);
}

TEST(CollisionPrimitive2D, PoseFormsOfUpdateCollider) {
  CollisionCollider2D collider;
  collider.UpdateCollider({1, 1}, 45.0f);
  collider.UpdateCollider({2, 2});  // the one-argument form turns back to 0
  EXPECT_EQ(collider.GetPrevAngle(), 45.0f);
  EXPECT_EQ(collider.GetAngle(), 0.0f);
  // Arguments run current position, previous position, current angle, previous angle. Both poses
  // are replaced, so nothing of the pose at (2, 2) is handed on.
  collider.UpdateCollider({5, 5}, {4, 4}, 10.0f, 20.0f);
  EXPECT_EQ(collider.GetPrevPosition(), (Vector2{4, 4}));
  EXPECT_EQ(collider.GetPrevAngle(), 20.0f);
  // Leaving out the angles sets both to 0, including the previous one, which was 20.
  collider.UpdateCollider({7, 7}, {6, 6});
  EXPECT_EQ(collider.GetPrevPosition(), (Vector2{6, 6}));
  EXPECT_EQ(collider.GetAngle(), 0.0f);
  EXPECT_EQ(collider.GetPrevAngle(), 0.0f);
  EXPECT_TRUE(collider.IsInitialized());
}

// Getter results are passed straight back in, so an update must act as if it read its arguments
// before writing either pose. If the current pose were stored over the previous one first and the
// argument then read through a reference, the collider would stay at (1, 2) instead of going to
// (3, 4).
TEST(CollisionPrimitive2D, UpdateColliderTakesItsOwnPoseAsArguments) {
  CollisionCollider2D collider;
  collider.UpdateCollider({1, 2}, {3, 4}, 10.0f, 20.0f);
  // Back to where it was: the current pose becomes the previous one, the old previous the current.
  collider.UpdateCollider(collider.GetPrevPosition(), collider.GetPrevAngle());
  EXPECT_EQ(collider.GetPosition(), (Vector2{3, 4}));
  EXPECT_EQ(collider.GetAngle(), 20.0f);
  EXPECT_EQ(collider.GetPrevPosition(), (Vector2{1, 2}));
  EXPECT_EQ(collider.GetPrevAngle(), 10.0f);
  collider.UpdateCollider(collider.GetPrevPosition());
  EXPECT_EQ(collider.GetPosition(), (Vector2{1, 2}));
  EXPECT_EQ(collider.GetPrevPosition(), (Vector2{3, 4}));
  // Swapped, in both explicit forms.
  collider.UpdateCollider(collider.GetPrevPosition(), collider.GetPosition());
  EXPECT_EQ(collider.GetPosition(), (Vector2{3, 4}));
  EXPECT_EQ(collider.GetPrevPosition(), (Vector2{1, 2}));
  collider.UpdateCollider({5, 6}, {7, 8}, 30.0f, 40.0f);
  collider.UpdateCollider(collider.GetPrevPosition(), collider.GetPosition(), collider.GetPrevAngle(), collider.GetAngle());
  EXPECT_EQ(collider.GetPosition(), (Vector2{7, 8}));
  EXPECT_EQ(collider.GetPrevPosition(), (Vector2{5, 6}));
  EXPECT_EQ(collider.GetAngle(), 40.0f);
  EXPECT_EQ(collider.GetPrevAngle(), 30.0f);
}

TEST(CollisionPrimitive2D, SetColliderPositionReachesThePrimitivesAtOnce) {
  CollisionCollider2D collider;
  const auto circle = collider.AddPrimitive(Circle2D({0, 0}, 1));
  collider.UpdateCollider({1, 0}, {0, 0});
  // No UpdatePrimitives call stands between this and the checks: the setter refreshes the placed
  // shapes itself. It replaces the current position alone, so the previous shape stays at (0, 0)
  // and does not take over (1, 0).
  collider.SetColliderPosition({4, 0});
  EXPECT_TRUE(Near(circle->GetCircle().m_Position, {4, 0}));
  EXPECT_TRUE(Near(circle->GetPrevCircle().m_Position, {0, 0}));
}

TEST(CollisionPrimitive2D, PrimitiveListEdits) {
  CollisionCollider2D collider;
  const auto a = collider.AddPrimitive(Circle2D({0, 0}, 1));
  collider.AddPrimitive(a);  // no duplicate check
  const auto b = collider.AddPrimitive(Rectangle{{0, 0}, {1, 1}});
  ASSERT_EQ(collider.GetPrimitives().size(), 3u);
  const auto version = collider.PrimitivesVersion();
  // The list holds a, a, b here, and one removal leaves a, b. The version has to differ
  // afterwards, so that whoever kept the old number can tell that the list changed.
  EXPECT_TRUE(collider.RemovePrimitive(a));
  EXPECT_NE(collider.PrimitivesVersion(), version);
  EXPECT_EQ(collider.GetPrimitives()[0], a);  // only the first occurrence went
  EXPECT_EQ(collider.GetPrimitives()[1], b);
  // Removal goes by pointer identity: an equal circle in a new object is not found, and the answer
  // is false.
  EXPECT_FALSE(collider.RemovePrimitive(std::make_shared<CollisionPrimitive2D>(Circle2D({0, 0}, 1))));
  collider.ClearPrimitives();
  EXPECT_TRUE(collider.GetPrimitives().empty());
  EXPECT_THROW(collider.AddPrimitive(CollisionCollider2D::PrimitivePtr()), engine::ArgumentNullError);
}

// The pose's turn is worked out once per pose change; the shapes must come out exactly as turning
// each point afresh would give them.
TEST(CollisionPrimitive2D, ShapesEqualAFreshTurnBitForBit) {
  const Vector2 circleLocal{0.37f, -1.25f};
  const Vector2 capsuleEnd{3.75f, 1.5f};
  CollisionCollider2D collider;
  const auto circle = collider.AddPrimitive(Circle2D(circleLocal, 1));
  const auto capsule = collider.AddPrimitive(Capsule2D({-2.5f, 0.125f}, capsuleEnd, 0.5f));
  // Comparing the raw 64 bits is stricter than ==, which takes 0.0 and -0.0 as equal. The cast
  // compiles only while Vector2 is 8 bytes and trivially copyable.
  const auto bits = [](const Vector2& v) { return std::bit_cast<std::uint64_t>(v); };
  const auto expectFreshTurns = [&](float angle) {
    const Vector2 current = CollisionPrimitive2D::TurnVector2(circleLocal, collider.GetAngle()) + collider.GetPosition();
    const Vector2 previous = CollisionPrimitive2D::TurnVector2(circleLocal, collider.GetPrevAngle()) + collider.GetPrevPosition();
    const Vector2 capsulePrev = CollisionPrimitive2D::TurnVector2(capsuleEnd, collider.GetPrevAngle()) + collider.GetPrevPosition();
    EXPECT_EQ(bits(circle->GetCircle().m_Position), bits(current)) << angle;
    EXPECT_EQ(bits(circle->GetPrevCircle().m_Position), bits(previous)) << angle;
    EXPECT_EQ(bits(capsule->GetPrevCapsule().m_Position1), bits(capsulePrev)) << angle;
  };
  // Poses given whole, then poses handed on (the previous angle is the last current one), with
  // repeats, a negative zero and a turn back.
  for (float angle = -725.0f; angle <= 725.0f; angle += 3.7f) {
    // Both angles are given and change on each step, so neither turn can simply be carried over
    // from the last pose. The range goes past two full turns each way, which covers negative
    // angles and those beyond 360.
    collider.UpdateCollider({angle * 0.01f, -angle * 0.02f}, {1.5f, -2.5f}, angle, angle * 0.5f - 11.0f);
    collider.UpdatePrimitives();
    expectFreshTurns(angle);
  }
  for (const float angle : {10.0f, 10.0f, 25.0f, -0.0f, 0.0f, 25.0f, 10.0f, 123.456f, 123.456f, -400.0f}) {
    // Here the pose is handed on, so the turn of one call's current angle is the previous turn of
    // the next. 10 after 10 makes both angles equal, and 0 after -0 changes the angle's bits but
    // not its value under ==.
    collider.UpdateCollider({angle * 0.1f, 2.0f}, angle);
    collider.UpdatePrimitives();
    expectFreshTurns(angle);
  }
}

}  // namespace
}  // namespace vemlo
