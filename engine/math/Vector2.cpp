#include "engine/math/Vector2.h"

#include <ostream>

namespace engine {

Vector2 Vector2::StepTowards(const Vector2& current, const Vector2& target, float maxDistanceDelta) {
  const Vector2 delta = target - current;
  const float distance = delta.Length();
  if (distance <= maxDistanceDelta || distance == 0.0f) return target;
  return current + delta * (maxDistanceDelta / distance);
}

Vector2 Vector2::ClampLength(const Vector2& v, float maxLength) {
  if (!(maxLength > 0.0f)) return Zero();
  const float sqrLength = v.LengthSquared();
  if (sqrLength <= maxLength * maxLength) return v;
  return v * (maxLength / math::Sqrt(sqrLength));
}

Vector2 Vector2::Project(const Vector2& v, const Vector2& onNormal) {
  if (onNormal.Length() <= math::EPSILON_NORMALIZE) return Zero();
  return onNormal * (Dot(v, onNormal) / onNormal.LengthSquared());
}

Vector2 Vector2::Reflect(const Vector2& inDirection, const Vector2& normal) {
  return inDirection - 2.0f * Project(inDirection, normal);
}

float Vector2::Angle(const Vector2& from, const Vector2& to) {
  return math::Abs(SignedAngleBetween(from, to));
}

float Vector2::SignedAngleBetween(const Vector2& from, const Vector2& to) {
  // Normalising first keeps the products in range; atan2 of cross and dot stays exact near 0 and 180
  // degrees, where an arccosine of the dot product loses most of its digits.
  const Vector2 a = from.Normalized();
  const Vector2 b = to.Normalized();
  if (a.LengthSquared() == 0.0f || b.LengthSquared() == 0.0f) return 0.0f;
  float cross = a.x * b.y - a.y * b.x;
  // A negative zero would turn an exact half turn into -180.
  if (cross == 0.0f) cross = 0.0f;
  return math::Atan2(cross, Dot(a, b)) * math::RAD2DEG;
}

std::ostream& operator<<(std::ostream& out, const Vector2& v) {
  return out << '(' << v.x << ", " << v.y << ')';
}

}  // namespace engine
