#pragma once
// A point or direction in the plane: X right, Y up. Positive angles turn counter-clockwise, from Right()
// towards Up(), matching a positive turn about Vector3::Forward().
//
// == is approximate: vectors closer than 1e-5 compare equal, so float results that should coincide do.

#include <iosfwd>
#include <stdexcept>

#include "engine/math/Scalar.h"

namespace engine {

struct Vector2 {
  float x = 0.0f;
  float y = 0.0f;

  [[nodiscard]] static constexpr Vector2 Zero() { return {0.0f, 0.0f}; }
  [[nodiscard]] static constexpr Vector2 One() { return {1.0f, 1.0f}; }
  [[nodiscard]] static constexpr Vector2 Up() { return {0.0f, 1.0f}; }
  [[nodiscard]] static constexpr Vector2 Down() { return {0.0f, -1.0f}; }
  [[nodiscard]] static constexpr Vector2 Left() { return {-1.0f, 0.0f}; }
  [[nodiscard]] static constexpr Vector2 Right() { return {1.0f, 0.0f}; }

  // 0 is x, 1 is y; any other index throws std::out_of_range.
  constexpr float& operator[](int index) {
    switch (index) {
      case 0: return x;
      case 1: return y;
      default: throw std::out_of_range("Vector2 index must be 0 or 1");
    }
  }
  constexpr float operator[](int index) const {
    switch (index) {
      case 0: return x;
      case 1: return y;
      default: throw std::out_of_range("Vector2 index must be 0 or 1");
    }
  }

  [[nodiscard]] constexpr float LengthSquared() const { return x * x + y * y; }
  [[nodiscard]] float Length() const { return math::Sqrt(LengthSquared()); }
  // The unit vector with the same direction, or zero when the length is at or below
  // math::EPSILON_NORMALIZE and there is no direction worth keeping.
  [[nodiscard]] Vector2 Normalized() const {
    const float length = Length();
    if (length > math::EPSILON_NORMALIZE) return {x / length, y / length};
    return Zero();
  }

  [[nodiscard]] static Vector2 Normalize(const Vector2& v) { return v.Normalized(); }
  [[nodiscard]] static constexpr float Dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
  [[nodiscard]] static constexpr Vector2 Scale(const Vector2& a, const Vector2& b) { return {a.x * b.x, a.y * b.y}; }
  [[nodiscard]] static constexpr Vector2 Min(const Vector2& a, const Vector2& b) {
    return {math::Min(a.x, b.x), math::Min(a.y, b.y)};
  }
  [[nodiscard]] static constexpr Vector2 Max(const Vector2& a, const Vector2& b) {
    return {math::Max(a.x, b.x), math::Max(a.y, b.y)};
  }
  [[nodiscard]] static float Distance(const Vector2& a, const Vector2& b) {
    return Vector2{a.x - b.x, a.y - b.y}.Length();
  }
  [[nodiscard]] static constexpr Vector2 LerpUnbounded(const Vector2& a, const Vector2& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
  }
  // t is clamped to [0, 1].
  [[nodiscard]] static constexpr Vector2 Lerp(const Vector2& a, const Vector2& b, float t) {
    return LerpUnbounded(a, b, math::ClampUnit(t));
  }
  // Steps from current towards target by at most maxDistanceDelta, never past it.
  [[nodiscard]] static Vector2 StepTowards(const Vector2& current, const Vector2& target, float maxDistanceDelta);
  // v shortened to maxLength when longer; a negative maxLength counts as 0.
  [[nodiscard]] static Vector2 ClampLength(const Vector2& v, float maxLength);
  // The part of v along onNormal, which need not be unit length; zero when onNormal is too short.
  [[nodiscard]] static Vector2 Project(const Vector2& v, const Vector2& onNormal);
  // inDirection mirrored in the line whose normal is given; the normal need not be unit length.
  [[nodiscard]] static Vector2 Reflect(const Vector2& inDirection, const Vector2& normal);
  // The unsigned angle in degrees, in [0, 180]; 0 when either vector is too short to have a direction.
  [[nodiscard]] static float Angle(const Vector2& from, const Vector2& to);
  // The angle in degrees, in (-180, 180], positive when to lies counter-clockwise of from.
  [[nodiscard]] static float SignedAngleBetween(const Vector2& from, const Vector2& to);

  constexpr Vector2& operator+=(const Vector2& o) { x += o.x; y += o.y; return *this; }
  constexpr Vector2& operator-=(const Vector2& o) { x -= o.x; y -= o.y; return *this; }
  constexpr Vector2& operator*=(float s) { x *= s; y *= s; return *this; }
  constexpr Vector2& operator/=(float s) { x /= s; y /= s; return *this; }

  friend constexpr Vector2 operator+(const Vector2& a, const Vector2& b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Vector2 operator-(const Vector2& a, const Vector2& b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr Vector2 operator-(const Vector2& v) { return {-v.x, -v.y}; }
  friend constexpr Vector2 operator*(const Vector2& v, float s) { return {v.x * s, v.y * s}; }
  friend constexpr Vector2 operator*(float s, const Vector2& v) { return {v.x * s, v.y * s}; }
  friend constexpr Vector2 operator/(const Vector2& v, float s) { return {v.x / s, v.y / s}; }
  friend constexpr bool operator==(const Vector2& a, const Vector2& b) {
    return (a - b).LengthSquared() < math::EPSILON_EQUAL_SQR;
  }
};

// Prints "(x, y)", for logs and test messages.
std::ostream& operator<<(std::ostream& out, const Vector2& v);

}  // namespace engine
