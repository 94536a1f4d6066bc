/*
 * Implements rounding, launch velocities and easing curves as stateless functions. Vector and
 * quaternion rounding go component by component through the scalar Round, and the quaternion
 * result is then brought back to unit length. ParabolicVecAuto only chooses a speed and leaves the
 * solving to ParabolicVec. Ease clamps t and picks a curve from a table indexed by the enum value,
 * while a curve called directly sees t as given.
 */
#include "foundation/math/MathExt.h"

#include "engine/math/Scalar.h"

namespace MathExt {

using engine::Quaternion;
using engine::Vector3;
namespace math = engine::math;

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kDegToRad = 0.017453292f;
constexpr float kElasticFrequency = 20.420353f;    // 6.5π
constexpr float kElasticInOutStep = 1.3962634f;    // 2π / 4.5

// The nearest integer, halves to even. Works on the magnitude, where a − floor(a) is exact, so no
// rounding of an intermediate sum can carry a value just below a half up to the next integer (adding
// 0.5 would turn 0.49999997 into 1) and integers beyond 2^23 stay as they are.
float RoundHalfToEven(float scaled) {
  const float magnitude = math::Abs(scaled);
  float whole = math::Floor(magnitude);
  const float fraction = magnitude - whole;
  // A half goes up only from an odd whole part: 3.5 has whole 3 and becomes 4, while 2.5 has whole
  // 2 and stays.
  if (fraction > 0.5f || (fraction == 0.5f && std::fmod(whole, 2.0f) != 0.0f)) whole += 1.0f;
  return std::copysign(whole, scaled);
}

}  // namespace

float Round(float value, float digit) { return RoundHalfToEven(value * digit) / digit; }

Vector3 Round(const Vector3& value, float digit) {
  return {Round(value.x, digit), Round(value.y, digit), Round(value.z, digit)};
}

Quaternion Round(const Quaternion& value, float digit) {
  const Quaternion rounded{Round(value.x, digit), Round(value.y, digit), Round(value.z, digit), Round(value.w, digit)};
  // The negated test also catches NaN: digit 0 makes every finite component 0/0, and the unrounded
  // rotation is returned instead.
  if (!(Quaternion::Dot(rounded, rounded) > 0.0f)) return Normalized(value);
  return Normalized(rounded);
}

Quaternion Normalized(const Quaternion& quat) {
  const float n = math::Sqrt(quat.x * quat.x + quat.y * quat.y + quat.z * quat.z + quat.w * quat.w);
  return {quat.x / n, quat.y / n, quat.z / n, quat.w / n};
}

std::vector<Vector3> ParabolicVec(float v, const Vector3& dist, float g) {
  const Vector3 horizontal{dist.x, 0.0f, dist.z};
  const float d = horizontal.Length();
  // With T the tangent of the launch angle, the target lies on the path when dist.y = d·T + k·(1 +
  // T²), where k = g·d²/(2v²). Dividing by k gives a quadratic in T, solved below as h ± a. For v
  // = 10, d = 5, height 0 and g = −10: k = −1.25, ratio = −4, discriminant = 3, so T is 2 ± 1.732,
  // or about 75° and 15°.
  const float k = d * (d * g) / ((v + v) * v);
  const float ratio = d / k;
  const float discriminant = ratio * ratio * 0.25f - (k - dist.y) / k;
  // Also false for NaN: a target straight above or below has d = 0 and no direction to throw in.
  if (!(discriminant >= 0.0f)) return {};
  const float a = math::Sqrt(discriminant);
  const float h = ratio * -0.5f;
  const Vector3 n = horizontal.Normalized();
  std::vector<Vector3> velocities;
  velocities.reserve(2);
  // The larger tangent comes first, which gives the steeper-then-flatter order callers are
  // promised.
  for (const float angle : {math::Atan(h + a), math::Atan(h - a)}) {
    const float c = math::Cos(angle);
    velocities.push_back({n.x * v * c, math::Sin(angle) * v, n.z * v * c});
  }
  return velocities;
}

std::vector<Vector3> ParabolicVecAuto(float vMin, const Vector3& dist, float g) {
  const float length = dist.Length();
  const float q = (dist.x * dist.x + dist.z * dist.z) * g;
  // These are the two candidates for the squared least speed, and the larger is the positive one
  // for either sign of g. For dist (3, 4, 0) and g = −10, q = −90 and length = 5, giving 90 and
  // −10, so the speed is about 9.49.
  const float s = math::Max(q / (dist.y - length), q / (dist.y + length));
  const float speed = math::Max(math::Sqrt(s), vMin);
  // A little above the least speed, so both throws exist.
  return ParabolicVec(speed * 1.01f, dist, g);
}

float Ease(float t, E_EASE_TYPE easeType) { return Ease(t, 0.0f, 1.0f, easeType); }

float Ease(float t, float start, float end, E_EASE_TYPE easeType) {
  using Curve = float (*)(float, float, float);
  // Entries must stand in the numeric order of E_EASE_TYPE, because the enum value is the index.
  static constexpr Curve kCurves[] = {
      Linear,       InQuadratic,   OutQuadratic,    InOutQuadratic,   InCubic,        OutCubic,      InOutCubic,
      InQuartic,    OutQuartic,    InOutQuartic,    InQuintic,        OutQuintic,     InOutQuintic,  InSinusoidal,
      OutSinusoidal, InOutSinusoidal, InExponential, OutExponential, InOutExponential, InCircular,  OutCircular,
      InOutCircular, InElastic,     OutElastic,      InOutElastic,
  };
  // Checks the number of entries only; two swapped curves would still compile.
  static_assert(std::size(kCurves) == static_cast<std::size_t>(E_EASE_TYPE::MAX));
  const auto index = static_cast<std::int32_t>(easeType);
  if (index < 0 || index >= static_cast<std::int32_t>(E_EASE_TYPE::MAX)) return start;
  return kCurves[index](math::ClampUnit(t), start, end);
}

float Linear(float t, float start, float end) { return (end - start) * t + start; }

float InQuadratic(float t, float start, float end) { return (end - start) * t * t + start; }

float OutQuadratic(float t, float start, float end) { return start - (end - start) * t * (t - 2.0f); }

float InOutQuadratic(float t, float start, float end) {
  const float c = end - start;
  if (t < 0.5f) return 2.0f * c * t * t + start;
  // Both halves give half the change at t = 0.5, so the curve has no jump where the formula
  // switches.
  return c * ((4.0f - 2.0f * t) * t - 1.0f) + start;
}

float InCubic(float t, float start, float end) { return (end - start) * t * t * t + start; }

float OutCubic(float t, float start, float end) {
  const float u = t - 1.0f;
  return (end - start) * (u * u * u + 1.0f) + start;
}

float InOutCubic(float t, float start, float end) {
  const float c = end - start;
  if (t < 0.5f) return 4.0f * c * t * t * t + start;
  return c * (1.0f - 0.5f * math::Pow(2.0f - 2.0f * t, 3.0f)) + start;
}

float InQuartic(float t, float start, float end) { return (end - start) * t * t * t * t + start; }

float OutQuartic(float t, float start, float end) {
  const float u = t - 1.0f;
  // The even power drops the sign of u, hence 1 − u⁴ here where the cubic and quintic curves use 1
  // + uⁿ.
  return start - (end - start) * (u * u * u * u - 1.0f);
}

float InOutQuartic(float t, float start, float end) {
  const float c = end - start;
  if (t < 0.5f) return 8.0f * c * t * t * t * t + start;
  const float u = t - 1.0f;
  return c * (1.0f - 8.0f * u * u * u * u) + start;
}

float InQuintic(float t, float start, float end) { return (end - start) * t * t * t * t * t + start; }

float OutQuintic(float t, float start, float end) {
  const float u = t - 1.0f;
  return (end - start) * (u * u * u * u * u + 1.0f) + start;
}

float InOutQuintic(float t, float start, float end) {
  const float c = end - start;
  if (t < 0.5f) return 16.0f * c * t * t * t * t * t + start;
  const float u = t - 1.0f;
  return c * (16.0f * u * u * u * u * u + 1.0f) + start;
}

float InSinusoidal(float t, float start, float end) {
  return (end - start) * (1.0f - math::Cos(t * kDegToRad * 90.0f)) + start;
}

float OutSinusoidal(float t, float start, float end) { return (end - start) * math::Sin(t * kDegToRad * 90.0f) + start; }

float InOutSinusoidal(float t, float start, float end) {
  return -0.5f * (end - start) * (math::Cos(kPi * t) - 1.0f) + start;
}

float InExponential(float t, float start, float end) {
  // The formula alone would give 2^−10, about 0.001 of the change, at t = 0.
  if (t == 0.0f) return start;
  return (end - start) * math::Exp2(10.0f * (t - 1.0f)) + start;
}

float OutExponential(float t, float start, float end) {
  if (t == 1.0f) return end;
  return (end - start) * (1.0f - math::Exp2(-10.0f * t)) + start;
}

float InOutExponential(float t, float start, float end) {
  if (t == 0.0f) return start;
  if (t == 1.0f) return end;
  const float c = end - start;
  // The divisor makes the halves meet: at t = 0.5, (2^8 − 1) / 510 is exactly 0.5.
  if (t < 0.5f) return c * (math::Exp2(16.0f * t) - 1.0f) / 510.0f + start;
  return c * (1.0f - 0.5f * math::Exp2(-16.0f * (t - 0.5f))) + start;
}

// Needs t within [−1, 1]; beyond that the value under the root is negative.
float InCircular(float t, float start, float end) { return start - (end - start) * (math::Sqrt(1.0f - t * t) - 1.0f); }

float OutCircular(float t, float start, float end) {
  const float u = t - 1.0f;
  return (end - start) * math::Sqrt(1.0f - u * u) + start;
}

float InOutCircular(float t, float start, float end) {
  const float c = end - start;
  if (t < 0.5f) return 0.5f * c * (1.0f - math::Sqrt(1.0f - 4.0f * t * t)) + start;
  const float u = 2.0f - 2.0f * t;
  return 0.5f * c * (math::Sqrt(1.0f - u * u) + 1.0f) + start;
}

float InElastic(float t, float start, float end) {
  // No end guards are needed: the sine is 0 at t = 0 and, at 6.5π, 1 at t = 1.
  return (end - start) * math::Exp2(10.0f * (t - 1.0f)) * math::Sin(kElasticFrequency * t) + start;
}

float OutElastic(float t, float start, float end) {
  return (end - start) * (math::Exp2(-10.0f * t) * math::Sin(-kElasticFrequency * (t + 1.0f)) + 1.0f) + start;
}

float InOutElastic(float t, float start, float end) {
  if (t == 0.0f) return start;
  if (t == 1.0f) return end;
  const float c = end - start;
  const float u = 20.0f * t;
  // At t = 0.5, u is 10 and the phase is −1.125 · 2π/4.5 = −π/2, so the sine is −1 and both
  // branches give half the change. The sine is not zero at t = 0 or 1, which is why those ends
  // return early.
  const float phase = (u - 11.125f) * kElasticInOutStep;
  if (t < 0.5f) return start - 0.5f * c * math::Exp2(u - 10.0f) * math::Sin(phase);
  return c * (0.5f * math::Exp2(10.0f - u) * math::Sin(phase) + 1.0f) + start;
}

}  // namespace MathExt
