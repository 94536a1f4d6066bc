/*
 * Exercises Vector2: arithmetic, approximate equality, normalisation, angles, projection and
 * indexed access. Results mostly go through the local Near helper, which compares per component
 * and reports both vectors on failure, whereas operator== has its own tolerance measured on the
 * length of the difference. Two static_asserts run at compile time and break the build instead of
 * a test if those operations stop being constant expressions.
 */
#include "engine/math/Vector2.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace engine {
namespace {

// A difference equal to the tolerance passes. A NaN component fails, since comparing with NaN
// yields false.
testing::AssertionResult Near(const Vector2& actual, const Vector2& expected, float tolerance = 1e-5f) {
  if (math::Abs(actual.x - expected.x) <= tolerance && math::Abs(actual.y - expected.y) <= tolerance) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << actual << " is not within " << tolerance << " of " << expected;
}

static_assert(Vector2{1.0f, 2.0f} * 2.0f == Vector2{2.0f, 4.0f});
static_assert(Vector2::Dot(Vector2::Right(), Vector2::Up()) == 0.0f);

TEST(Vector2Arithmetic, OperatorsAndComponentWiseHelpers) {
  const Vector2 a{1.0f, -2.0f};
  const Vector2 b{4.0f, 0.5f};
  EXPECT_TRUE(Near(a + b, {5.0f, -1.5f}));
  EXPECT_TRUE(Near(a - b, {-3.0f, -2.5f}));
  EXPECT_TRUE(Near(-a, {-1.0f, 2.0f}));
  EXPECT_TRUE(Near(3.0f * a, {3.0f, -6.0f}));
  EXPECT_TRUE(Near(a * 3.0f, {3.0f, -6.0f}));
  EXPECT_TRUE(Near(b / 2.0f, {2.0f, 0.25f}));
  EXPECT_TRUE(Near(Vector2::Scale(a, b), {4.0f, -1.0f}));
  EXPECT_TRUE(Near(Vector2::Min(a, b), {1.0f, -2.0f}));
  EXPECT_TRUE(Near(Vector2::Max(a, b), {4.0f, 0.5f}));
  EXPECT_FLOAT_EQ(Vector2::Dot(a, b), 3.0f);
  EXPECT_FLOAT_EQ(Vector2::Distance({0.0f, 0.0f}, {3.0f, 4.0f}), 5.0f);
  EXPECT_TRUE(Near(Vector2::Lerp(a, b, 2.0f), b));
  // Extrapolates past b: a + 2 * (b - a) = (1 + 6, -2 + 5) = (7, 3). Lerp above cuts the same t to
  // 1 and stops at b.
  EXPECT_TRUE(Near(Vector2::LerpUnbounded(a, b, 2.0f), {7.0f, 3.0f}));
}

TEST(Vector2Equality, ApproximateWithinOneHundredThousandth) {
  const Vector2 base{10.0f, -3.0f};
  // Two offsets of 6e-6 make a length of about 8.5e-6, inside 1e-5; two of 8e-6 make about
  // 1.13e-5, outside it, though each axis alone would pass.
  EXPECT_TRUE(base == (base + Vector2{6e-6f, 6e-6f}));
  EXPECT_TRUE(base != (base + Vector2{8e-6f, 8e-6f}));
  EXPECT_TRUE(base != (base + Vector2{0.0f, 1e-3f}));
}

TEST(Vector2Normalize, TableAroundTheThreshold) {
  struct Case {
    Vector2 v;
    Vector2 expected;
  };
  // A length of exactly 1e-5 still normalises to zero; 1.1e-5 is enough to give a unit vector.
  const Case cases[] = {
      {{3.0f, -4.0f}, {0.6f, -0.8f}},
      {{0.0f, 0.0f}, {0.0f, 0.0f}},
      {{0.0f, 1.1e-5f}, {0.0f, 1.0f}},
      {{0.0f, 1e-5f}, {0.0f, 0.0f}},
      {{0.9e-5f, 0.0f}, {0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v);
    EXPECT_TRUE(Near(c.v.Normalized(), c.expected));
    EXPECT_TRUE(Near(Vector2::Normalize(c.v), c.expected));
  }
}

TEST(Vector2Angle, SignedIsCounterClockwisePositive) {
  struct Case {
    Vector2 from, to;
    float signedDegrees;
  };
  const Case cases[] = {
      {Vector2::Right(), Vector2::Up(), 90.0f},
      {Vector2::Up(), Vector2::Right(), -90.0f},
      {Vector2::Right(), {-1.0f, -1.0f}, -135.0f},
      {{2.0f, 0.0f}, {3.0f, 0.0f}, 0.0f},
      // A half turn is +180 whichever way round.
      {Vector2::Right(), Vector2::Left(), 180.0f},
      {Vector2::Left(), Vector2::Right(), 180.0f},
      {{0.0f, -1.0f}, {0.0f, 1.0f}, 180.0f},
      {Vector2::Zero(), Vector2::Up(), 0.0f},
      {Vector2::Up(), Vector2::Zero(), 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    EXPECT_NEAR(Vector2::SignedAngleBetween(c.from, c.to), c.signedDegrees, 1e-4f);
    // The unsigned angle is checked from the same table as the magnitude of the signed one, so the
    // two functions cannot drift apart.
    EXPECT_NEAR(Vector2::Angle(c.from, c.to), math::Abs(c.signedDegrees), 1e-4f);
  }
}

TEST(Vector2Projection, MoveClampProjectReflect) {
  // The target is 5 away, so a step of 1 covers a fifth of (3, 4). The next line's step of 9
  // exceeds the distance and stops at the target.
  EXPECT_TRUE(Near(Vector2::StepTowards({0.0f, 0.0f}, {3.0f, 4.0f}, 1.0f), {0.6f, 0.8f}));
  EXPECT_TRUE(Near(Vector2::StepTowards({0.0f, 0.0f}, {3.0f, 4.0f}, 9.0f), {3.0f, 4.0f}));
  EXPECT_TRUE(Near(Vector2::ClampLength({30.0f, 40.0f}, 5.0f), {3.0f, 4.0f}));
  EXPECT_TRUE(Near(Vector2::ClampLength({3.0f, 4.0f}, 6.0f), {3.0f, 4.0f}));
  // The target's length and direction cancel out: the dot product -12 over the squared length 16
  // is -0.75, and -0.75 * (0, -4) = (0, 3).
  EXPECT_TRUE(Near(Vector2::Project({2.0f, 3.0f}, {0.0f, -4.0f}), {0.0f, 3.0f}));
  EXPECT_TRUE(Near(Vector2::Project({2.0f, 3.0f}, Vector2::Zero()), Vector2::Zero()));
  // Bouncing off a floor whose normal is not unit length.
  EXPECT_TRUE(Near(Vector2::Reflect({1.0f, -1.0f}, {0.0f, 2.0f}), {1.0f, 1.0f}));
  // The dot product is -1 and the squared normal length 2, so the result is v + n = (0, 1).
  EXPECT_TRUE(Near(Vector2::Reflect({1.0f, 0.0f}, {-1.0f, 1.0f}), {0.0f, 1.0f}));
}

TEST(Vector2Index, ReadsWritesAndRejectsBadIndices) {
  Vector2 v{1.0f, 2.0f};
  v[0] = 5.0f;
  EXPECT_EQ(v.x, 5.0f);
  EXPECT_EQ(v[1], 2.0f);
  // The cast to void discards the value; what counts is that index 2, one past the end, throws.
  EXPECT_THROW((void)v[2], std::out_of_range);
  EXPECT_THROW((void)v[-1], std::out_of_range);
}

}  // namespace
}  // namespace engine
