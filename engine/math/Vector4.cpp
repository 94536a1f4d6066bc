#include "engine/math/Vector4.h"

#include <ostream>

namespace engine {

Vector4 Vector4::StepTowards(const Vector4& current, const Vector4& target, float maxDistanceDelta) {
  const Vector4 delta = target - current;
  const float distance = delta.Length();
  if (distance <= maxDistanceDelta || distance == 0.0f) return target;
  return current + delta * (maxDistanceDelta / distance);
}

Vector4 Vector4::ClampLength(const Vector4& v, float maxLength) {
  if (!(maxLength > 0.0f)) return Zero();
  const float sqrLength = v.LengthSquared();
  if (sqrLength <= maxLength * maxLength) return v;
  return v * (maxLength / math::Sqrt(sqrLength));
}

Vector4 Vector4::Project(const Vector4& v, const Vector4& onNormal) {
  if (onNormal.Length() <= math::EPSILON_NORMALIZE) return Zero();
  return onNormal * (Dot(v, onNormal) / onNormal.LengthSquared());
}

Vector4 Vector4::ProjectOntoPlane(const Vector4& v, const Vector4& planeNormal) { return v - Project(v, planeNormal); }

Vector4 Vector4::Reflect(const Vector4& inDirection, const Vector4& normal) {
  return inDirection - 2.0f * Project(inDirection, normal);
}

float Vector4::Angle(const Vector4& from, const Vector4& to) {
  // For unit a and b, |a - b| and |a + b| are twice the sine and cosine of half the angle. Unlike an
  // arccosine of the dot product, this keeps its digits near 0 and 180 degrees, in any dimension.
  const Vector4 a = from.Normalized();
  const Vector4 b = to.Normalized();
  if (a.LengthSquared() == 0.0f || b.LengthSquared() == 0.0f) return 0.0f;
  return 2.0f * math::Atan2((a - b).Length(), (a + b).Length()) * math::RAD2DEG;
}

std::ostream& operator<<(std::ostream& out, const Vector4& v) {
  return out << '(' << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ')';
}

}  // namespace engine
