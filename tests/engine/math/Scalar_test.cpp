/*
 * Checks the scalar float helpers in engine::math against hand-worked values. The table tests put
 * their inputs and expected results in a local Case array and loop over it, with SCOPED_TRACE
 * naming the row that failed. Results that should be one of the inputs or an exactly representable
 * number are compared with EXPECT_EQ; those that pick up rounding get EXPECT_FLOAT_EQ or an
 * explicit tolerance. The tests share no state, so their order does not matter.
 */
#include "engine/math/Scalar.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine {
namespace {

TEST(ScalarConstants, AngleConversionsAreInverse) {
  // The constants are themselves rounded, so their products may miss by a last bit;
  // EXPECT_FLOAT_EQ accepts up to 4 units in the last place.
  EXPECT_FLOAT_EQ(180.0f * math::DEG2RAD, math::PI);
  EXPECT_FLOAT_EQ(math::PI * math::RAD2DEG, 180.0f);
  EXPECT_FLOAT_EQ(math::DEG2RAD * math::RAD2DEG, 1.0f);
}

TEST(ScalarClamp, TableOfRanges) {
  struct Case {
    float value, min, max, expected;
  };
  const Case cases[] = {
      {5.0f, 0.0f, 10.0f, 5.0f}, {-1.0f, 0.0f, 10.0f, 0.0f}, {11.0f, 0.0f, 10.0f, 10.0f},
      {0.0f, 0.0f, 10.0f, 0.0f}, {10.0f, 0.0f, 10.0f, 10.0f}, {-3.0f, -5.0f, -2.0f, -3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " in [" << c.min << ", " << c.max << "]");
    // Clamping returns one of its three arguments unchanged, which is why exact comparison holds
    // here. The rows at 0 and 10 pin both bounds as inclusive.
    EXPECT_EQ(math::Clamp(c.value, c.min, c.max), c.expected);
  }
  EXPECT_EQ(math::ClampUnit(1.5f), 1.0f);
  EXPECT_EQ(math::ClampUnit(-0.5f), 0.0f);
  EXPECT_EQ(math::ClampUnit(0.25f), 0.25f);
}

TEST(ScalarLerp, ClampedAndUnclampedAndInverse) {
  struct Case {
    float a, b, t, lerp, unclamped;
  };
  // In the second row t = 2 is cut to 1 by Lerp, giving 10, while LerpUnbounded carries on to 0 +
  // 10 * 2 = 20. The fourth row runs downhill: 10 - 10 * 0.25 = 7.5.
  const Case cases[] = {
      {0.0f, 10.0f, 0.5f, 5.0f, 5.0f},     {0.0f, 10.0f, 2.0f, 10.0f, 20.0f},
      {0.0f, 10.0f, -1.0f, 0.0f, -10.0f},  {10.0f, 0.0f, 0.25f, 7.5f, 7.5f},
      {-4.0f, 4.0f, 1.0f, 4.0f, 4.0f},     {3.0f, 3.0f, 0.7f, 3.0f, 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " -> " << c.b << " at " << c.t);
    EXPECT_FLOAT_EQ(math::Lerp(c.a, c.b, c.t), c.lerp);
    EXPECT_FLOAT_EQ(math::LerpUnbounded(c.a, c.b, c.t), c.unclamped);
  }
  EXPECT_FLOAT_EQ(math::LerpFactor(0.0f, 10.0f, 2.5f), 0.25f);
  // A descending range works as well: (2.5 - 10) / (0 - 10) = 0.75.
  EXPECT_FLOAT_EQ(math::LerpFactor(10.0f, 0.0f, 2.5f), 0.75f);
  EXPECT_EQ(math::LerpFactor(0.0f, 10.0f, 20.0f), 1.0f);
  EXPECT_EQ(math::LerpFactor(0.0f, 10.0f, -5.0f), 0.0f);
  // An empty range has no fraction to give; it must not divide by zero.
  EXPECT_EQ(math::LerpFactor(3.0f, 3.0f, 3.0f), 0.0f);
}

TEST(ScalarNearlyEqual, RelativeAwayFromZeroAbsoluteNearIt) {
  struct Case {
    float a, b;
    bool expected;
  };
  // At 1e6 a gap of 0.5 is a relative 5e-7 and passes, while 8 is 8e-6 and fails. Against 0 a
  // relative test would reject every nonzero value, so an absolute bound between 1e-7 and 1e-4 has
  // to take over.
  const Case cases[] = {
      {1.0f, 1.0f + 1e-7f, true},  {1.0f, 1.001f, false},     {0.0f, 1e-7f, true},
      {0.0f, 1e-4f, false},        {1e6f, 1e6f + 0.5f, true}, {1e6f, 1e6f + 8.0f, false},
      {-2.0f, 2.0f, false},        {0.1f + 0.2f, 0.3f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    EXPECT_EQ(math::NearlyEqual(c.a, c.b), c.expected);
    // Swapping the arguments must not change the answer, so the tolerance cannot depend on just
    // one side.
    EXPECT_EQ(math::NearlyEqual(c.b, c.a), c.expected);
  }
}

TEST(ScalarRounding, SignFloorCeilRound) {
  EXPECT_EQ(math::Sign(-2.0f), -1.0f);
  // Zero counts as positive: callers get 1 or -1 here and no third value.
  EXPECT_EQ(math::Sign(0.0f), 1.0f);
  EXPECT_EQ(math::Sign(3.0f), 1.0f);
  EXPECT_EQ(math::Floor(-1.5f), -2.0f);
  EXPECT_EQ(math::Ceil(-1.5f), -1.0f);
  EXPECT_EQ(math::Round(2.5f), 3.0f);
  // Halves round away from zero. Floor(x + 0.5) would give -2 here, and rounding to even would
  // give 2 for the 2.5 above.
  EXPECT_EQ(math::Round(-2.5f), -3.0f);
  EXPECT_EQ(math::Round(2.4f), 2.0f);
}

TEST(ScalarWrap, WrapsIntoHalfOpenRange) {
  struct Case {
    float t, length, expected;
  };
  const Case cases[] = {
      {370.0f, 360.0f, 10.0f}, {-10.0f, 360.0f, 350.0f}, {720.0f, 360.0f, 0.0f}, {360.0f, 360.0f, 0.0f},
      {5.5f, 2.0f, 1.5f},      {-0.5f, 2.0f, 1.5f},      {0.0f, 360.0f, 0.0f},
      // Rounds to length itself; the result must stay below length.
      {-1e-9f, 360.0f, 0.0f},
      // No range to wrap into.
      {5.0f, 0.0f, 0.0f},      {5.0f, -2.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "WrapInto(" << c.t << ", " << c.length << ")");
    const float r = math::WrapInto(c.t, c.length);
    EXPECT_NEAR(r, c.expected, 1e-5f);
    // The tolerance above would let a result such as -1e-6 pass, so the bounds are checked
    // strictly as well. Rows with no positive length are left out, because their result 0 is not
    // below the length.
    if (c.length > 0.0f) {
      EXPECT_GE(r, 0.0f);
      EXPECT_LT(r, c.length);
    }
  }
}

TEST(ScalarShortestTurn, ShortestSignedTurn) {
  struct Case {
    float current, target, expected;
  };
  // From 10 to 350 the plain difference is 340; taking off a full turn leaves -20. An exact half
  // turn comes out as +180, also from 540, so the result range is open at -180.
  const Case cases[] = {
      {10.0f, 350.0f, -20.0f}, {350.0f, 10.0f, 20.0f}, {0.0f, 180.0f, 180.0f}, {0.0f, 540.0f, 180.0f},
      {0.0f, -190.0f, 170.0f}, {720.0f, 45.0f, 45.0f}, {30.0f, 30.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.current << " -> " << c.target);
    EXPECT_NEAR(math::ShortestTurn(c.current, c.target), c.expected, 1e-4f);
  }
}

TEST(ScalarMoveTowards, StepsWithoutOvershoot) {
  struct Case {
    float current, target, maxDelta, expected;
  };
  const Case cases[] = {
      {0.0f, 10.0f, 3.0f, 3.0f},   {0.0f, 10.0f, 30.0f, 10.0f}, {10.0f, 0.0f, 4.0f, 6.0f},
      {0.0f, 10.0f, 10.0f, 10.0f}, {5.0f, 5.0f, 1.0f, 5.0f},
      // A negative step moves away.
      {0.0f, 10.0f, -2.0f, -2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.current << " -> " << c.target << " by " << c.maxDelta);
    EXPECT_EQ(math::StepTowards(c.current, c.target, c.maxDelta), c.expected);
  }
  float value = 0.0f;
  // The value goes 0.3, 0.6, 0.9; then the 0.1 left is less than the step, so the fourth call must
  // land on exactly 1 and the fifth must stay there.
  for (int i = 0; i < 5; ++i) value = math::StepTowards(value, 1.0f, 0.3f);
  EXPECT_EQ(value, 1.0f);
}

TEST(ScalarTrigonometry, ArgumentOrderAndDomain) {
  // atan2 takes y first: the point (-1, 1) lies at 135 degrees.
  EXPECT_NEAR(math::Atan2(1.0f, -1.0f), 0.75f * math::PI, 1e-6f);
  EXPECT_EQ(math::Pow(2.0f, 10.0f), 1024.0f);
  EXPECT_EQ(math::Exp2(-2.0f), 0.25f);
  // An argument outside [-1, 1] yields NaN rather than being clamped, so callers with a rounded
  // cosine must clamp it first.
  EXPECT_TRUE(std::isnan(math::Acos(1.5f)));
}

}  // namespace
}  // namespace engine
