#pragma once
// The framework's math helpers: constants, rounding to decimal digits, packing of 16-bit integers,
// quaternion normalisation, ballistic launch velocities and the easing curves. The orientation helpers
// are in MathExtOrientation.h, the distances and intersection tests in MathExtIntersection.h.
//
// Everything is single precision: every literal is a float and every function the float overload, so
// no intermediate result passes through double (the build also forbids fused multiply-adds).
//
// MathExt lives in the global namespace, as the framework has always declared it.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"

namespace MathExt {

// Lengths at or below this count as zero in every geometry helper.
inline constexpr float EPSILON = 1e-06f;

// Scale factors for Round's `digit`: DIGIT_2 rounds to hundredths.
struct DIGIT {
  static constexpr float DIGIT_0 = 1.0f;
  static constexpr float DIGIT_1 = 10.0f;
  static constexpr float DIGIT_2 = 100.0f;
  static constexpr float DIGIT_3 = 1000.0f;
  static constexpr float DIGIT_4 = 10000.0f;
  static constexpr float DIGIT_5 = 100000.0f;
};

enum class E_EASE_TYPE : std::int32_t {
  INVALID = -1,
  LINEAR = 0,
  IN_QUADRATIC = 1,
  OUT_QUADRATIC = 2,
  IN_OUT_QUADRATIC = 3,
  IN_CUBIC = 4,
  OUT_CUBIC = 5,
  IN_OUT_CUBIC = 6,
  IN_QUARTIC = 7,
  OUT_QUARTIC = 8,
  IN_OUT_QUARTIC = 9,
  IN_QUINTIC = 10,
  OUT_QUINTIC = 11,
  IN_OUT_QUINTIC = 12,
  IN_SINUSOIDAL = 13,
  OUT_SINUSOIDAL = 14,
  IN_OUT_SINUSOIDAL = 15,
  IN_EXPONENTIAL = 16,
  OUT_EXPONENTIAL = 17,
  IN_OUT_EXPONENTIAL = 18,
  IN_CIRCULAR = 19,
  OUT_CIRCULAR = 20,
  IN_OUT_CIRCULAR = 21,
  IN_ELASTIC = 22,
  OUT_ELASTIC = 23,
  IN_OUT_ELASTIC = 24,
  MAX = 25,
};

[[nodiscard]] constexpr engine::Vector3 SwapXY(const engine::Vector3& src) { return {src.y, src.x, src.z}; }
[[nodiscard]] constexpr engine::Vector3 SwapYZ(const engine::Vector3& src) { return {src.x, src.z, src.y}; }
[[nodiscard]] constexpr engine::Vector3 SwapZX(const engine::Vector3& src) { return {src.z, src.y, src.x}; }

// `value` on the grid 1/digit, halves to the even neighbour: Round(2.5, 1) is 2, Round(0.375, 100)
// is 0.38. Digit 0 gives a non-finite result.
[[nodiscard]] float Round(float value, float digit);
// Each component rounded.
[[nodiscard]] engine::Vector3 Round(const engine::Vector3& value, float digit);
// Each component rounded, then brought back to unit length. When every component rounds to zero
// there is no rotation left on the grid, and the unrounded rotation is returned at unit length.
[[nodiscard]] engine::Quaternion Round(const engine::Quaternion& value, float digit);

// quat divided by its length, unguarded: a zero quaternion gives non-finite components.
[[nodiscard]] engine::Quaternion Normalized(const engine::Quaternion& quat);

// x in bits 0–15 and y in bits 16–31, each as its two's-complement bits.
[[nodiscard]] constexpr std::uint32_t Pack32(std::int16_t x, std::int16_t y) {
  return static_cast<std::uint32_t>(static_cast<std::uint16_t>(x)) |
         static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16;
}
[[nodiscard]] constexpr std::array<std::int16_t, 2> Unpack32(std::uint32_t v) {
  return {static_cast<std::int16_t>(v & 0xFFFFu), static_cast<std::int16_t>(v >> 16)};
}
// x, y, z and w in bits 0–15, 16–31, 32–47 and 48–63.
[[nodiscard]] constexpr std::uint64_t Pack64(std::int16_t x, std::int16_t y, std::int16_t z, std::int16_t w) {
  return static_cast<std::uint64_t>(static_cast<std::uint16_t>(x)) |
         static_cast<std::uint64_t>(static_cast<std::uint16_t>(y)) << 16 |
         static_cast<std::uint64_t>(static_cast<std::uint16_t>(z)) << 32 |
         static_cast<std::uint64_t>(static_cast<std::uint16_t>(w)) << 48;
}
[[nodiscard]] constexpr std::array<std::int16_t, 4> Unpack64(std::uint64_t v) {
  return {static_cast<std::int16_t>(v & 0xFFFFu), static_cast<std::int16_t>(v >> 16 & 0xFFFFu),
          static_cast<std::int16_t>(v >> 32 & 0xFFFFu), static_cast<std::int16_t>(v >> 48)};
}

// The launch velocities of speed v that carry a projectile from the origin to `dist` under the
// vertical acceleration g along +Y (negative for a downward gravity): the steeper throw first, then
// the flatter. Empty when the target is out of reach or straight above or below.
[[nodiscard]] std::vector<engine::Vector3> ParabolicVec(float v, const engine::Vector3& dist, float g);
// As ParabolicVec, at 1.01 times the least speed that reaches the target (and at least vMin).
[[nodiscard]] std::vector<engine::Vector3> ParabolicVecAuto(float vMin, const engine::Vector3& dist, float g);

// (b − a)·t + a; t is not clamped.
[[nodiscard]] constexpr float Lerp(float a, float b, float t) { return (b - a) * t + a; }

// The curve of easeType between start and end at t clamped to [0, 1]; start for INVALID, MAX or any
// other value outside the curves.
[[nodiscard]] float Ease(float t, float start, float end, E_EASE_TYPE easeType);
[[nodiscard]] float Ease(float t, E_EASE_TYPE easeType);

// The curves themselves; t is not clamped.
[[nodiscard]] float Linear(float t, float start, float end);
[[nodiscard]] float InQuadratic(float t, float start, float end);
[[nodiscard]] float OutQuadratic(float t, float start, float end);
[[nodiscard]] float InOutQuadratic(float t, float start, float end);
[[nodiscard]] float InCubic(float t, float start, float end);
[[nodiscard]] float OutCubic(float t, float start, float end);
[[nodiscard]] float InOutCubic(float t, float start, float end);
[[nodiscard]] float InQuartic(float t, float start, float end);
[[nodiscard]] float OutQuartic(float t, float start, float end);
[[nodiscard]] float InOutQuartic(float t, float start, float end);
[[nodiscard]] float InQuintic(float t, float start, float end);
[[nodiscard]] float OutQuintic(float t, float start, float end);
[[nodiscard]] float InOutQuintic(float t, float start, float end);
[[nodiscard]] float InSinusoidal(float t, float start, float end);
[[nodiscard]] float OutSinusoidal(float t, float start, float end);
[[nodiscard]] float InOutSinusoidal(float t, float start, float end);
[[nodiscard]] float InExponential(float t, float start, float end);
[[nodiscard]] float OutExponential(float t, float start, float end);
[[nodiscard]] float InOutExponential(float t, float start, float end);
[[nodiscard]] float InCircular(float t, float start, float end);
[[nodiscard]] float OutCircular(float t, float start, float end);
[[nodiscard]] float InOutCircular(float t, float start, float end);
[[nodiscard]] float InElastic(float t, float start, float end);
[[nodiscard]] float OutElastic(float t, float start, float end);
[[nodiscard]] float InOutElastic(float t, float start, float end);

}  // namespace MathExt
