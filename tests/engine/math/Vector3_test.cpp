/*
 * Exercises Vector3 and its links to Quaternion, Vector2 and Vector4. Most tests loop over a table
 * of inputs and expected vectors and compare through the shared Near helper, which checks each
 * axis by itself; operator== is tested apart because it measures the whole difference as one
 * length. Quaternion serves as an independent source of rotated vectors for the angle tests.
 * Several results depend on the same short-length threshold of 1e-5, so changing that threshold
 * moves expectations in more than one test.
 */
#include "engine/math/Vector3.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "VectorNear.h"

#include "engine/math/Quaternion.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector4.h"

namespace engine {
namespace {

using testing_support::Near;

// The value types are meant for constant expressions too.
static_assert(Vector3{1.0f, 2.0f, 3.0f} + Vector3{1.0f, 1.0f, 1.0f} == Vector3{2.0f, 3.0f, 4.0f});
// Fixes the handedness at compile time: Right x Up = Forward. The signed angle tests below rely on
// the same orientation.
static_assert(Vector3::Cross(Vector3::Right(), Vector3::Up()) == Vector3::Forward());
static_assert(Vector3{1.0f, 2.0f, 3.0f}[2] == 3.0f);

TEST(Vector3Arithmetic, TableOfOperators) {
  struct Case {
    Vector3 a, b;
    float s;
  };
  // s is used both as a factor and as a divisor, so a row must not set it to 0.
  const Case cases[] = {
      {{1.0f, 2.0f, 3.0f}, {4.0f, -5.0f, 6.0f}, 2.0f},
      {{-0.5f, 0.0f, 8.0f}, {0.25f, 0.25f, -8.0f}, -4.0f},
      {{0.0f, 0.0f, 0.0f}, {1e3f, -1e3f, 7.0f}, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << ", " << c.b << ", " << c.s);
    // The expected vectors are computed from the components with plain float arithmetic, so a
    // mixed-up axis in an operator shows in the rows whose components differ.
    EXPECT_TRUE(Near(c.a + c.b, {c.a.x + c.b.x, c.a.y + c.b.y, c.a.z + c.b.z}));
    EXPECT_TRUE(Near(c.a - c.b, {c.a.x - c.b.x, c.a.y - c.b.y, c.a.z - c.b.z}));
    EXPECT_TRUE(Near(-c.a, {-c.a.x, -c.a.y, -c.a.z}));
    EXPECT_TRUE(Near(c.a * c.s, {c.a.x * c.s, c.a.y * c.s, c.a.z * c.s}));
    EXPECT_TRUE(Near(c.s * c.a, c.a * c.s));
    EXPECT_TRUE(Near(c.b / c.s, {c.b.x / c.s, c.b.y / c.s, c.b.z / c.s}));
    EXPECT_TRUE(Near(Vector3::Scale(c.a, c.b), {c.a.x * c.b.x, c.a.y * c.b.y, c.a.z * c.b.z}));
    // The compound operators run as a chain that cancels out: a + b - a leaves b, and multiplying
    // then dividing by s leaves b again. Rounding from four steps adds up, hence the wider
    // tolerance at the end.
    Vector3 v = c.a;
    v += c.b;
    v -= c.a;
    v *= c.s;
    v /= c.s;
    EXPECT_TRUE(Near(v, c.b, 1e-3f));
  }
}

TEST(Vector3Arithmetic, MinMaxAreComponentWise) {
  const Vector3 a{1.0f, -2.0f, 3.0f};
  const Vector3 b{0.0f, 5.0f, 3.0f};
  // The axes are chosen independently: x comes from b and y from a, so the result need not equal
  // either input.
  EXPECT_TRUE(Near(Vector3::Min(a, b), {0.0f, -2.0f, 3.0f}));
  EXPECT_TRUE(Near(Vector3::Max(a, b), {1.0f, 5.0f, 3.0f}));
}

TEST(Vector3Equality, ApproximateWithinOneHundredThousandth) {
  const Vector3 base{1.0f, 2.0f, 3.0f};
  EXPECT_TRUE(base == Vector3(base));
  EXPECT_TRUE(base == (base + Vector3{1e-6f, -1e-6f, 0.0f}));
  EXPECT_TRUE(base == (base + Vector3{0.0f, 0.0f, 9e-6f}));
  // Together with the line above, this brackets the limit on a single axis: 9e-6 is still equal
  // and 1.1e-5 is not. The last check spreads 8e-6 over three axes, a length of about 1.39e-5.
  EXPECT_FALSE(base == (base + Vector3{0.0f, 0.0f, 1.1e-5f}));
  EXPECT_TRUE(base != (base + Vector3{1e-4f, 0.0f, 0.0f}));
  // Small per axis, but the difference is measured as one length.
  EXPECT_TRUE(base != (base + Vector3{8e-6f, 8e-6f, 8e-6f}));
}

TEST(Vector3Directions, BasisIsRightHandedByCrossProduct) {
  // The first three lines go round the cycle Right, Up, Forward; the fourth swaps two operands and
  // must flip the sign.
  EXPECT_TRUE(Near(Vector3::Cross(Vector3::Right(), Vector3::Up()), Vector3::Forward()));
  EXPECT_TRUE(Near(Vector3::Cross(Vector3::Up(), Vector3::Forward()), Vector3::Right()));
  EXPECT_TRUE(Near(Vector3::Cross(Vector3::Forward(), Vector3::Right()), Vector3::Up()));
  EXPECT_TRUE(Near(Vector3::Cross(Vector3::Up(), Vector3::Right()), Vector3::Back()));
  EXPECT_TRUE(Near(Vector3::Left(), -Vector3::Right()));
  EXPECT_TRUE(Near(Vector3::Down(), -Vector3::Up()));
  EXPECT_TRUE(Near(Vector3::Back(), -Vector3::Forward()));
  EXPECT_TRUE(Near(Vector3::One(), {1.0f, 1.0f, 1.0f}));
}

TEST(Vector3Products, DotAndCrossTable) {
  struct Case {
    Vector3 a, b;
    float dot;
    Vector3 cross;
  };
  // First row: the dot product is 4 + 10 + 18 = 32, and the cross product is (12 - 15, 12 - 6, 5 -
  // 8) = (-3, 6, -3). The second row has parallel vectors, whose cross product vanishes.
  const Case cases[] = {
      {{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}, 32.0f, {-3.0f, 6.0f, -3.0f}},
      {{2.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}, 6.0f, {0.0f, 0.0f, 0.0f}},
      {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -2.0f}, 0.0f, {-2.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " and " << c.b);
    EXPECT_FLOAT_EQ(Vector3::Dot(c.a, c.b), c.dot);
    EXPECT_TRUE(Near(Vector3::Cross(c.a, c.b), c.cross));
    // Swapping the operands negates the cross product, so one expected column serves both orders.
    EXPECT_TRUE(Near(Vector3::Cross(c.b, c.a), -c.cross));
  }
}

TEST(Vector3Normalize, TableAroundTheThreshold) {
  struct Case {
    Vector3 v;
    Vector3 expected;
  };
  // The threshold applies to the length and not to single axes: two components of 8e-6 give about
  // 1.13e-5 and normalise, while two of 6e-6 give about 8.5e-6 and become zero.
  const Case cases[] = {
      {{3.0f, 4.0f, 0.0f}, {0.6f, 0.8f, 0.0f}},
      {{0.0f, 0.0f, -7.0f}, {0.0f, 0.0f, -1.0f}},
      {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
      // Just above the threshold: still a direction.
      {{1.1e-5f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
      {{0.0f, 8e-6f, -8e-6f}, {0.0f, 0.70710678f, -0.70710678f}},
      // At or below it: too short, so zero rather than an amplified rounding error.
      {{1e-5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
      {{0.9e-5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
      {{0.0f, 6e-6f, 6e-6f}, {0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v);
    EXPECT_TRUE(Near(c.v.Normalized(), c.expected));
    EXPECT_TRUE(Near(Vector3::Normalize(c.v), c.expected));
  }
  // The extra parentheses are needed because the preprocessor would otherwise split the braced
  // list at its commas into separate macro arguments. The length is sqrt(9 + 16 + 144) = 13.
  EXPECT_FLOAT_EQ((Vector3{3.0f, 4.0f, 12.0f}.Length()), 13.0f);
  EXPECT_FLOAT_EQ((Vector3{3.0f, 4.0f, 12.0f}.LengthSquared()), 169.0f);
}

TEST(Vector3Interpolation, LerpClampsUnclampedExtrapolates) {
  const Vector3 a{0.0f, 10.0f, -2.0f};
  const Vector3 b{4.0f, 20.0f, 2.0f};
  struct Case {
    float t;
    Vector3 lerp, unclamped;
  };
  // b - a is (4, 10, 4), so t = 2 unclamped gives (8, 30, 6) and t = -0.5 gives (-2, 5, -4). Lerp
  // stays at b and a for those two rows.
  const Case cases[] = {
      {0.0f, a, a},
      {1.0f, b, b},
      {0.25f, {1.0f, 12.5f, -1.0f}, {1.0f, 12.5f, -1.0f}},
      {2.0f, b, {8.0f, 30.0f, 6.0f}},
      {-0.5f, a, {-2.0f, 5.0f, -4.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "t = " << c.t);
    EXPECT_TRUE(Near(Vector3::Lerp(a, b, c.t), c.lerp));
    EXPECT_TRUE(Near(Vector3::LerpUnbounded(a, b, c.t), c.unclamped));
  }
  EXPECT_FLOAT_EQ(Vector3::Distance(a, b), math::Sqrt(16.0f + 100.0f + 16.0f));
}

TEST(Vector3MoveTowards, StepsAlongTheLineWithoutOvershoot) {
  const Vector3 from{1.0f, 1.0f, 1.0f};
  const Vector3 to{1.0f, 4.0f, 5.0f};  // 5 away
  struct Case {
    float maxDelta;
    Vector3 expected;
  };
  // The direction is (0, 3, 4) / 5, so a step of 1 adds 0.6 to y and 0.8 to z. A step equal to the
  // distance already reaches the target.
  const Case cases[] = {
      {1.0f, {1.0f, 1.6f, 1.8f}},
      {5.0f, to},
      {100.0f, to},
      {0.0f, from},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "maxDelta = " << c.maxDelta);
    EXPECT_TRUE(Near(Vector3::StepTowards(from, to, c.maxDelta), c.expected));
  }
  // Start and target coincide, so there is no direction to divide out; the result must stay put
  // and not turn into NaN.
  EXPECT_TRUE(Near(Vector3::StepTowards(to, to, 1.0f), to));

  Vector3 walker = from;
  // Three steps cover 4.5 of the 5 units and the fourth has 0.5 left. The comparisons below are
  // exact, so the final step must deliver the target itself without leftover rounding.
  for (int i = 0; i < 4; ++i) walker = Vector3::StepTowards(walker, to, 1.5f);
  EXPECT_EQ(walker.x, to.x);
  EXPECT_EQ(walker.y, to.y);
  EXPECT_EQ(walker.z, to.z);
}

TEST(Vector3ClampMagnitude, ShortensOnlyLongVectors) {
  struct Case {
    Vector3 v;
    float max;
    Vector3 expected;
  };
  // The first row has length 50 and is scaled by 0.1. A vector already at the limit is left as it
  // is, and a limit of 0 gives the zero vector.
  const Case cases[] = {
      {{0.0f, 30.0f, 40.0f}, 5.0f, {0.0f, 3.0f, 4.0f}},
      {{0.0f, 3.0f, 4.0f}, 10.0f, {0.0f, 3.0f, 4.0f}},
      {{0.0f, 3.0f, 4.0f}, 5.0f, {0.0f, 3.0f, 4.0f}},
      {{1.0f, 0.0f, 0.0f}, 0.0f, {0.0f, 0.0f, 0.0f}},
      // A negative limit must not flip the vector.
      {{1.0f, 0.0f, 0.0f}, -2.0f, {0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v << " to " << c.max);
    EXPECT_TRUE(Near(Vector3::ClampLength(c.v, c.max), c.expected));
  }
}

TEST(Vector3Projection, ProjectPlaneAndReflectTable) {
  struct Case {
    Vector3 v, normal;
    Vector3 project, onPlane, reflect;
  };
  // The three results are tied together: project + onPlane = v, and reflect = onPlane - project.
  // For (2, 0, 0) and (1, 1, 0) the factor is 2 / 2 = 1, giving (1, 1, 0), (1, -1, 0) and (0, -2,
  // 0).
  const Case cases[] = {
      {{1.0f, 2.0f, 3.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 2.0f, 0.0f}, {1.0f, 0.0f, 3.0f}, {1.0f, -2.0f, 3.0f}},
      // The normal need not be unit length.
      {{1.0f, 2.0f, 3.0f}, {0.0f, 5.0f, 0.0f}, {0.0f, 2.0f, 0.0f}, {1.0f, 0.0f, 3.0f}, {1.0f, -2.0f, 3.0f}},
      {{2.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {1.0f, -1.0f, 0.0f}, {0.0f, -2.0f, 0.0f}},
      // A zero normal has no direction to project on.
      {{1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v << " with normal " << c.normal);
    EXPECT_TRUE(Near(Vector3::Project(c.v, c.normal), c.project));
    EXPECT_TRUE(Near(Vector3::ProjectOntoPlane(c.v, c.normal), c.onPlane));
    EXPECT_TRUE(Near(Vector3::Reflect(c.v, c.normal), c.reflect));
  }
}

TEST(Vector3Angle, UnsignedTable) {
  struct Case {
    Vector3 from, to;
    float degrees;
  };
  // The last row is not exactly zero, but a length of 1e-6 is too short to count as a direction
  // and is treated the same way.
  const Case cases[] = {
      {Vector3::Right(), Vector3::Up(), 90.0f},
      {Vector3::Right(), Vector3::Left(), 180.0f},
      {{2.0f, 0.0f, 0.0f}, {5.0f, 0.0f, 0.0f}, 0.0f},
      {{1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, 45.0f},
      {{1.0f, 2.0f, 3.0f}, {-1.0f, -2.0f, -3.0f}, 180.0f},
      // Zero vectors have no direction: the angle is defined as 0.
      {Vector3::Zero(), Vector3::Up(), 0.0f},
      {Vector3::Up(), Vector3::Zero(), 0.0f},
      {Vector3::Zero(), Vector3::Zero(), 0.0f},
      {{1e-6f, 0.0f, 0.0f}, Vector3::Up(), 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    EXPECT_NEAR(Vector3::Angle(c.from, c.to), c.degrees, 1e-4f);
  }
}

TEST(Vector3Angle, KeepsPrecisionForTinyAngles) {
  // An arccosine of the dot product would return 0 or ~0.02 here.
  const float degrees = 0.001f;
  // The cosine of 0.001 degrees is about 1 - 1.5e-10, which a float rounds to 1, so the angle
  // can't be recovered from the dot product alone.
  const Vector3 tilted = Quaternion::FromAxisAngle(degrees, Vector3::Up()) * Vector3::Forward();
  EXPECT_NEAR(Vector3::Angle(Vector3::Forward(), tilted), degrees, 1e-4f);
  // The same loss happens at the other end, where the cosine rounds to -1.
  const Vector3 almostBack = Quaternion::FromAxisAngle(180.0f - degrees, Vector3::Up()) * Vector3::Forward();
  EXPECT_NEAR(Vector3::Angle(Vector3::Forward(), almostBack), 180.0f - degrees, 1e-4f);
}

TEST(Vector3SignedAngle, SignFollowsTheAxis) {
  struct Case {
    Vector3 from, to, axis;
    float degrees;
  };
  // Reversing the axis reverses the sign, as the first and third rows show. For opposite vectors
  // the cross product is zero and gives no side, so the result is fixed at +180.
  const Case cases[] = {
      {Vector3::Right(), Vector3::Up(), Vector3::Forward(), 90.0f},
      {Vector3::Up(), Vector3::Right(), Vector3::Forward(), -90.0f},
      {Vector3::Right(), Vector3::Up(), Vector3::Back(), -90.0f},
      {Vector3::Forward(), Vector3::Right(), Vector3::Up(), 90.0f},
      {Vector3::Right(), Vector3::Left(), Vector3::Up(), 180.0f},
      {Vector3::Right(), Vector3::Right(), Vector3::Up(), 0.0f},
      {Vector3::Zero(), Vector3::Right(), Vector3::Up(), 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << " about " << c.axis);
    EXPECT_NEAR(Vector3::SignedAngleBetween(c.from, c.to, c.axis), c.degrees, 1e-4f);
  }
}

TEST(Vector3SignedAngle, TurningByItCarriesFromOntoTo) {
  const Vector3 axis = Vector3{1.0f, 2.0f, -1.0f}.Normalized();
  // from must be perpendicular to the axis. Otherwise the rotation would sweep a cone, and the
  // angle between from and to would be smaller than the angle turned.
  const Vector3 from = Vector3::ProjectOntoPlane({3.0f, 0.0f, 1.0f}, axis).Normalized();
  for (const float degrees : {-170.0f, -60.0f, 20.0f, 135.0f}) {
    SCOPED_TRACE(testing::Message() << degrees << " degrees");
    const Vector3 to = Quaternion::FromAxisAngle(degrees, axis) * from;
    // Ties two conventions together: a positive turn in FromAxisAngle must read back as a positive
    // signed angle about the same axis.
    EXPECT_NEAR(Vector3::SignedAngleBetween(from, to, axis), degrees, 1e-3f);
  }
}

TEST(Vector3Index, ReadsWritesAndRejectsBadIndices) {
  Vector3 v{1.0f, 2.0f, 3.0f};
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 2.0f);
  EXPECT_EQ(v[2], 3.0f);
  v[1] = 7.0f;
  EXPECT_EQ(v.y, 7.0f);
  EXPECT_THROW((void)v[3], std::out_of_range);
  EXPECT_THROW((void)v[-1], std::out_of_range);
  // Reading through a const reference selects the const operator[], a separate overload from the
  // writable one, so its range check needs its own test.
  const Vector3& constant = v;
  EXPECT_THROW((void)constant[3], std::out_of_range);
}

TEST(Vector3Conversions, DropAndFillTheExtraComponent) {
  EXPECT_TRUE(Near(ToVector3(Vector2{1.0f, 2.0f}), {1.0f, 2.0f, 0.0f}));
  const Vector2 flat = ToVector2(Vector3{1.0f, 2.0f, 3.0f});
  EXPECT_EQ(flat.x, 1.0f);
  EXPECT_EQ(flat.y, 2.0f);
  // Without a second argument w is 0, which suits a direction: a 4x4 transform's translation does
  // not affect it. Passing 1 below makes a point.
  const Vector4 direction = ToVector4(Vector3{1.0f, 2.0f, 3.0f});
  EXPECT_EQ(direction.w, 0.0f);
  EXPECT_EQ(direction.z, 3.0f);
  EXPECT_EQ(ToVector4(Vector3{1.0f, 2.0f, 3.0f}, 1.0f).w, 1.0f);
  EXPECT_TRUE(Near(ToVector3(Vector4{1.0f, 2.0f, 3.0f, 4.0f}), {1.0f, 2.0f, 3.0f}));
}

}  // namespace
}  // namespace engine
