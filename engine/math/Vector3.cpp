/*
 * Vector3 operations that need lengths, divisions or arctangents. Reflect and ProjectOntoPlane
 * subtract a multiple of what Project returns, so a normal too short to project onto leaves their
 * input unchanged. SignedAngleBetween takes its magnitude from Angle and adds only a sign.
 */
#include "engine/math/Vector3.h"

#include <ostream>

namespace engine {

Vector3 Vector3::StepTowards(const Vector3& current, const Vector3& target, float maxDistanceDelta) {
  const Vector3 delta = target - current;
  const float distance = delta.Length();
  // The zero test catches equal points when maxDistanceDelta is negative, which would otherwise
  // divide by zero.
  if (distance <= maxDistanceDelta || distance == 0.0f) return target;
  return current + delta * (maxDistanceDelta / distance);
}

Vector3 Vector3::ClampLength(const Vector3& v, float maxLength) {
  // Negated so that a NaN limit also gives zero.
  if (!(maxLength > 0.0f)) return Zero();
  const float sqrLength = v.LengthSquared();
  if (sqrLength <= maxLength * maxLength) return v;
  return v * (maxLength / math::Sqrt(sqrLength));
}

Vector3 Vector3::Project(const Vector3& v, const Vector3& onNormal) {
  if (onNormal.Length() <= math::EPSILON_NORMALIZE) return Zero();
  // Projecting (3, 4, 0) onto (2, 0, 0) scales onNormal by 6 / 4, giving (3, 0, 0).
  return onNormal * (Dot(v, onNormal) / onNormal.LengthSquared());
}

Vector3 Vector3::ProjectOntoPlane(const Vector3& v, const Vector3& planeNormal) { return v - Project(v, planeNormal); }

Vector3 Vector3::Reflect(const Vector3& inDirection, const Vector3& normal) {
  return inDirection - 2.0f * Project(inDirection, normal);
}

float Vector3::Angle(const Vector3& from, const Vector3& to) {
  // Normalising first keeps the products in range; atan2 of |cross| and dot stays exact near 0 and 180
  // degrees, where an arccosine of the dot product loses most of its digits.
  const Vector3 a = from.Normalized();
  const Vector3 b = to.Normalized();
  if (a.LengthSquared() == 0.0f || b.LengthSquared() == 0.0f) return 0.0f;
  return math::Atan2(Cross(a, b).Length(), Dot(a, b)) * math::RAD2DEG;
}

float Vector3::SignedAngleBetween(const Vector3& from, const Vector3& to, const Vector3& axis) {
  const float angle = Angle(from, to);
  // The length of axis does not matter, and a zero product keeps the angle positive.
  return Dot(axis, Cross(from, to)) < 0.0f ? -angle : angle;
}

std::ostream& operator<<(std::ostream& out, const Vector3& v) {
  return out << '(' << v.x << ", " << v.y << ", " << v.z << ')';
}

}  // namespace engine
