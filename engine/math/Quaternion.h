#pragma once
// A rotation as a unit quaternion (x, y, z, w); the default value is the identity, (0, 0, 0, 1).
//
// Conventions:
// - q1 * q2 is the rotation that applies q2 first and then q1, so (q1 * q2) * v == q1 * (q2 * v).
// - Angles are in degrees. A positive angle about an axis turns by the right-hand rule of Vector3::Cross:
//   FromAxisAngle(90, Forward()) carries Right() onto Up(), FromAxisAngle(90, Right()) carries Forward() onto
//   Down().
// - Euler angles (x, y, z) rotate about Z first, then about X, then about Y: FromEulerDegrees(x, y, z) ==
//   FromAxisAngle(y, Up()) * FromAxisAngle(x, Right()) * FromAxisAngle(z, Forward()). ToEulerDegrees() gives x in
//   [0, 90] or [270, 360) and every angle in [0, 360); when x is 90 or 270 the Y and Z turns share one
//   axis and ToEulerDegrees() puts all of it in y, leaving z at 0.
// - == is approximate and blind to sign: q and -q are the same rotation and compare equal. It expects
//   unit quaternions.
// The functions accept quaternions that have drifted from unit length and return unit ones.

#include <iosfwd>
#include <stdexcept>

#include "engine/math/Scalar.h"
#include "engine/math/Vector3.h"

namespace engine {

struct Quaternion {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  [[nodiscard]] static constexpr Quaternion Identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }

  // 0 is x, 1 is y, 2 is z, 3 is w; any other index throws std::out_of_range.
  constexpr float& operator[](int index) {
    switch (index) {
      case 0: return x;
      case 1: return y;
      case 2: return z;
      case 3: return w;
      default: throw std::out_of_range("Quaternion index must be 0, 1, 2 or 3");
    }
  }
  constexpr float operator[](int index) const {
    switch (index) {
      case 0: return x;
      case 1: return y;
      case 2: return z;
      case 3: return w;
      default: throw std::out_of_range("Quaternion index must be 0, 1, 2 or 3");
    }
  }

  // The same rotation at unit length; the identity when the quaternion is too short to carry one.
  [[nodiscard]] Quaternion Normalized() const;
  // The Euler angles in degrees (see the conventions above); FromEulerDegrees(q.ToEulerDegrees()) == q.
  [[nodiscard]] Vector3 ToEulerDegrees() const;

  [[nodiscard]] static constexpr float Dot(const Quaternion& a, const Quaternion& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  }
  // For a unit quaternion, the inverse rotation.
  [[nodiscard]] static constexpr Quaternion Conjugate(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }
  // The inverse of any non-degenerate quaternion (q * Inverse(q) is the identity); the identity for a
  // degenerate one.
  [[nodiscard]] static Quaternion Inverse(const Quaternion& q);
  [[nodiscard]] static Quaternion Normalize(const Quaternion& q) { return q.Normalized(); }
  // The angle in degrees, in [0, 180], of the smallest turn that carries a onto b.
  [[nodiscard]] static float Angle(const Quaternion& a, const Quaternion& b);
  // A turn of the given degrees about axis, which need not be unit length; the identity for a zero axis.
  [[nodiscard]] static Quaternion FromAxisAngle(float degrees, const Vector3& axis);
  [[nodiscard]] static Quaternion FromEulerDegrees(float x, float y, float z);
  [[nodiscard]] static Quaternion FromEulerDegrees(const Vector3& degrees) { return FromEulerDegrees(degrees.x, degrees.y, degrees.z); }
  // The smallest turn that carries the direction of from onto that of to. Parallel vectors give the
  // identity, opposite ones a half turn about an axis perpendicular to from, and a zero vector the
  // identity.
  [[nodiscard]] static Quaternion RotationBetween(const Vector3& from, const Vector3& to);
  // The rotation whose local +Z points along forward and whose local +Y is as close to up as the
  // forward allows. A zero forward gives the identity. When up is zero or parallel to forward, another up
  // is chosen: the result is then the smallest turn from Vector3::Forward() to forward.
  [[nodiscard]] static Quaternion FacingRotation(const Vector3& forward, const Vector3& up = Vector3::Up());
  // Turns from towards to by at most maxDegreesDelta, never past to. A negative step turns away.
  [[nodiscard]] static Quaternion TurnTowards(const Quaternion& from, const Quaternion& to, float maxDegreesDelta);
  // Constant angular speed along the shorter arc; t is clamped to [0, 1].
  [[nodiscard]] static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);
  // As Slerp, but t outside [0, 1] keeps turning past a or b.
  [[nodiscard]] static Quaternion SlerpUnbounded(const Quaternion& a, const Quaternion& b, float t);
  // Normalised component blend along the shorter arc: cheaper than Slerp, not at constant speed.
  [[nodiscard]] static Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t);
  [[nodiscard]] static Quaternion LerpUnbounded(const Quaternion& a, const Quaternion& b, float t);

  // Applies b, then a.
  friend constexpr Quaternion operator*(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
  }
  // Rotates v; q must be of unit length.
  friend constexpr Vector3 operator*(const Quaternion& q, const Vector3& v) {
    // v + 2w (u × v) + 2 u × (u × v), with u the vector part: fewer products than q v q*.
    const Vector3 u{q.x, q.y, q.z};
    const Vector3 t = 2.0f * Vector3::Cross(u, v);
    return v + q.w * t + Vector3::Cross(u, t);
  }
  // The same rotation: the sign of a quaternion carries no meaning.
  friend constexpr Quaternion operator-(const Quaternion& q) { return {-q.x, -q.y, -q.z, -q.w}; }
  friend constexpr bool operator==(const Quaternion& a, const Quaternion& b) {
    const float dot = Dot(a, b);
    return dot > 1.0f - 1e-6f || dot < -(1.0f - 1e-6f);
  }
};

// Prints "(x, y, z, w)", for logs and test messages.
std::ostream& operator<<(std::ostream& out, const Quaternion& q);

}  // namespace engine
