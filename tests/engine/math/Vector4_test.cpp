/*
 * Exercises Vector4 in the same areas as the smaller vectors, with cases chosen so that w takes a
 * full part. Near compares the four components one by one, while operator== and normalisation work
 * on a length over all four, and several rows sit just either side of the 1e-5 limit. The tests
 * are independent and build their own values.
 */
#include "engine/math/Vector4.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace engine {
namespace {

// The tolerance applies per component, so two vectors that pass may still lie up to 2e-5 apart
// with the default, the length of four differences of 1e-5.
testing::AssertionResult Near(const Vector4& actual, const Vector4& expected, float tolerance = 1e-5f) {
  if (math::Abs(actual.x - expected.x) <= tolerance && math::Abs(actual.y - expected.y) <= tolerance &&
      math::Abs(actual.z - expected.z) <= tolerance && math::Abs(actual.w - expected.w) <= tolerance) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << actual << " is not within " << tolerance << " of " << expected;
}

TEST(Vector4Arithmetic, OperatorsAndComponentWiseHelpers) {
  const Vector4 a{1.0f, -2.0f, 3.0f, 0.5f};
  const Vector4 b{4.0f, 0.5f, -1.0f, 2.0f};
  EXPECT_TRUE(Near(a + b, {5.0f, -1.5f, 2.0f, 2.5f}));
  EXPECT_TRUE(Near(a - b, {-3.0f, -2.5f, 4.0f, -1.5f}));
  EXPECT_TRUE(Near(-a, {-1.0f, 2.0f, -3.0f, -0.5f}));
  EXPECT_TRUE(Near(2.0f * a, {2.0f, -4.0f, 6.0f, 1.0f}));
  EXPECT_TRUE(Near(b / 2.0f, {2.0f, 0.25f, -0.5f, 1.0f}));
  EXPECT_TRUE(Near(Vector4::Scale(a, b), {4.0f, -1.0f, -3.0f, 1.0f}));
  EXPECT_TRUE(Near(Vector4::Min(a, b), {1.0f, -2.0f, -1.0f, 0.5f}));
  EXPECT_TRUE(Near(Vector4::Max(a, b), {4.0f, 0.5f, 3.0f, 2.0f}));
  // The four products are written out to show that w contributes the last one; the sum is 1.
  EXPECT_FLOAT_EQ(Vector4::Dot(a, b), 4.0f - 1.0f - 3.0f + 1.0f);
  // A difference of 1 on four axes has length sqrt(4) = 2.
  EXPECT_FLOAT_EQ(Vector4::Distance({1.0f, 1.0f, 1.0f, 1.0f}, {2.0f, 2.0f, 2.0f, 2.0f}), 2.0f);
  // A negative t is cut to 0, so Lerp returns the start instead of moving away from b.
  EXPECT_TRUE(Near(Vector4::Lerp(a, b, -1.0f), a));
  EXPECT_TRUE(Near(Vector4::LerpUnbounded(a, b, 0.5f), {2.5f, -0.75f, 1.0f, 1.25f}));
}

TEST(Vector4Equality, ApproximateOverAllFourComponents) {
  const Vector4 base{1.0f, 2.0f, 3.0f, 4.0f};
  EXPECT_TRUE(base == (base + Vector4{0.0f, 0.0f, 0.0f, 9e-6f}));
  EXPECT_TRUE(base != (base + Vector4{0.0f, 0.0f, 0.0f, 1.1e-5f}));
  // Each component differs by 6e-6, but the length is 1.2e-5 and so over the limit.
  EXPECT_TRUE(base != (base + Vector4{6e-6f, 6e-6f, 6e-6f, 6e-6f}));
}

TEST(Vector4Normalize, TableAroundTheThreshold) {
  struct Case {
    Vector4 v;
    Vector4 expected;
  };
  // The first row has length 2, so its components halve. The 1.1e-5 and 1e-5 rows show that the
  // limit itself still counts as too short.
  const Case cases[] = {
      {{1.0f, 1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {{0.0f, 0.0f, 0.0f, -3.0f}, {0.0f, 0.0f, 0.0f, -1.0f}},
      {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
      {{0.0f, 0.0f, 0.0f, 1.1e-5f}, {0.0f, 0.0f, 0.0f, 1.0f}},
      {{0.0f, 0.0f, 0.0f, 1e-5f}, {0.0f, 0.0f, 0.0f, 0.0f}},
      {{4e-6f, 4e-6f, 4e-6f, 4e-6f}, {0.0f, 0.0f, 0.0f, 0.0f}},  // each tiny, length 8e-6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v);
    EXPECT_TRUE(Near(c.v.Normalized(), c.expected));
    EXPECT_TRUE(Near(Vector4::Normalize(c.v), c.expected));
  }
}

TEST(Vector4Angle, TableIncludingZeroAndNearlyEqual) {
  struct Case {
    Vector4 from, to;
    float degrees;
  };
  // The fourth row tilts by 1.7453293e-5 radians, which is 0.001 degrees. Its cosine rounds to 1
  // in a float, so an arccosine would return 0 and miss by more than the tolerance.
  const Case cases[] = {
      {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, 90.0f},
      {{1.0f, 0.0f, 0.0f, 0.0f}, {-2.0f, 0.0f, 0.0f, 0.0f}, 180.0f},
      {{1.0f, 1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, 45.0f},
      {{1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.7453293e-5f, 0.0f, 0.0f}, 0.001f},
      {Vector4::Zero(), {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f},
      {Vector4::Zero(), Vector4::Zero(), 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    EXPECT_NEAR(Vector4::Angle(c.from, c.to), c.degrees, 1e-4f);
  }
}

TEST(Vector4Projection, MoveClampProjectReflect) {
  const Vector4 v{1.0f, 2.0f, 3.0f, 4.0f};
  const Vector4 wAxis{0.0f, 0.0f, 0.0f, 3.0f};
  // The axis has length 3, which must cancel: 12 / 9 * 3 = 4. The plane part then has w = 0, and
  // the reflection 4 - 2 * 4 = -4.
  EXPECT_TRUE(Near(Vector4::Project(v, wAxis), {0.0f, 0.0f, 0.0f, 4.0f}));
  EXPECT_TRUE(Near(Vector4::ProjectOntoPlane(v, wAxis), {1.0f, 2.0f, 3.0f, 0.0f}));
  EXPECT_TRUE(Near(Vector4::Reflect(v, wAxis), {1.0f, 2.0f, 3.0f, -4.0f}));
  EXPECT_TRUE(Near(Vector4::Project(v, Vector4::Zero()), Vector4::Zero()));
  EXPECT_TRUE(Near(Vector4::ClampLength({0.0f, 0.0f, 6.0f, 8.0f}, 5.0f), {0.0f, 0.0f, 3.0f, 4.0f}));
  EXPECT_TRUE(Near(Vector4::ClampLength(v, 100.0f), v));
  // The target is 10 away, so a step of 5 ends halfway. The next line's step is longer than the
  // distance and stops at v.
  EXPECT_TRUE(Near(Vector4::StepTowards(Vector4::Zero(), {0.0f, 0.0f, 6.0f, 8.0f}, 5.0f), {0.0f, 0.0f, 3.0f, 4.0f}));
  EXPECT_TRUE(Near(Vector4::StepTowards(Vector4::Zero(), v, 1e3f), v));
}

TEST(Vector4Index, ReadsWritesAndRejectsBadIndices) {
  Vector4 v{1.0f, 2.0f, 3.0f, 4.0f};
  v[3] = 9.0f;
  EXPECT_EQ(v.w, 9.0f);
  EXPECT_EQ(v[2], 3.0f);
  EXPECT_THROW((void)v[4], std::out_of_range);
  // A negative index must be rejected too, not converted into a large offset.
  EXPECT_THROW((void)v[-1], std::out_of_range);
}

}  // namespace
}  // namespace engine
