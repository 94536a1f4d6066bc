#pragma once
// Colours. Color holds linear float channels, nominally in [0, 1] but free to leave it while blending;
// Rgba8 holds the 8-bit channels that images and files use. Converting to Rgba8 clamps and rounds.
//
// Color's == is approximate, like the vectors': channels closer than 1e-5 in all compare equal. The
// default Color is opaque black, the default Rgba8 likewise.

#include <cstdint>
#include <iosfwd>
#include <stdexcept>

#include "engine/math/Scalar.h"

namespace engine {

struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;

  [[nodiscard]] static constexpr Color White() { return {1.0f, 1.0f, 1.0f, 1.0f}; }
  [[nodiscard]] static constexpr Color Black() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
  [[nodiscard]] static constexpr Color Red() { return {1.0f, 0.0f, 0.0f, 1.0f}; }
  [[nodiscard]] static constexpr Color Green() { return {0.0f, 1.0f, 0.0f, 1.0f}; }
  [[nodiscard]] static constexpr Color Blue() { return {0.0f, 0.0f, 1.0f, 1.0f}; }
  [[nodiscard]] static constexpr Color Yellow() { return {1.0f, 1.0f, 0.0f, 1.0f}; }
  [[nodiscard]] static constexpr Color Cyan() { return {0.0f, 1.0f, 1.0f, 1.0f}; }
  [[nodiscard]] static constexpr Color Magenta() { return {1.0f, 0.0f, 1.0f, 1.0f}; }
  [[nodiscard]] static constexpr Color Gray() { return {0.5f, 0.5f, 0.5f, 1.0f}; }
  [[nodiscard]] static constexpr Color Grey() { return Gray(); }
  // Fully transparent black.
  [[nodiscard]] static constexpr Color Clear() { return {0.0f, 0.0f, 0.0f, 0.0f}; }

  // 0 is r, 1 is g, 2 is b, 3 is a; any other index throws std::out_of_range.
  constexpr float& operator[](int index) {
    switch (index) {
      case 0: return r;
      case 1: return g;
      case 2: return b;
      case 3: return a;
      default: throw std::out_of_range("Color index must be 0, 1, 2 or 3");
    }
  }
  constexpr float operator[](int index) const {
    switch (index) {
      case 0: return r;
      case 1: return g;
      case 2: return b;
      case 3: return a;
      default: throw std::out_of_range("Color index must be 0, 1, 2 or 3");
    }
  }

  // Blends every channel, alpha included.
  [[nodiscard]] static constexpr Color LerpUnbounded(const Color& from, const Color& to, float t) {
    return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
            from.a + (to.a - from.a) * t};
  }
  // t is clamped to [0, 1].
  [[nodiscard]] static constexpr Color Lerp(const Color& from, const Color& to, float t) {
    return LerpUnbounded(from, to, math::ClampUnit(t));
  }

  friend constexpr Color operator+(const Color& x, const Color& y) {
    return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a};
  }
  friend constexpr Color operator-(const Color& x, const Color& y) {
    return {x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a};
  }
  // Channel by channel: a tint.
  friend constexpr Color operator*(const Color& x, const Color& y) {
    return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a};
  }
  friend constexpr Color operator*(const Color& c, float s) { return {c.r * s, c.g * s, c.b * s, c.a * s}; }
  friend constexpr Color operator*(float s, const Color& c) { return c * s; }
  friend constexpr Color operator/(const Color& c, float s) { return {c.r / s, c.g / s, c.b / s, c.a / s}; }
  friend constexpr bool operator==(const Color& x, const Color& y) {
    const Color d = x - y;
    return d.r * d.r + d.g * d.g + d.b * d.b + d.a * d.a < math::EPSILON_EQUAL_SQR;
  }
};

struct Rgba8 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;

  friend constexpr bool operator==(const Rgba8& x, const Rgba8& y) = default;
};

// Each channel clamped to [0, 1], scaled to 255 and rounded to the nearest step; NaN becomes 0.
[[nodiscard]] Rgba8 ToRgba8(const Color& c);
// Each channel divided by 255, so ToRgba8(ToColor(c)) == c for every c.
[[nodiscard]] constexpr Color ToColor(const Rgba8& c) {
  return {static_cast<float>(c.r) / 255.0f, static_cast<float>(c.g) / 255.0f, static_cast<float>(c.b) / 255.0f,
          static_cast<float>(c.a) / 255.0f};
}

// Prints "RGBA(r, g, b, a)", for logs and test messages.
std::ostream& operator<<(std::ostream& out, const Color& c);
std::ostream& operator<<(std::ostream& out, const Rgba8& c);

}  // namespace engine
