/*
 * Checks the quaternion type's conventions with GoogleTest: degrees for angles, right-handed
 * turns, and products whose right operand acts first. FromAxisAngle is compared with turns worked
 * out by hand, and its results then serve as the reference for Euler angles, slerp, lerp and
 * stepping. Because q and -q turn vectors alike, whole rotations are compared through
 * SameRotation, or by their effect on probe vectors, rather than by raw components. Degenerate
 * input such as zero vectors, parallel directions and Euler poles has its own cases. The tests
 * share constants but no mutable state, so they can run in any order.
 */
#include "engine/math/Quaternion.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "VectorNear.h"

namespace engine {
namespace {

using testing_support::Near;

// The same rotation, component by component, whichever of q and -q either side happens to be.
testing::AssertionResult SameRotation(const Quaternion& actual, const Quaternion& expected, float tolerance = 1e-5f) {
  // A negative dot product means the two sides lie in opposite hemispheres, so expected is flipped
  // before comparing. With actual (0, 0, 0, 1) and expected (0, 0, 0, -1) the dot is -1, the sign
  // is -1 and the w difference becomes 0.
  const float sign = Quaternion::Dot(actual, expected) < 0.0f ? -1.0f : 1.0f;
  for (int i = 0; i < 4; ++i) {
    // The tolerance applies to components, not to an angle, and lengths count too: a scaled copy
    // of the right rotation fails.
    if (math::Abs(actual[i] - sign * expected[i]) > tolerance) {
      return testing::AssertionFailure() << actual << " is not the rotation " << expected;
    }
  }
  return testing::AssertionSuccess();
}

// Kept apart from the direction checks because a rotation can send vectors almost the right way
// while its length drifts, and products would then carry that drift along.
testing::AssertionResult IsUnit(const Quaternion& q) {
  const float length = math::Sqrt(Quaternion::Dot(q, q));
  if (math::Abs(length - 1.0f) <= 1e-5f) return testing::AssertionSuccess();
  return testing::AssertionFailure() << q << " has length " << length;
}

// One vector is not enough, since a vector lying on the turn's axis does not move. The three axes
// together fix a rotation, and the last probe mixes signs and sizes so that swapped or negated
// components show up.
const Vector3 kProbes[] = {Vector3::Right(), Vector3::Up(), Vector3::Forward(), {0.3f, -0.5f, 0.8f}};

// The default must be the identity with w = 1. An all-zero quaternion would not be a rotation.
TEST(QuaternionBasics, DefaultIsIdentity) {
  const Quaternion q;
  EXPECT_EQ(q.w, 1.0f);
  for (const Vector3& v : kProbes) EXPECT_TRUE(Near(q * v, v));
  EXPECT_TRUE(Quaternion::Identity() == q);
}

// Right-handed here means that a positive turn about Forward takes Right to Up, and one about
// Right takes Up to Forward. The 120 degree turn about (1, 1, 1) cycles the axes, x to y to z to
// x, so it also shows whether the axis gets normalised.
TEST(QuaternionFromAxisAngle, RightHandedTurnsTable) {
  struct Case {
    float degrees;
    Vector3 axis, v, expected;
  };
  const Case cases[] = {
      {90.0f, Vector3::Forward(), Vector3::Right(), Vector3::Up()},
      {90.0f, Vector3::Right(), Vector3::Forward(), Vector3::Down()},
      {90.0f, Vector3::Right(), Vector3::Up(), Vector3::Forward()},
      {90.0f, Vector3::Up(), Vector3::Forward(), Vector3::Right()},
      {-90.0f, Vector3::Up(), Vector3::Forward(), Vector3::Left()},
      {180.0f, Vector3::Up(), {1.0f, 2.0f, 3.0f}, {-1.0f, 2.0f, -3.0f}},
      {120.0f, {1.0f, 1.0f, 1.0f}, Vector3::Right(), Vector3::Up()},  // axis need not be unit length
      {360.0f, Vector3::Up(), {1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}},
      {45.0f, Vector3::Zero(), {1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}},  // no axis: no turn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.degrees << " about " << c.axis);
    const Quaternion q = Quaternion::FromAxisAngle(c.degrees, c.axis);
    // Matters most for the unnormalised and the zero axis: using (1, 1, 1) as it stands would give
    // a quaternion that is too long.
    EXPECT_TRUE(IsUnit(q));
    EXPECT_TRUE(Near(q * c.v, c.expected));
  }
}

TEST(QuaternionProduct, RightOperandAppliesFirst) {
  const Quaternion yaw = Quaternion::FromAxisAngle(90.0f, Vector3::Up());
  const Quaternion pitch = Quaternion::FromAxisAngle(90.0f, Vector3::Right());
  // Pitch first: forward dips to down, which the yaw leaves alone.
  EXPECT_TRUE(Near((yaw * pitch) * Vector3::Forward(), Vector3::Down()));
  // Yaw first: forward swings to right, which the pitch leaves alone.
  EXPECT_TRUE(Near((pitch * yaw) * Vector3::Forward(), Vector3::Right()));
  // Quarter turns about different axes do not commute, so this also shows that equality can tell
  // two real rotations apart.
  EXPECT_FALSE(yaw * pitch == pitch * yaw);
  // Multiplying first and rotating once must match rotating twice, inner operand first. Callers
  // can rely on this when they collapse a chain of turns.
  for (const Vector3& v : kProbes) EXPECT_TRUE(Near((yaw * pitch) * v, yaw * (pitch * v)));
}

// The inverse is tested on both sides of the product and on lengths other than 1. For (0, 0, 2, 0)
// the conjugate is (0, 0, -2, 0) and the squared length 4, giving (0, 0, -0.5, 0), whose product
// with the original has w = 1. The conjugate alone would give w = 4.
TEST(QuaternionInverse, UndoesTheRotation) {
  const Quaternion cases[] = {
      Quaternion::FromAxisAngle(37.0f, {1.0f, -2.0f, 0.5f}),
      Quaternion::FromEulerDegrees(10.0f, 200.0f, -45.0f),
      {0.0f, 0.0f, 2.0f, 0.0f},  // not unit length: the inverse must divide by the squared length
      {1.0f, 2.0f, 3.0f, 4.0f},
  };
  for (const Quaternion& q : cases) {
    SCOPED_TRACE(testing::Message() << q);
    EXPECT_TRUE(SameRotation(q * Quaternion::Inverse(q), Quaternion::Identity()));
    EXPECT_TRUE(SameRotation(Quaternion::Inverse(q) * q, Quaternion::Identity()));
  }
  // The conjugate equals the inverse just for unit length, so this takes the axis-angle case and
  // not one of the scaled ones.
  const Quaternion unit = cases[0];
  EXPECT_TRUE(SameRotation(Quaternion::Conjugate(unit), Quaternion::Inverse(unit)));
  for (const Vector3& v : kProbes) EXPECT_TRUE(Near(Quaternion::Inverse(unit) * (unit * v), v));
  // A zero quaternion has no inverse, and the agreed result is the identity instead of a division
  // by zero.
  EXPECT_TRUE(SameRotation(Quaternion::Inverse({0.0f, 0.0f, 0.0f, 0.0f}), Quaternion::Identity()));
}

TEST(QuaternionNormalize, ScalesToUnitOrFallsBackToIdentity) {
  // The length is 5, so 3 and 4 become 0.6 and 0.8. SameRotation compares components, so it checks
  // the scale as well.
  EXPECT_TRUE(SameRotation(Quaternion::Normalize({0.0f, 0.0f, 3.0f, 4.0f}), {0.0f, 0.0f, 0.6f, 0.8f}));
  EXPECT_TRUE(SameRotation(Quaternion{0.0f, 2.0f, 0.0f, 0.0f}.Normalized(), {0.0f, 1.0f, 0.0f, 0.0f}));
  EXPECT_TRUE(SameRotation(Quaternion::Normalize({0.0f, 0.0f, 0.0f, 0.0f}), Quaternion::Identity()));
  // A length of about 1.4e-6 counts as zero. Plain division would give (0.707, 0, 0, 0.707), a
  // quarter turn made out of what may be rounding noise.
  EXPECT_TRUE(SameRotation(Quaternion::Normalize({1e-6f, 0.0f, 0.0f, 1e-6f}), Quaternion::Identity()));
}

// Equality means the same rotation within a small slack. A 0.01 degree turn changes the dot
// product by about 4e-9, which float cannot show next to 1, while 1 degree changes it by about
// 4e-5 and must count as different.
TEST(QuaternionEquality, SignBlindAndApproximate) {
  const Quaternion q = Quaternion::FromAxisAngle(70.0f, {1.0f, 2.0f, 3.0f});
  EXPECT_TRUE(q == -q);
  EXPECT_TRUE(q == q * Quaternion::FromAxisAngle(0.01f, Vector3::Up()));
  EXPECT_TRUE(q != q * Quaternion::FromAxisAngle(1.0f, Vector3::Up()));
  // Near the identity the dot product is near 1 in both signs; a half turn must still differ.
  EXPECT_TRUE(Quaternion::Identity() != Quaternion::FromAxisAngle(180.0f, Vector3::Up()));
}

TEST(QuaternionAngle, BetweenRotationsTable) {
  struct Case {
    Quaternion a, b;
    float degrees;
  };
  // Multiplying an extra turn on the right of tilt leaves exactly that turn between the two, so
  // the expected angle is 25 whatever tilt is.
  const Quaternion tilt = Quaternion::FromEulerDegrees(20.0f, 30.0f, 40.0f);
  const Case cases[] = {
      {Quaternion::Identity(), Quaternion::FromAxisAngle(90.0f, Vector3::Up()), 90.0f},
      {Quaternion::Identity(), Quaternion::FromAxisAngle(180.0f, Vector3::Right()), 180.0f},
      // 270 one way is 90 the other.
      {Quaternion::Identity(), Quaternion::FromAxisAngle(270.0f, Vector3::Right()), 90.0f},
      {tilt, tilt * Quaternion::FromAxisAngle(25.0f, {1.0f, 1.0f, 0.0f}), 25.0f},
      {tilt, -tilt, 0.0f},
      // Far below what an arccosine of the dot product can resolve.
      {Quaternion::Identity(), Quaternion::FromAxisAngle(0.01f, Vector3::Up()), 0.01f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " to " << c.b);
    // The slack is a tenth of the smallest nonzero angle in the table, so answering 0 for the 0.01
    // degree case fails. Both argument orders are tried because the angle has no direction.
    EXPECT_NEAR(Quaternion::Angle(c.a, c.b), c.degrees, 1e-3f);
    EXPECT_NEAR(Quaternion::Angle(c.b, c.a), c.degrees, 1e-3f);
  }
}

TEST(QuaternionEuler, AxisOrderIsZThenXThenY) {
  // One axis alone.
  EXPECT_TRUE(Near(Quaternion::FromEulerDegrees(90.0f, 0.0f, 0.0f) * Vector3::Forward(), Vector3::Down()));
  EXPECT_TRUE(Near(Quaternion::FromEulerDegrees(0.0f, 90.0f, 0.0f) * Vector3::Forward(), Vector3::Right()));
  // The z turn is probed with Right because Forward is its own axis and would stay put.
  EXPECT_TRUE(Near(Quaternion::FromEulerDegrees(0.0f, 0.0f, 90.0f) * Vector3::Right(), Vector3::Up()));
  // X before Y: forward pitches down, then the yaw cannot move it. Y first would give Right.
  EXPECT_TRUE(Near(Quaternion::FromEulerDegrees(90.0f, 90.0f, 0.0f) * Vector3::Forward(), Vector3::Down()));
  // Z before X: right rolls to up, then pitches to forward. X first would leave it at up.
  EXPECT_TRUE(Near(Quaternion::FromEulerDegrees(90.0f, 0.0f, 90.0f) * Vector3::Right(), Vector3::Forward()));

  // Includes negative angles, angles past a half turn and an x close to 90, so the composition
  // rule is not tied to the range that ToEulerDegrees returns.
  const Vector3 angles[] = {{10.0f, 20.0f, 30.0f}, {-45.0f, 170.0f, 300.0f}, {89.0f, -91.0f, 5.0f}};
  for (const Vector3& e : angles) {
    SCOPED_TRACE(testing::Message() << e);
    // The rightmost factor acts first, so this reads z, then x, then y. It is the definition that
    // FromEulerDegrees has to match.
    const Quaternion composed = Quaternion::FromAxisAngle(e.y, Vector3::Up()) *
                                Quaternion::FromAxisAngle(e.x, Vector3::Right()) *
                                Quaternion::FromAxisAngle(e.z, Vector3::Forward());
    EXPECT_TRUE(SameRotation(Quaternion::FromEulerDegrees(e), composed));
  }
}

TEST(QuaternionEuler, RoundTripGivesTheAnglesBack) {
  struct Case {
    Vector3 in, out;
  };
  // Each rotation away from the poles has two Euler triples, (x, y, z) and (180 - x, y + 180, z +
  // 180). The out column holds the one with x in [0, 90] or [270, 360), so (100, 20, 30) comes
  // back as (80, 200, 210).
  const Case cases[] = {
      {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
      {{10.0f, 20.0f, 30.0f}, {10.0f, 20.0f, 30.0f}},
      {{45.0f, 135.0f, 270.0f}, {45.0f, 135.0f, 270.0f}},
      {{80.0f, 350.0f, 10.0f}, {80.0f, 350.0f, 10.0f}},
      {{0.0f, 180.0f, 0.0f}, {0.0f, 180.0f, 0.0f}},
      {{0.0f, 0.0f, 180.0f}, {0.0f, 0.0f, 180.0f}},
      // Negative and large angles come back in [0, 360).
      {{-30.0f, -60.0f, -90.0f}, {330.0f, 300.0f, 270.0f}},
      {{0.0f, 725.0f, -370.0f}, {0.0f, 5.0f, 350.0f}},
      // x beyond 90 is the same rotation as 180 - x with y and z turned half round.
      {{135.0f, 0.0f, 0.0f}, {45.0f, 180.0f, 180.0f}},
      {{100.0f, 20.0f, 30.0f}, {80.0f, 200.0f, 210.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Euler" << c.in);
    const Quaternion q = Quaternion::FromEulerDegrees(c.in);
    const Vector3 out = q.ToEulerDegrees();
    // Compare on the circle, so 359.9999 and 0 agree.
    EXPECT_NEAR(math::ShortestTurn(out.x, c.out.x), 0.0f, 1e-3f);
    EXPECT_NEAR(math::ShortestTurn(out.y, c.out.y), 0.0f, 1e-3f);
    EXPECT_NEAR(math::ShortestTurn(out.z, c.out.z), 0.0f, 1e-3f);
    // Rebuilding from the returned angles checks them as a set, apart from the values in the
    // table.
    EXPECT_TRUE(SameRotation(Quaternion::FromEulerDegrees(out), q));
  }
}

// At x = 90 the z turn acts about the same line as y, reversed, so only y - z matters; at x = -90
// it is y + z. The rule is to return z = 0 and put the whole turn in y: (90, 200, 75) becomes (90,
// 125, 0) and (-90, 45, 10) becomes (270, 55, 0).
TEST(QuaternionEuler, PolesPutTheSharedTurnInY) {
  struct Case {
    Vector3 in;
    float x;
  };
  const Case cases[] = {
      {{90.0f, 30.0f, 0.0f}, 90.0f},   {{90.0f, 0.0f, 30.0f}, 90.0f},  {{90.0f, 200.0f, 75.0f}, 90.0f},
      {{-90.0f, 45.0f, 10.0f}, 270.0f}, {{270.0f, 20.0f, 0.0f}, 270.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Euler" << c.in);
    const Quaternion q = Quaternion::FromEulerDegrees(c.in);
    const Vector3 out = q.ToEulerDegrees();
    EXPECT_NEAR(out.x, c.x, 1e-2f);
    // Compared plainly and not on the circle, so a z just below 360 fails here.
    EXPECT_NEAR(out.z, 0.0f, 1e-3f);
    // The table leaves y out; this check covers it, because a wrong y would rebuild a different
    // rotation.
    EXPECT_TRUE(SameRotation(Quaternion::FromEulerDegrees(out), q, 2e-5f));
  }
}

TEST(QuaternionEuler, StaysAccurateNearThePoles) {
  // Close to x = ±90 the y and z turns nearly share an axis; the angles must still rebuild the rotation.
  for (const float x : {89.0f, 89.9f, 89.99f, 89.999f, -89.999f, -89.9f, 90.001f}) {
    for (const float y : {0.0f, 30.0f, 250.0f}) {
      SCOPED_TRACE(testing::Message() << "x = " << x << ", y = " << y);
      // A nonzero z keeps both turns in play, so dropping z too far from the pole would show. The
      // 90.001 case lies just past the pole and comes back with x below 90 and y and z turned half
      // round.
      const Quaternion q = Quaternion::FromEulerDegrees(x, y, 60.0f);
      const Quaternion back = Quaternion::FromEulerDegrees(q.ToEulerDegrees());
      // Compares rotated vectors instead of angles, since near a pole y and z can both shift a
      // good deal while the rotation hardly changes.
      for (const Vector3& v : kProbes) EXPECT_TRUE(Near(back * v, q * v, 1e-4f));
    }
  }
}

TEST(QuaternionEuler, ResultsAreInHalfOpenRange) {
  // Tiny negative angles must wrap to just below 360, or to 0, never to 360 itself.
  const Vector3 cases[] = {{0.0f, -1e-6f, 0.0f}, {-1e-6f, 0.0f, -1e-6f}, {360.0f, 360.0f, 360.0f}};
  for (const Vector3& e : cases) {
    SCOPED_TRACE(testing::Message() << "Euler" << e);
    const Vector3 out = Quaternion::FromEulerDegrees(e).ToEulerDegrees();
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(out[i], 0.0f);
      EXPECT_LT(out[i], 360.0f);
    }
  }
}

// For opposite directions the cross product is zero and gives no axis, and at 179.99 degrees it is
// only about 1.7e-4 long for unit vectors. The near-opposite rows check that the result stays
// accurate right up to that switch.
TEST(QuaternionFromToRotation, TableIncludingParallelAndOpposite) {
  struct Case {
    Vector3 from, to;
  };
  const Case cases[] = {
      {Vector3::Right(), Vector3::Up()},
      {{1.0f, 2.0f, 3.0f}, {-2.0f, 0.5f, 1.0f}},
      {{0.0f, 0.0f, 5.0f}, {0.0f, 3.0f, 3.0f}},  // lengths do not matter
      // Opposite: any half turn about an axis across from will do.
      {Vector3::Forward(), Vector3::Back()},
      {Vector3::Up(), Vector3::Down()},
      {Vector3::Right(), Vector3::Left()},
      {{1.0f, 2.0f, 3.0f}, {-1.0f, -2.0f, -3.0f}},
      // Nearly opposite: 179.9 and 179.99 degrees apart.
      {Vector3::Forward(), Quaternion::FromAxisAngle(179.9f, {1.0f, 1.0f, 0.0f}) * Vector3::Forward()},
      {Vector3::Up(), Quaternion::FromAxisAngle(179.99f, Vector3::Right()) * Vector3::Up()},
      // Nearly parallel.
      {Vector3::Right(), Quaternion::FromAxisAngle(0.01f, Vector3::Up()) * Vector3::Right()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    const Quaternion q = Quaternion::RotationBetween(c.from, c.to);
    EXPECT_TRUE(IsUnit(q));
    // Both ends are normalised because a rotation keeps length: (0, 0, 5) can be turned towards
    // (0, 3, 3), but not onto it.
    EXPECT_TRUE(Near(q * c.from.Normalized(), c.to.Normalized(), 1e-5f));
    // The smallest such turn.
    EXPECT_NEAR(Quaternion::Angle(Quaternion::Identity(), q), Vector3::Angle(c.from, c.to), 2e-2f);
  }
}

TEST(QuaternionFromToRotation, OppositeIsAHalfTurnAcrossFrom) {
  // The coordinate axes are all here because a helper axis used to find a perpendicular may itself
  // be parallel to from, which leaves no perpendicular.
  const Vector3 directions[] = {Vector3::Forward(), Vector3::Right(), Vector3::Up(), {1.0f, 2.0f, 3.0f}};
  for (const Vector3& from : directions) {
    SCOPED_TRACE(testing::Message() << from);
    const Quaternion q = Quaternion::RotationBetween(from, -from);
    // For a half turn w is cos(90) = 0 and the vector part is the unit axis itself, so the next
    // check reads directly as axis perpendicular to from.
    EXPECT_NEAR(q.w, 0.0f, 1e-6f);
    EXPECT_NEAR(Vector3::Dot({q.x, q.y, q.z}, from.Normalized()), 0.0f, 1e-6f);
  }
}

TEST(QuaternionFromToRotation, ParallelAndZeroGiveIdentity) {
  EXPECT_TRUE(SameRotation(Quaternion::RotationBetween({1.0f, 2.0f, 3.0f}, {2.0f, 4.0f, 6.0f}), Quaternion::Identity()));
  EXPECT_TRUE(SameRotation(Quaternion::RotationBetween(Vector3::Up(), Vector3::Up()), Quaternion::Identity()));
  // A zero vector has no direction to turn from or to, so either one being zero means no turn.
  EXPECT_TRUE(SameRotation(Quaternion::RotationBetween(Vector3::Zero(), Vector3::Up()), Quaternion::Identity()));
  EXPECT_TRUE(SameRotation(Quaternion::RotationBetween(Vector3::Up(), Vector3::Zero()), Quaternion::Identity()));
}

// Forward is met exactly and up as nearly as that allows. For forward (1, 1, 1) and up (0, 1, 0),
// removing the forward part leaves (-1/3, 2/3, -1/3), so local up is about (-0.41, 0.82, -0.41).
TEST(QuaternionLookRotation, ForwardAlongAndUpAsCloseAsPossible) {
  struct Case {
    Vector3 forward, up;
  };
  const Case cases[] = {
      {Vector3::Right(), Vector3::Up()},
      {Vector3::Back(), Vector3::Up()},
      {{1.0f, 1.0f, 1.0f}, Vector3::Up()},
      {{0.0f, -3.0f, 1.0f}, Vector3::Up()},
      {{2.0f, 0.0f, 0.0f}, {0.0f, 5.0f, 5.0f}},  // up not perpendicular and not unit length
      {Vector3::Forward(), Vector3::Right()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "forward " << c.forward << ", up " << c.up);
    const Quaternion q = Quaternion::FacingRotation(c.forward, c.up);
    EXPECT_TRUE(IsUnit(q));
    const Vector3 forward = c.forward.Normalized();
    EXPECT_TRUE(Near(q * Vector3::Forward(), forward));
    // Local up is the given up with its forward part removed.
    EXPECT_TRUE(Near(q * Vector3::Up(), Vector3::ProjectOntoPlane(c.up, forward).Normalized()));
    // The order of the cross product matters: up cross forward is right, and swapping them gives
    // left. Together the three axis checks leave no freedom in the rotation.
    EXPECT_TRUE(Near(q * Vector3::Right(), Vector3::Cross(c.up, forward).Normalized()));
  }
  // With up left out, the result must match world up; another default could roll the identity case
  // about forward.
  EXPECT_TRUE(SameRotation(Quaternion::FacingRotation(Vector3::Forward()), Quaternion::Identity()));
  EXPECT_TRUE(SameRotation(Quaternion::FacingRotation(Vector3::Right()), Quaternion::FromAxisAngle(90.0f, Vector3::Up())));
}

// When up is zero or parallel to forward, nothing of it remains after projection and the roll is
// undetermined. The checks therefore ask for exact forward and a proper rotation, but not for a
// particular roll.
TEST(QuaternionLookRotation, DegenerateInputsStillGiveAValidRotation) {
  struct Case {
    Vector3 forward, up;
  };
  const Case parallel[] = {
      {Vector3::Up(), Vector3::Up()},
      {Vector3::Down(), Vector3::Up()},
      {{0.0f, 4.0f, 0.0f}, {0.0f, -1.0f, 0.0f}},
      {{1.0f, 2.0f, 3.0f}, {2.0f, 4.0f, 6.0f}},
      {Vector3::Right(), Vector3::Zero()},
      {Vector3::Back(), Vector3::Zero()},
  };
  for (const Case& c : parallel) {
    SCOPED_TRACE(testing::Message() << "forward " << c.forward << ", up " << c.up);
    const Quaternion q = Quaternion::FacingRotation(c.forward, c.up);
    EXPECT_TRUE(IsUnit(q));
    EXPECT_TRUE(Near(q * Vector3::Forward(), c.forward.Normalized()));
    // Still a rotation: the local axes stay perpendicular and right-handed.
    EXPECT_TRUE(Near(Vector3::Cross(q * Vector3::Right(), q * Vector3::Up()), q * Vector3::Forward()));
  }
  // Without a forward direction the result is the identity, even when a usable up is given.
  EXPECT_TRUE(SameRotation(Quaternion::FacingRotation(Vector3::Zero()), Quaternion::Identity()));
  EXPECT_TRUE(SameRotation(Quaternion::FacingRotation(Vector3::Zero(), Vector3::Right()), Quaternion::Identity()));
}

TEST(QuaternionRotateTowards, StepsByTheLimitAndNeverOvershoots) {
  const Quaternion from = Quaternion::FromEulerDegrees(0.0f, 10.0f, 0.0f);
  const Quaternion to = Quaternion::FromEulerDegrees(0.0f, 40.0f, 0.0f);  // 30 degrees away
  Quaternion current = from;
  for (int step = 1; step <= 6; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    // Each result feeds the next step, so errors in length or direction would add up over the
    // loop.
    current = Quaternion::TurnTowards(current, to, 7.0f);
    EXPECT_TRUE(IsUnit(current));
    // The distance left runs 23, 16, 9, 2, 0, 0. The fifth step has only 2 degrees to go and must
    // stop at the target, and the sixth must stay there.
    const float remaining = math::Max(0.0f, 30.0f - 7.0f * static_cast<float>(step));
    EXPECT_NEAR(Quaternion::Angle(current, to), remaining, 1e-3f);
    // The distances from start and to target add up to the full 30 degrees, which holds only on
    // the shortest arc between them, so a sideways detour fails.
    EXPECT_NEAR(Quaternion::Angle(from, current), 30.0f - remaining, 1e-3f);
  }
  EXPECT_TRUE(SameRotation(current, to));
  EXPECT_TRUE(SameRotation(Quaternion::TurnTowards(from, to, 1000.0f), to));
  EXPECT_TRUE(SameRotation(Quaternion::TurnTowards(to, to, 5.0f), to));
  // A zero limit must leave the start unchanged, while the line above covers a zero distance,
  // where there is no arc to divide by.
  EXPECT_TRUE(SameRotation(Quaternion::TurnTowards(from, to, 0.0f), from));
}

// The dot product of these two is cos(170), about -0.98, so the stored signs point the long way
// round. Stepping without a flip would head for 15 degrees instead of 5.
TEST(QuaternionRotateTowards, TakesTheShorterWayRound) {
  const Quaternion from = Quaternion::FromAxisAngle(10.0f, Vector3::Up());
  const Quaternion to = Quaternion::FromAxisAngle(350.0f, Vector3::Up());  // 20 degrees away, across zero
  EXPECT_TRUE(SameRotation(Quaternion::TurnTowards(from, to, 5.0f), Quaternion::FromAxisAngle(5.0f, Vector3::Up())));
}

TEST(QuaternionSlerp, ConstantSpeedAlongTheShorterArc) {
  const Quaternion a = Quaternion::FromAxisAngle(20.0f, Vector3::Right());
  const Quaternion b = Quaternion::FromAxisAngle(100.0f, Vector3::Right());
  struct Case {
    float t, slerpDegrees, unclampedDegrees;
  };
  // The ends are 80 degrees apart, so the angle is 20 + 80t: t = 0.25 gives 40, and unbounded t =
  // 1.5 gives 140. Slerp clamps t to [0, 1] and stays at 100 or 20.
  const Case cases[] = {
      {0.0f, 20.0f, 20.0f},  {0.25f, 40.0f, 40.0f}, {0.5f, 60.0f, 60.0f},
      {1.0f, 100.0f, 100.0f}, {1.5f, 100.0f, 140.0f}, {-0.5f, 20.0f, -20.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "t = " << c.t);
    EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, b, c.t), Quaternion::FromAxisAngle(c.slerpDegrees, Vector3::Right())));
    EXPECT_TRUE(SameRotation(Quaternion::SlerpUnbounded(a, b, c.t),
                             Quaternion::FromAxisAngle(c.unclampedDegrees, Vector3::Right())));
    // The sign of either end must not send the blend the long way round.
    EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, -b, c.t), Quaternion::Slerp(a, b, c.t)));
  }
  // A turn far too small for an arccosine still splits evenly.
  const Quaternion tiny = Quaternion::FromAxisAngle(0.002f, Vector3::Up());
  // The half angle is about 1.7e-5 radians and its cosine rounds to 1 in float. The 1e-4 slack is
  // small enough to reject a blend that sticks at either end, 0 or 0.002.
  EXPECT_NEAR(Quaternion::Angle(Quaternion::Identity(), Quaternion::Slerp(Quaternion::Identity(), tiny, 0.5f)), 0.001f,
              1e-4f);
  // Equal ends have no arc, so the sine that slerp weights are usually divided by is zero; the
  // answer must still be a.
  EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, a, 0.3f), a));
}

TEST(QuaternionLerp, NormalisedBlendOnTheShorterArc) {
  const Quaternion a = Quaternion::FromAxisAngle(0.0f, Vector3::Up());
  const Quaternion b = Quaternion::FromAxisAngle(90.0f, Vector3::Up());
  // Halfway the chord midpoint lies on the same bisector as the arc's.
  EXPECT_TRUE(SameRotation(Quaternion::Lerp(a, b, 0.5f), Quaternion::FromAxisAngle(45.0f, Vector3::Up())));
  EXPECT_TRUE(SameRotation(Quaternion::Lerp(a, -b, 0.5f), Quaternion::FromAxisAngle(45.0f, Vector3::Up())));
  // Lerp clamps t, so 3 lands on b.
  EXPECT_TRUE(SameRotation(Quaternion::Lerp(a, b, 3.0f), b));
  // A straight blend cuts inside the unit sphere; at t = 0.3 its raw length is about 0.94, and
  // past the end at 1.7 it is about 1.3. Both need rescaling.
  EXPECT_TRUE(IsUnit(Quaternion::Lerp(a, b, 0.3f)));
  EXPECT_TRUE(IsUnit(Quaternion::LerpUnbounded(a, b, 1.7f)));
  // Checks only that it goes past b. The blend does not run at constant speed: t = 1.5 gives about
  // 124 degrees, where slerp would give 135.
  EXPECT_GT(Quaternion::Angle(a, Quaternion::LerpUnbounded(a, b, 1.5f)), 90.0f);
}

// Indices 0 to 3 follow x, y, z, w, the order of the braces, with w last. SameRotation depends on
// this range for its loop.
TEST(QuaternionIndex, ReadsWritesAndRejectsBadIndices) {
  Quaternion q{1.0f, 2.0f, 3.0f, 4.0f};
  EXPECT_EQ(q[3], 4.0f);
  q[0] = 9.0f;
  EXPECT_EQ(q.x, 9.0f);
  // The first index past each end must throw instead of reading neighbouring memory. The cast to
  // void discards the unused value.
  EXPECT_THROW((void)q[4], std::out_of_range);
  EXPECT_THROW((void)q[-1], std::out_of_range);
}

}  // namespace
}  // namespace engine
