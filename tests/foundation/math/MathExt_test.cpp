/*
 * Tests the scalar, vector and quaternion helpers of MathExt against hand-worked values: rounding,
 * packing, interpolation, easing curves and throw velocities. The easing curves are checked twice,
 * first at 0, 1/2 and 1 from a table, then at ten inner points against ReferenceEase, which
 * restates the formulas without calling MathExt. Exact comparison is used where one particular
 * float is required, and a tolerance where the last bits may differ. The tests share no state and
 * can run in any order.
 */
#include "foundation/math/MathExt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using engine::Quaternion;
using engine::Vector3;
using MathExt::E_EASE_TYPE;

// digit is the number of grid steps per unit, not a count of decimals: 0.375 at 100 scales to
// 37.5, goes to the even 38 and comes back as 0.38.
struct RoundCase {
  float value;
  float digit;
  float expected;
};

TEST(MathExtRound, RoundsToTheDigitGridHalvesToEven) {
  const RoundCase cases[] = {
      {2.5f, 1.0f, 2.0f},          {3.5f, 1.0f, 4.0f},        {-2.5f, 1.0f, -2.0f},
      {2.6f, 1.0f, 3.0f},          {0.5f, 1.0f, 0.0f},        {1.5f, 1.0f, 2.0f},
      {-1.5f, 1.0f, -2.0f},        {-2.6f, 1.0f, -3.0f},      {0.125f, 100.0f, 0.12f},
      {0.375f, 100.0f, 0.38f},     {123.456f, 10.0f, 123.5f}, {-0.004f, 100.0f, -0.0f},
      // Just below a half: adding 0.5 in single precision would round up to 1.
      {0.49999997f, 1.0f, 0.0f},   {-0.49999997f, 1.0f, -0.0f}, {2.4999998f, 1.0f, 2.0f},
      // Odd integers beyond 2^23 have no fraction; adding 0.5 would land on the even neighbour.
      {8388609.0f, 1.0f, 8388609.0f}, {-8388609.0f, 1.0f, -8388609.0f},
      {0.0015f, MathExt::DIGIT::DIGIT_3, 0.002f}, {1.23456f, MathExt::DIGIT::DIGIT_0, 1.0f},
  };
  for (const auto& c : cases) {
    const float rounded = MathExt::Round(c.value, c.digit);
    EXPECT_EQ(rounded, c.expected) << c.value << " at " << c.digit;
    // -0.0f and 0.0f compare equal, so the sign bit is checked separately. Without it, -0.004 at
    // 100 could lose its sign and come back as +0 unnoticed.
    EXPECT_EQ(std::signbit(rounded), std::signbit(c.expected)) << c.value << " at " << c.digit;
  }
  // A grid of zero steps per unit gives a non-finite result, not the unrounded value, so callers
  // must pass a nonzero digit.
  EXPECT_FALSE(std::isfinite(MathExt::Round(1.0f, 0.0f)));
}

TEST(MathExtRound, VectorAndQuaternionForms) {
  // The halves rule holds per component: 12.5 goes to the even 12 and -3.5 to the even -4.
  EXPECT_EQ(MathExt::Round(Vector3{1.25f, -0.35f, 2.0f}, 10.0f), (Vector3{1.2f, -0.4f, 2.0f}));

  // The rounded components have squared length 0.01 + 0.04 + 0.09 + 0.81 = 0.95, so rounding alone
  // does not leave a unit quaternion. The ratios below do not depend on length and show that the
  // components were rounded before being scaled.
  const Quaternion rounded = MathExt::Round(Quaternion{0.12f, 0.21f, 0.33f, 0.91f}, 10.0f);
  EXPECT_FLOAT_EQ(Quaternion::Dot(rounded, rounded), 1.0f);  // (0.1, 0.2, 0.3, 0.9) brought to unit length
  EXPECT_FLOAT_EQ(rounded.y / rounded.x, 2.0f);
  EXPECT_FLOAT_EQ(rounded.w / rounded.x, 9.0f);

  // Every half rounds to the even zero: the rotation survives instead of turning into NaN.
  const Quaternion half{0.5f, -0.5f, 0.5f, 0.5f};
  // The input already has length 1 (four times 0.25), so the expected components are the same
  // whether or not the kept value is normalized again.
  const Quaternion kept = MathExt::Round(half, 1.0f);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(kept[i], half[i]) << i;
}

// Length 2 takes w from 2 to exactly 1. The zero quaternion has length 0, and 0/0 is NaN, so a
// caller that may hold one has to test for it beforehand.
TEST(MathExtNormalized, DividesByTheLengthWithoutAGuard) {
  const Quaternion q = MathExt::Normalized(Quaternion{0.0f, 0.0f, 0.0f, 2.0f});
  EXPECT_EQ(q.w, 1.0f);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_TRUE(std::isnan(MathExt::Normalized(Quaternion{0.0f, 0.0f, 0.0f, 0.0f}).w));
}

// Three different components make a swap of the wrong pair visible, and show that the remaining
// one stays in place.
TEST(MathExtSwap, SwapsTwoComponents) {
  const Vector3 v{1.0f, 2.0f, 3.0f};
  EXPECT_EQ(MathExt::SwapXY(v), (Vector3{2.0f, 1.0f, 3.0f}));
  EXPECT_EQ(MathExt::SwapYZ(v), (Vector3{1.0f, 3.0f, 2.0f}));
  EXPECT_EQ(MathExt::SwapZX(v), (Vector3{3.0f, 2.0f, 1.0f}));
}

// The first argument takes the lowest 16 bits. Pack32(-1, 1) joins 0xFFFF and 0x0001 into
// 0x0001FFFF; if -1 were widened with its sign, its ones would fill the upper field too and give
// 0xFFFFFFFF.
TEST(MathExtPack, PacksSixteenBitFieldsWithoutSignExtension) {
  struct Case32 {
    std::int16_t x, y;
    std::uint32_t packed;
  };
  for (const auto& c : {Case32{-1, 1, 0x0001FFFFu}, Case32{0, 0, 0u}, Case32{1, -1, 0xFFFF0001u},
                        Case32{-32768, 32767, 0x7FFF8000u}}) {
    EXPECT_EQ(MathExt::Pack32(c.x, c.y), c.packed);
    EXPECT_THAT(MathExt::Unpack32(c.packed), ::testing::ElementsAre(c.x, c.y));
  }
  // From the lowest field up, 1, -1, 2 and -2 are 0001, FFFF, 0002 and FFFE, which read from the
  // top give the constant.
  EXPECT_EQ(MathExt::Pack64(1, -1, 2, -2), 0xFFFE0002FFFF0001ull);
  EXPECT_THAT(MathExt::Unpack64(0xFFFE0002FFFF0001ull), ::testing::ElementsAre(1, -1, 2, -2));
  EXPECT_THAT(MathExt::Unpack64(MathExt::Pack64(-32768, 32767, 0, -1)), ::testing::ElementsAre(-32768, 32767, 0, -1));
}

// A factor outside 0 to 1 extrapolates: 10 + 10 · 2 is 30 and 10 + 10 · (-1) is 0. Ease, by
// contrast, clamps its t.
TEST(MathExtLerp, DoesNotClamp) {
  EXPECT_EQ(MathExt::Lerp(10.0f, 20.0f, 0.25f), 12.5f);
  EXPECT_EQ(MathExt::Lerp(10.0f, 20.0f, 2.0f), 30.0f);
  EXPECT_EQ(MathExt::Lerp(10.0f, 20.0f, -1.0f), 0.0f);
}

// The middle value tells in curves from out curves, but every in-out curve gives 0.5 there, so a
// mistake inside one of its halves shows only in the reference test further down.
struct EaseCase {
  E_EASE_TYPE type;
  float at_half;  // every curve gives 0 at t = 0 and 1 at t = 1
};

TEST(MathExtEase, EveryCurveAtZeroHalfAndOne) {
  const EaseCase cases[] = {
      {E_EASE_TYPE::LINEAR, 0.5f},           {E_EASE_TYPE::IN_QUADRATIC, 0.25f},
      {E_EASE_TYPE::OUT_QUADRATIC, 0.75f},   {E_EASE_TYPE::IN_OUT_QUADRATIC, 0.5f},
      {E_EASE_TYPE::IN_CUBIC, 0.125f},       {E_EASE_TYPE::OUT_CUBIC, 0.875f},
      {E_EASE_TYPE::IN_OUT_CUBIC, 0.5f},     {E_EASE_TYPE::IN_QUARTIC, 0.0625f},
      {E_EASE_TYPE::OUT_QUARTIC, 0.9375f},   {E_EASE_TYPE::IN_OUT_QUARTIC, 0.5f},
      {E_EASE_TYPE::IN_QUINTIC, 0.03125f},   {E_EASE_TYPE::OUT_QUINTIC, 0.96875f},
      {E_EASE_TYPE::IN_OUT_QUINTIC, 0.5f},   {E_EASE_TYPE::IN_SINUSOIDAL, 0.29289322f},
      {E_EASE_TYPE::OUT_SINUSOIDAL, 0.70710677f}, {E_EASE_TYPE::IN_OUT_SINUSOIDAL, 0.5f},
      {E_EASE_TYPE::IN_EXPONENTIAL, 0.03125f}, {E_EASE_TYPE::OUT_EXPONENTIAL, 0.96875f},
      {E_EASE_TYPE::IN_OUT_EXPONENTIAL, 0.5f}, {E_EASE_TYPE::IN_CIRCULAR, 0.13397460f},
      {E_EASE_TYPE::OUT_CIRCULAR, 0.86602540f}, {E_EASE_TYPE::IN_OUT_CIRCULAR, 0.5f},
      {E_EASE_TYPE::IN_ELASTIC, -0.022097087f}, {E_EASE_TYPE::OUT_ELASTIC, 1.0220971f},
      {E_EASE_TYPE::IN_OUT_ELASTIC, 0.5f},
  };
  // A row added or dropped without updating this number stops the test, so a curve cannot quietly
  // leave the table.
  ASSERT_EQ(std::size(cases), 25u);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_NEAR(MathExt::Ease(0.0f, c.type), 0.0f, 1e-6f);
    EXPECT_NEAR(MathExt::Ease(0.5f, c.type), c.at_half, 1e-6f);
    EXPECT_NEAR(MathExt::Ease(1.0f, c.type), 1.0f, 1e-6f);
    // The same curve between other ends: start + (end − start)·unit value.
    EXPECT_NEAR(MathExt::Ease(0.0f, 3.0f, 7.0f, c.type), 3.0f, 4e-6f);
    // The range 3 to 7 has span 4, so the unit tolerance of 1e-6 grows to 4e-6 with it. Elastic
    // curves leave the range: OUT_ELASTIC at one half is about 1.0221, which lands near 7.088.
    EXPECT_NEAR(MathExt::Ease(0.5f, 3.0f, 7.0f, c.type), 3.0f + 4.0f * c.at_half, 4e-6f);
    EXPECT_NEAR(MathExt::Ease(1.0f, 3.0f, 7.0f, c.type), 7.0f, 4e-6f);
  }
}

// Every curve on the unit interval, written afresh in single precision (several in an equivalent
// form: 1 − (1 − t)ⁿ for the out curves), so that it shares no code with the curves under test.
float ReferenceEase(E_EASE_TYPE type, float t) {
  const float pi = 3.14159265f;
  const float s = 1.0f - t;
  const auto two_to = [](float x) { return std::pow(2.0f, x); };
  // Use this only strictly between 0 and 1. The plain formulas miss some ends: IN_EXPONENTIAL at 0
  // gives 2^-10, about 0.00098, where the curve under test must give exactly the start.
  switch (type) {
    case E_EASE_TYPE::LINEAR: return t;
    case E_EASE_TYPE::IN_QUADRATIC: return t * t;
    case E_EASE_TYPE::OUT_QUADRATIC: return 1.0f - s * s;
    // In the in-out powers the factor is 2^(n-1), so that both halves meet at 0.5: here 2 · 0.5² =
    // 0.5, and for the quintic 16 · 0.5⁵ = 0.5.
    case E_EASE_TYPE::IN_OUT_QUADRATIC: return t < 0.5f ? 2.0f * t * t : 1.0f - 2.0f * s * s;
    case E_EASE_TYPE::IN_CUBIC: return t * t * t;
    case E_EASE_TYPE::OUT_CUBIC: return 1.0f - s * s * s;
    case E_EASE_TYPE::IN_OUT_CUBIC: return t < 0.5f ? 4.0f * t * t * t : 1.0f - 4.0f * s * s * s;
    case E_EASE_TYPE::IN_QUARTIC: return t * t * t * t;
    case E_EASE_TYPE::OUT_QUARTIC: return 1.0f - s * s * s * s;
    case E_EASE_TYPE::IN_OUT_QUARTIC: return t < 0.5f ? 8.0f * t * t * t * t : 1.0f - 8.0f * s * s * s * s;
    case E_EASE_TYPE::IN_QUINTIC: return t * t * t * t * t;
    case E_EASE_TYPE::OUT_QUINTIC: return 1.0f - s * s * s * s * s;
    case E_EASE_TYPE::IN_OUT_QUINTIC: return t < 0.5f ? 16.0f * t * t * t * t * t : 1.0f - 16.0f * s * s * s * s * s;
    case E_EASE_TYPE::IN_SINUSOIDAL: return 1.0f - std::cos(t * pi / 2.0f);
    case E_EASE_TYPE::OUT_SINUSOIDAL: return std::sin(t * pi / 2.0f);
    case E_EASE_TYPE::IN_OUT_SINUSOIDAL: return (1.0f - std::cos(pi * t)) / 2.0f;
    case E_EASE_TYPE::IN_EXPONENTIAL: return two_to(10.0f * t - 10.0f);
    case E_EASE_TYPE::OUT_EXPONENTIAL: return 1.0f - two_to(-10.0f * t);
    case E_EASE_TYPE::IN_OUT_EXPONENTIAL:
      // The first half reaches (2^8 - 1) / 510 = 255 / 510 = 0.5 at the middle, where the second
      // gives 1 - 2^0 / 2 = 0.5. At t = 1 the second half still falls short by 1/512.
      return t < 0.5f ? (two_to(16.0f * t) - 1.0f) / 510.0f : 1.0f - two_to(8.0f - 16.0f * t) / 2.0f;
    case E_EASE_TYPE::IN_CIRCULAR: return 1.0f - std::sqrt(1.0f - t * t);
    case E_EASE_TYPE::OUT_CIRCULAR: return std::sqrt(1.0f - s * s);
    case E_EASE_TYPE::IN_OUT_CIRCULAR:
      return t < 0.5f ? (1.0f - std::sqrt(1.0f - 4.0f * t * t)) / 2.0f : (1.0f + std::sqrt(1.0f - 4.0f * s * s)) / 2.0f;
    case E_EASE_TYPE::IN_ELASTIC: return two_to(10.0f * t - 10.0f) * std::sin(6.5f * pi * t);
    case E_EASE_TYPE::OUT_ELASTIC: return 1.0f - two_to(-10.0f * t) * std::sin(6.5f * pi * (t + 1.0f));
    case E_EASE_TYPE::IN_OUT_ELASTIC: {
      // At t = 0.5, u is 10 and the phase is -1.125 · 2π / 4.5 = -π/2, so the sine is -1 and the
      // second branch gives 1 - 1/2 = 0.5.
      const float u = 20.0f * t;
      const float phase = (u - 11.125f) * (2.0f * pi / 4.5f);
      return t < 0.5f ? -two_to(u - 10.0f) * std::sin(phase) / 2.0f : 1.0f + two_to(10.0f - u) * std::sin(phase) / 2.0f;
    }
    // A type added before MAX without a case here would be compared with 0 by the loop below.
    default: return 0.0f;
  }
}

TEST(MathExtEase, EveryCurveFollowsAnIndependentReferenceInBothHalves) {
  // Five points lie on each side of 0.5, so both branches of the in-out curves are sampled. The
  // ends are left out because ReferenceEase does not reproduce them exactly.
  const float points[] = {0.05f, 0.15f, 0.3f, 0.4f, 0.45f, 0.55f, 0.6f, 0.7f, 0.85f, 0.95f};
  for (int k = static_cast<int>(E_EASE_TYPE::LINEAR); k < static_cast<int>(E_EASE_TYPE::MAX); ++k) {
    const auto type = static_cast<E_EASE_TYPE>(k);
    for (const float t : points) {
      SCOPED_TRACE(::testing::Message() << "curve " << k << " at t = " << t);
      const float unit = ReferenceEase(type, t);
      EXPECT_NEAR(MathExt::Ease(t, type), unit, 1e-5f);
      EXPECT_NEAR(MathExt::Ease(t, 3.0f, 7.0f, type), 3.0f + 4.0f * unit, 4e-5f);
      // A falling range has a negative span, 3 - 7 = -4, which a curve that assumed end above
      // start would get wrong.
      EXPECT_NEAR(MathExt::Ease(t, 7.0f, 3.0f, type), 7.0f - 4.0f * unit, 4e-5f);
    }
  }
}

// Exact equality is needed here: the bare formula for IN_EXPONENTIAL would start at 3 + 4 · 2^-10,
// about 3.0039, and the curve would visibly jump as it begins.
TEST(MathExtEase, ExactEndsOfTheExponentialAndInOutElasticCurves) {
  for (auto type : {E_EASE_TYPE::IN_EXPONENTIAL, E_EASE_TYPE::IN_OUT_EXPONENTIAL, E_EASE_TYPE::IN_OUT_ELASTIC})
    EXPECT_EQ(MathExt::Ease(0.0f, 3.0f, 7.0f, type), 3.0f);
  for (auto type : {E_EASE_TYPE::OUT_EXPONENTIAL, E_EASE_TYPE::IN_OUT_EXPONENTIAL, E_EASE_TYPE::IN_OUT_ELASTIC})
    EXPECT_EQ(MathExt::Ease(1.0f, 3.0f, 7.0f, type), 7.0f);
  // Both halves of the in-out exponential meet at c/2 + b.
  EXPECT_NEAR(MathExt::InOutExponential(0.49999997f, 3.0f, 7.0f), 5.0f, 1e-5f);
  EXPECT_EQ(MathExt::InOutExponential(0.5f, 3.0f, 7.0f), 5.0f);
}

TEST(MathExtEase, ClampsTAndFallsBackToStartForTypesWithoutACurve) {
  EXPECT_EQ(MathExt::Ease(-1.0f, 10.0f, 20.0f, E_EASE_TYPE::LINEAR), 10.0f);
  EXPECT_EQ(MathExt::Ease(2.0f, 10.0f, 20.0f, E_EASE_TYPE::LINEAR), 20.0f);
  // The clamp belongs to Ease and not to the curve functions: Linear called directly with t = 2
  // runs on to 30.
  EXPECT_EQ(MathExt::Linear(2.0f, 10.0f, 20.0f), 30.0f);
  // t = 0.3 keeps the fallback apart from a real curve; a linear one would give 5 + 4 · 0.3 = 6.2
  // instead of the start.
  for (auto type : {E_EASE_TYPE::INVALID, E_EASE_TYPE::MAX, static_cast<E_EASE_TYPE>(99), static_cast<E_EASE_TYPE>(-7)})
    EXPECT_EQ(MathExt::Ease(0.3f, 5.0f, 9.0f, type), 5.0f) << static_cast<int>(type);
}

// Angle above the horizontal xz plane. The second argument of atan2 is a square root and so not
// negative, which keeps the result within -90 to 90 and gives 90 for a vector pointing straight
// up.
float ElevationDegrees(const Vector3& v) {
  return std::atan2(v.y, std::sqrt(v.x * v.x + v.z * v.z)) * 57.29578f;
}

TEST(MathExtParabolic, TwoThrowsOfTheGivenSpeedSteepFirst) {
  // On level ground sin(2θ) = g·d / v² = 9.8 · 5 / 100 = 0.49, so 2θ is about 29.3° or 150.7°,
  // giving the 14.7° and 75.3° expected below.
  const auto throws = MathExt::ParabolicVec(10.0f, Vector3{5.0f, 0.0f, 0.0f}, -9.8f);
  ASSERT_EQ(throws.size(), 2u);
  for (const auto& v : throws) {
    EXPECT_NEAR(v.Length(), 10.0f, 1e-4f);
    EXPECT_GT(v.x, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
  }
  EXPECT_NEAR(ElevationDegrees(throws[0]), 75.3f, 0.1f);
  EXPECT_NEAR(ElevationDegrees(throws[1]), 14.7f, 0.1f);

  // Each throw lands on the target: x(t) = vx·t reaches 5 when y(t) = vy·t + g t²/2 is back to 0.
  for (const auto& v : throws) {
    const float time = 5.0f / v.x;
    EXPECT_NEAR(v.y * time - 0.5f * 9.8f * time * time, 0.0f, 1e-3f);
  }
}

// Speed 1 carries at most 1 / 9.8, about 0.1, far short of 100. In the second case speed 10 could
// rise 100 / 19.6, about 5.1, so the height 5 is within reach; the result is empty because there
// is no horizontal distance.
TEST(MathExtParabolic, UnreachableOrVerticalTargetsGiveNoThrow) {
  EXPECT_TRUE(MathExt::ParabolicVec(1.0f, Vector3{100.0f, 0.0f, 0.0f}, -9.8f).empty());
  EXPECT_TRUE(MathExt::ParabolicVec(10.0f, Vector3{0.0f, 5.0f, 0.0f}, -9.8f).empty());
}

TEST(MathExtParabolic, AutoPicksJustAboveTheLeastSpeed) {
  const auto throws = MathExt::ParabolicVecAuto(0.0f, Vector3{5.0f, 0.0f, 0.0f}, -9.8f);
  ASSERT_EQ(throws.size(), 2u);
  // The least speed for a level distance of 5 is sqrt(9.8 · 5) = 7, and the one percent margin
  // makes it 7.07.
  const float expected = 1.01f * std::sqrt(9.8f * 5.0f);
  for (const auto& v : throws) EXPECT_NEAR(v.Length(), expected, 1e-4f);
  // A higher minimum wins over the least speed.
  const auto faster = MathExt::ParabolicVecAuto(20.0f, Vector3{5.0f, 0.0f, 3.0f}, -9.8f);
  ASSERT_EQ(faster.size(), 2u);
  // The margin also applies to a given minimum: 20 · 1.01 = 20.2. The ratio below, 3 / 5 = 0.6,
  // shows that the throw heads for the target in the horizontal plane.
  EXPECT_NEAR(faster[0].Length(), 20.2f, 1e-3f);
  EXPECT_NEAR(faster[0].z / faster[0].x, 0.6f, 1e-5f);
}

}  // namespace
