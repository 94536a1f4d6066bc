#pragma once
// Single-precision scalar helpers. Everything takes and returns float and calls the float overloads of
// <cmath>, so no intermediate result passes through double: game logic must behave the same whatever
// the compiler would otherwise have promoted.

#include <cmath>

namespace engine::math {

inline constexpr float PI = 3.14159265358979323846f;
inline constexpr float DEG2RAD = PI / 180.0f;
inline constexpr float RAD2DEG = 180.0f / PI;
// A vector whose length is at or below this has no usable direction: normalising it yields zero.
inline constexpr float EPSILON_NORMALIZE = 1e-5f;
// Vectors and colours compare equal when the squared length of their difference is below this, that
// is, when they lie closer than 1e-5 to each other.
inline constexpr float EPSILON_EQUAL_SQR = 1e-10f;

[[nodiscard]] inline float Sin(float radians) { return std::sin(radians); }
[[nodiscard]] inline float Cos(float radians) { return std::cos(radians); }
[[nodiscard]] inline float Tan(float radians) { return std::tan(radians); }
// Asin and Acos return NaN outside [-1, 1], like the standard functions; clamp first when rounding may
// have pushed a cosine just past 1.
[[nodiscard]] inline float Asin(float f) { return std::asin(f); }
[[nodiscard]] inline float Acos(float f) { return std::acos(f); }
[[nodiscard]] inline float Atan(float f) { return std::atan(f); }
[[nodiscard]] inline float Atan2(float y, float x) { return std::atan2(y, x); }
[[nodiscard]] inline float Sqrt(float f) { return std::sqrt(f); }
[[nodiscard]] inline float Pow(float base, float exponent) { return std::pow(base, exponent); }
[[nodiscard]] inline float Exp2(float f) { return std::exp2(f); }
[[nodiscard]] inline float Abs(float f) { return std::fabs(f); }
[[nodiscard]] inline float Floor(float f) { return std::floor(f); }
[[nodiscard]] inline float Ceil(float f) { return std::ceil(f); }
// Halves round away from zero: Round(2.5f) is 3, Round(-2.5f) is -3.
[[nodiscard]] inline float Round(float f) { return std::round(f); }

[[nodiscard]] constexpr float Min(float a, float b) { return a < b ? a : b; }
[[nodiscard]] constexpr float Max(float a, float b) { return a > b ? a : b; }
// Expects min <= max.
[[nodiscard]] constexpr float Clamp(float value, float min, float max) {
  return value < min ? min : (value > max ? max : value);
}
[[nodiscard]] constexpr float ClampUnit(float value) { return Clamp(value, 0.0f, 1.0f); }

[[nodiscard]] constexpr float LerpUnbounded(float a, float b, float t) { return a + (b - a) * t; }
// t is clamped to [0, 1], so the result never leaves the range between a and b.
[[nodiscard]] constexpr float Lerp(float a, float b, float t) { return LerpUnbounded(a, b, ClampUnit(t)); }
// Where value lies between a and b, as a fraction clamped to [0, 1]; 0 when a == b.
[[nodiscard]] constexpr float LerpFactor(float a, float b, float value) {
  return a == b ? 0.0f : ClampUnit((value - a) / (b - a));
}

// True when a and b differ by at most one part in a million of the larger, or by at most 1e-6 near zero,
// where a relative test alone would demand exact equality.
[[nodiscard]] inline bool NearlyEqual(float a, float b) {
  return Abs(a - b) <= Max(1e-6f * Max(Abs(a), Abs(b)), 1e-6f);
}

// -1 for negative values, 1 otherwise (zero included), so the result is always usable as a factor.
[[nodiscard]] constexpr float Sign(float f) { return f < 0.0f ? -1.0f : 1.0f; }

// t wrapped into [0, length): WrapInto(370, 360) is 10, WrapInto(-10, 360) is 350. 0 when length <= 0.
[[nodiscard]] inline float WrapInto(float t, float length) {
  if (!(length > 0.0f)) return 0.0f;
  const float r = t - Floor(t / length) * length;
  // A tiny negative t lands on length itself after rounding; that is the start of the next turn.
  if (r >= length || r < 0.0f) return 0.0f;
  return r;
}

// The shortest signed turn in degrees from current to target, in (-180, 180].
[[nodiscard]] inline float ShortestTurn(float current, float target) {
  float delta = WrapInto(target - current, 360.0f);
  if (delta > 180.0f) delta -= 360.0f;
  return delta;
}

// Steps from current towards target by at most maxDelta, never past it. A negative maxDelta moves away.
[[nodiscard]] inline float StepTowards(float current, float target, float maxDelta) {
  if (Abs(target - current) <= maxDelta) return target;
  return current + Sign(target - current) * maxDelta;
}

}  // namespace engine::math
