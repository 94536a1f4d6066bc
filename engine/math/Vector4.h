#pragma once
// A four-component vector: homogeneous points (w = 1) and directions (w = 0), matrix rows and columns.
//
// == is approximate: vectors closer than 1e-5 compare equal, so float results that should coincide do.

#include <iosfwd>
#include <stdexcept>

#include "engine/math/Scalar.h"
#include "engine/math/Vector3.h"

namespace engine {

struct Vector4 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 0.0f;

  [[nodiscard]] static constexpr Vector4 Zero() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
  [[nodiscard]] static constexpr Vector4 One() { return {1.0f, 1.0f, 1.0f, 1.0f}; }

  // 0 is x, 1 is y, 2 is z, 3 is w; any other index throws std::out_of_range.
  constexpr float& operator[](int index) {
    switch (index) {
      case 0: return x;
      case 1: return y;
      case 2: return z;
      case 3: return w;
      default: throw std::out_of_range("Vector4 index must be 0, 1, 2 or 3");
    }
  }
  constexpr float operator[](int index) const {
    switch (index) {
      case 0: return x;
      case 1: return y;
      case 2: return z;
      case 3: return w;
      default: throw std::out_of_range("Vector4 index must be 0, 1, 2 or 3");
    }
  }

  [[nodiscard]] constexpr float LengthSquared() const { return x * x + y * y + z * z + w * w; }
  [[nodiscard]] float Length() const { return math::Sqrt(LengthSquared()); }
  // The unit vector with the same direction, or zero when the length is at or below
  // math::EPSILON_NORMALIZE and there is no direction worth keeping.
  [[nodiscard]] Vector4 Normalized() const {
    const float length = Length();
    if (length > math::EPSILON_NORMALIZE) return {x / length, y / length, z / length, w / length};
    return Zero();
  }

  [[nodiscard]] static Vector4 Normalize(const Vector4& v) { return v.Normalized(); }
  [[nodiscard]] static constexpr float Dot(const Vector4& a, const Vector4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  }
  [[nodiscard]] static constexpr Vector4 Scale(const Vector4& a, const Vector4& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
  }
  [[nodiscard]] static constexpr Vector4 Min(const Vector4& a, const Vector4& b) {
    return {math::Min(a.x, b.x), math::Min(a.y, b.y), math::Min(a.z, b.z), math::Min(a.w, b.w)};
  }
  [[nodiscard]] static constexpr Vector4 Max(const Vector4& a, const Vector4& b) {
    return {math::Max(a.x, b.x), math::Max(a.y, b.y), math::Max(a.z, b.z), math::Max(a.w, b.w)};
  }
  [[nodiscard]] static float Distance(const Vector4& a, const Vector4& b) {
    return Vector4{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}.Length();
  }
  [[nodiscard]] static constexpr Vector4 LerpUnbounded(const Vector4& a, const Vector4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
  }
  // t is clamped to [0, 1].
  [[nodiscard]] static constexpr Vector4 Lerp(const Vector4& a, const Vector4& b, float t) {
    return LerpUnbounded(a, b, math::ClampUnit(t));
  }
  // Steps from current towards target by at most maxDistanceDelta, never past it.
  [[nodiscard]] static Vector4 StepTowards(const Vector4& current, const Vector4& target, float maxDistanceDelta);
  // v shortened to maxLength when longer; a negative maxLength counts as 0.
  [[nodiscard]] static Vector4 ClampLength(const Vector4& v, float maxLength);
  // The part of v along onNormal, which need not be unit length; zero when onNormal is too short.
  [[nodiscard]] static Vector4 Project(const Vector4& v, const Vector4& onNormal);
  // The part of v across the given normal; v itself when the normal is too short.
  [[nodiscard]] static Vector4 ProjectOntoPlane(const Vector4& v, const Vector4& planeNormal);
  // inDirection mirrored across the given normal, which need not be unit length.
  [[nodiscard]] static Vector4 Reflect(const Vector4& inDirection, const Vector4& normal);
  // The unsigned angle in degrees, in [0, 180]; 0 when either vector is too short to have a direction.
  [[nodiscard]] static float Angle(const Vector4& from, const Vector4& to);

  constexpr Vector4& operator+=(const Vector4& o) { x += o.x; y += o.y; z += o.z; w += o.w; return *this; }
  constexpr Vector4& operator-=(const Vector4& o) { x -= o.x; y -= o.y; z -= o.z; w -= o.w; return *this; }
  constexpr Vector4& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
  constexpr Vector4& operator/=(float s) { x /= s; y /= s; z /= s; w /= s; return *this; }

  friend constexpr Vector4 operator+(const Vector4& a, const Vector4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
  }
  friend constexpr Vector4 operator-(const Vector4& a, const Vector4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
  }
  friend constexpr Vector4 operator-(const Vector4& v) { return {-v.x, -v.y, -v.z, -v.w}; }
  friend constexpr Vector4 operator*(const Vector4& v, float s) { return {v.x * s, v.y * s, v.z * s, v.w * s}; }
  friend constexpr Vector4 operator*(float s, const Vector4& v) { return {v.x * s, v.y * s, v.z * s, v.w * s}; }
  friend constexpr Vector4 operator/(const Vector4& v, float s) { return {v.x / s, v.y / s, v.z / s, v.w / s}; }
  friend constexpr bool operator==(const Vector4& a, const Vector4& b) {
    return (a - b).LengthSquared() < math::EPSILON_EQUAL_SQR;
  }
};

// A direction by default (w = 0); pass w = 1 for a point that translations should move.
[[nodiscard]] constexpr Vector4 ToVector4(const Vector3& v, float w = 0.0f) { return {v.x, v.y, v.z, w}; }
// Drops w without dividing by it.
[[nodiscard]] constexpr Vector3 ToVector3(const Vector4& v) { return {v.x, v.y, v.z}; }

// Prints "(x, y, z, w)", for logs and test messages.
std::ostream& operator<<(std::ostream& out, const Vector4& v);

}  // namespace engine
