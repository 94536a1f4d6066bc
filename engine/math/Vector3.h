#pragma once
// A point, direction or scale in space. X is right, Y up and Z forward, and X × Y = Z: Cross(Right(),
// Up()) is Forward(). A positive angle about an axis turns by the right-hand rule of that cross
// product, e.g. from Right() towards Up() about Forward().
//
// == is approximate: vectors closer than 1e-5 compare equal, so float results that should coincide do.

#include <iosfwd>
#include <stdexcept>

#include "engine/math/Scalar.h"
#include "engine/math/Vector2.h"

namespace engine {

struct Vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  [[nodiscard]] static constexpr Vector3 Zero() { return {0.0f, 0.0f, 0.0f}; }
  [[nodiscard]] static constexpr Vector3 One() { return {1.0f, 1.0f, 1.0f}; }
  [[nodiscard]] static constexpr Vector3 Up() { return {0.0f, 1.0f, 0.0f}; }
  [[nodiscard]] static constexpr Vector3 Down() { return {0.0f, -1.0f, 0.0f}; }
  [[nodiscard]] static constexpr Vector3 Left() { return {-1.0f, 0.0f, 0.0f}; }
  [[nodiscard]] static constexpr Vector3 Right() { return {1.0f, 0.0f, 0.0f}; }
  [[nodiscard]] static constexpr Vector3 Forward() { return {0.0f, 0.0f, 1.0f}; }
  [[nodiscard]] static constexpr Vector3 Back() { return {0.0f, 0.0f, -1.0f}; }

  // 0 is x, 1 is y, 2 is z; any other index throws std::out_of_range.
  constexpr float& operator[](int index) {
    switch (index) {
      case 0: return x;
      case 1: return y;
      case 2: return z;
      default: throw std::out_of_range("Vector3 index must be 0, 1 or 2");
    }
  }
  constexpr float operator[](int index) const {
    switch (index) {
      case 0: return x;
      case 1: return y;
      case 2: return z;
      default: throw std::out_of_range("Vector3 index must be 0, 1 or 2");
    }
  }

  [[nodiscard]] constexpr float LengthSquared() const { return x * x + y * y + z * z; }
  [[nodiscard]] float Length() const { return math::Sqrt(LengthSquared()); }
  // The unit vector with the same direction, or zero when the length is at or below
  // math::EPSILON_NORMALIZE and there is no direction worth keeping.
  [[nodiscard]] Vector3 Normalized() const {
    const float length = Length();
    if (length > math::EPSILON_NORMALIZE) return {x / length, y / length, z / length};
    return Zero();
  }

  [[nodiscard]] static Vector3 Normalize(const Vector3& v) { return v.Normalized(); }
  [[nodiscard]] static constexpr float Dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
  }
  [[nodiscard]] static constexpr Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  [[nodiscard]] static constexpr Vector3 Scale(const Vector3& a, const Vector3& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
  }
  [[nodiscard]] static constexpr Vector3 Min(const Vector3& a, const Vector3& b) {
    return {math::Min(a.x, b.x), math::Min(a.y, b.y), math::Min(a.z, b.z)};
  }
  [[nodiscard]] static constexpr Vector3 Max(const Vector3& a, const Vector3& b) {
    return {math::Max(a.x, b.x), math::Max(a.y, b.y), math::Max(a.z, b.z)};
  }
  [[nodiscard]] static float Distance(const Vector3& a, const Vector3& b) {
    return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}.Length();
  }
  [[nodiscard]] static constexpr Vector3 LerpUnbounded(const Vector3& a, const Vector3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
  }
  // t is clamped to [0, 1].
  [[nodiscard]] static constexpr Vector3 Lerp(const Vector3& a, const Vector3& b, float t) {
    return LerpUnbounded(a, b, math::ClampUnit(t));
  }
  // Steps from current towards target by at most maxDistanceDelta, never past it.
  [[nodiscard]] static Vector3 StepTowards(const Vector3& current, const Vector3& target, float maxDistanceDelta);
  // v shortened to maxLength when longer; a negative maxLength counts as 0.
  [[nodiscard]] static Vector3 ClampLength(const Vector3& v, float maxLength);
  // The part of v along onNormal, which need not be unit length; zero when onNormal is too short.
  [[nodiscard]] static Vector3 Project(const Vector3& v, const Vector3& onNormal);
  // The part of v in the plane with the given normal; v itself when the normal is too short.
  [[nodiscard]] static Vector3 ProjectOntoPlane(const Vector3& v, const Vector3& planeNormal);
  // inDirection mirrored in the plane with the given normal; the normal need not be unit length.
  [[nodiscard]] static Vector3 Reflect(const Vector3& inDirection, const Vector3& normal);
  // The unsigned angle in degrees, in [0, 180]; 0 when either vector is too short to have a direction.
  [[nodiscard]] static float Angle(const Vector3& from, const Vector3& to);
  // Angle(from, to), negative when Cross(from, to) points against axis; in (-180, 180]. A turn of this
  // many degrees about axis (Quaternion::FromAxisAngle) carries from onto to when both lie across axis.
  [[nodiscard]] static float SignedAngleBetween(const Vector3& from, const Vector3& to, const Vector3& axis);

  constexpr Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  constexpr Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  constexpr Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  constexpr Vector3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }

  friend constexpr Vector3 operator+(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend constexpr Vector3 operator-(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend constexpr Vector3 operator-(const Vector3& v) { return {-v.x, -v.y, -v.z}; }
  friend constexpr Vector3 operator*(const Vector3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
  friend constexpr Vector3 operator*(float s, const Vector3& v) { return {v.x * s, v.y * s, v.z * s}; }
  friend constexpr Vector3 operator/(const Vector3& v, float s) { return {v.x / s, v.y / s, v.z / s}; }
  friend constexpr bool operator==(const Vector3& a, const Vector3& b) {
    return (a - b).LengthSquared() < math::EPSILON_EQUAL_SQR;
  }
};

// The plane's point lifted into space at z = 0, and back (dropping z).
[[nodiscard]] constexpr Vector3 ToVector3(const Vector2& v) { return {v.x, v.y, 0.0f}; }
[[nodiscard]] constexpr Vector2 ToVector2(const Vector3& v) { return {v.x, v.y}; }

// Prints "(x, y, z)", for logs and test messages.
std::ostream& operator<<(std::ostream& out, const Vector3& v);

}  // namespace engine
