#include "engine/math/Quaternion.h"

#include <ostream>

namespace engine {

namespace {

constexpr Quaternion Scaled(const Quaternion& q, float s) { return {q.x * s, q.y * s, q.z * s, q.w * s}; }

float VectorLength(const Quaternion& q) { return math::Sqrt(q.x * q.x + q.y * q.y + q.z * q.z); }

// The rotation whose columns are the orthonormal, right-handed axes x, y and z. Takes the square root of
// the largest of the four candidates, so the division below never goes through a tiny number.
Quaternion FromBasis(const Vector3& x, const Vector3& y, const Vector3& z) {
  const float trace = x.x + y.y + z.z;
  if (trace > 0.0f) {
    const float s = math::Sqrt(trace + 1.0f) * 2.0f;  // 4w
    return Quaternion{(y.z - z.y) / s, (z.x - x.z) / s, (x.y - y.x) / s, 0.25f * s}.Normalized();
  }
  if (x.x >= y.y && x.x >= z.z) {
    const float s = math::Sqrt(1.0f + x.x - y.y - z.z) * 2.0f;  // 4x
    return Quaternion{0.25f * s, (y.x + x.y) / s, (z.x + x.z) / s, (y.z - z.y) / s}.Normalized();
  }
  if (y.y >= z.z) {
    const float s = math::Sqrt(1.0f + y.y - x.x - z.z) * 2.0f;  // 4y
    return Quaternion{(y.x + x.y) / s, 0.25f * s, (z.y + y.z) / s, (z.x - x.z) / s}.Normalized();
  }
  const float s = math::Sqrt(1.0f + z.z - x.x - y.y) * 2.0f;  // 4z
  return Quaternion{(z.x + x.z) / s, (z.y + y.z) / s, 0.25f * s, (x.y - y.x) / s}.Normalized();
}

// The smallest turn between unit vectors that are not close to opposite. (from × to, 1 + from · to) is
// that turn at twice its length; 1 + cos is taken as |from + to|² / 2, which keeps its digits when the
// vectors are nearly opposite and the dot product would cancel to noise.
Quaternion ShortestArc(const Vector3& from, const Vector3& to) {
  const Vector3 axis = Vector3::Cross(from, to);
  const float w = 0.5f * (from + to).LengthSquared();
  return Quaternion{axis.x, axis.y, axis.z, w}.Normalized();
}

}  // namespace

Quaternion Quaternion::Normalized() const {
  const float length = math::Sqrt(Dot(*this, *this));
  if (length <= math::EPSILON_NORMALIZE) return Identity();
  return Scaled(*this, 1.0f / length);
}

Quaternion Quaternion::Inverse(const Quaternion& q) {
  const float sqrLength = Dot(q, q);
  if (math::Sqrt(sqrLength) <= math::EPSILON_NORMALIZE) return Identity();
  return Scaled(Conjugate(q), 1.0f / sqrLength);
}

float Quaternion::Angle(const Quaternion& a, const Quaternion& b) {
  // The half angle of the turn between them, from its sine and cosine: exact for small angles, where an
  // arccosine of the dot product is not, and blind to the length of either quaternion.
  const Quaternion r = Conjugate(a) * b;
  return 2.0f * math::Atan2(VectorLength(r), math::Abs(r.w)) * math::RAD2DEG;
}

Quaternion Quaternion::FromAxisAngle(float degrees, const Vector3& axis) {
  const Vector3 unit = axis.Normalized();
  if (unit.LengthSquared() == 0.0f) return Identity();
  const float half = degrees * math::DEG2RAD * 0.5f;
  const float s = math::Sin(half);
  return {unit.x * s, unit.y * s, unit.z * s, math::Cos(half)};
}

Quaternion Quaternion::FromEulerDegrees(float x, float y, float z) {
  const float hx = x * math::DEG2RAD * 0.5f;
  const float hy = y * math::DEG2RAD * 0.5f;
  const float hz = z * math::DEG2RAD * 0.5f;
  const Quaternion aboutX{math::Sin(hx), 0.0f, 0.0f, math::Cos(hx)};
  const Quaternion aboutY{0.0f, math::Sin(hy), 0.0f, math::Cos(hy)};
  const Quaternion aboutZ{0.0f, 0.0f, math::Sin(hz), math::Cos(hz)};
  return aboutY * aboutX * aboutZ;
}

Vector3 Quaternion::ToEulerDegrees() const {
  // Writing q = Y(b) X(a) Z(c) out in half angles gives
  //   w + x = (cos a/2 + sin a/2) cos(b/2 - c/2),  y - z = (cos a/2 + sin a/2) sin(b/2 - c/2),
  //   w - x = (cos a/2 - sin a/2) cos(b/2 + c/2),  y + z = (cos a/2 - sin a/2) sin(b/2 + c/2).
  // So b - c and b + c each come from one atan2, and a from the two scale factors. Near a = ±90 one pair
  // shrinks to rounding noise, but its angle then scarcely affects the rotation, so the angles still
  // rebuild the quaternion to float precision instead of failing near the pole.
  const Quaternion q = Normalized();
  const float plusSqr = (q.w + q.x) * (q.w + q.x) + (q.y - q.z) * (q.y - q.z);   // 1 + sin a
  const float minusSqr = (q.w - q.x) * (q.w - q.x) + (q.y + q.z) * (q.y + q.z);  // 1 - sin a
  const float a = 2.0f * math::Atan2(math::Sqrt(plusSqr), math::Sqrt(minusSqr)) - 0.5f * math::PI;
  const float halfDifference = math::Atan2(q.y - q.z, q.w + q.x);
  const float halfSum = math::Atan2(q.y + q.z, q.w - q.x);
  // At the poles only b - c (a = 90) or b + c (a = -90) is defined; give it all to b.
  constexpr float kPole = 1e-10f;
  float b;
  float c;
  if (minusSqr < kPole) {
    b = 2.0f * halfDifference;
    c = 0.0f;
  } else if (plusSqr < kPole) {
    b = 2.0f * halfSum;
    c = 0.0f;
  } else {
    b = halfSum + halfDifference;
    c = halfSum - halfDifference;
  }
  return {math::WrapInto(a * math::RAD2DEG, 360.0f), math::WrapInto(b * math::RAD2DEG, 360.0f),
          math::WrapInto(c * math::RAD2DEG, 360.0f)};
}

Quaternion Quaternion::RotationBetween(const Vector3& from, const Vector3& to) {
  const Vector3 f = from.Normalized();
  const Vector3 t = to.Normalized();
  if (f.LengthSquared() == 0.0f || t.LengthSquared() == 0.0f) return Identity();
  // Within about 0.03 degrees of opposite the cross product is mostly rounding noise and so would be the
  // axis. Turn half way round a clean axis perpendicular to from instead, then take the small remaining
  // turn from -from, which is nearly parallel to to.
  if ((f + t).LengthSquared() < 2e-7f) {
    Vector3 axis = Vector3::Cross(f, Vector3::Right());
    if (axis.LengthSquared() < 0.1f) axis = Vector3::Cross(f, Vector3::Up());
    axis = axis.Normalized();
    const Quaternion halfTurn{axis.x, axis.y, axis.z, 0.0f};
    return (ShortestArc(-f, t) * halfTurn).Normalized();
  }
  return ShortestArc(f, t);
}

Quaternion Quaternion::FacingRotation(const Vector3& forward, const Vector3& up) {
  const Vector3 z = forward.Normalized();
  if (z.LengthSquared() == 0.0f) return Identity();
  // X = Y × Z: the right axis is perpendicular to both up and forward.
  const Vector3 x = Vector3::Cross(up.Normalized(), z).Normalized();
  if (x.LengthSquared() == 0.0f) return RotationBetween(Vector3::Forward(), z);
  const Vector3 y = Vector3::Cross(z, x);
  return FromBasis(x, y, z);
}

Quaternion Quaternion::TurnTowards(const Quaternion& from, const Quaternion& to, float maxDegreesDelta) {
  const float angle = Angle(from, to);
  if (angle == 0.0f) return to.Normalized();
  return SlerpUnbounded(from, to, math::Min(1.0f, maxDegreesDelta / angle));
}

Quaternion Quaternion::Slerp(const Quaternion& a, const Quaternion& b, float t) {
  return SlerpUnbounded(a, b, math::ClampUnit(t));
}

Quaternion Quaternion::SlerpUnbounded(const Quaternion& a, const Quaternion& b, float t) {
  // a * r^t, with r the turn from a to b on the shorter arc. Taking r's half angle from atan2 keeps small
  // turns accurate without the usual switch to a linear blend.
  const Quaternion target = Dot(a, b) < 0.0f ? -b : b;
  const Quaternion r = Conjugate(a) * target;
  const float s = VectorLength(r);
  if (!(s > 0.0f)) return a.Normalized();
  const float half = math::Atan2(s, r.w) * t;
  const float k = math::Sin(half) / s;
  return (a * Quaternion{r.x * k, r.y * k, r.z * k, math::Cos(half)}).Normalized();
}

Quaternion Quaternion::Lerp(const Quaternion& a, const Quaternion& b, float t) {
  return LerpUnbounded(a, b, math::ClampUnit(t));
}

Quaternion Quaternion::LerpUnbounded(const Quaternion& a, const Quaternion& b, float t) {
  const Quaternion target = Dot(a, b) < 0.0f ? -b : b;
  return Quaternion{a.x + (target.x - a.x) * t, a.y + (target.y - a.y) * t, a.z + (target.z - a.z) * t,
                    a.w + (target.w - a.w) * t}
      .Normalized();
}

std::ostream& operator<<(std::ostream& out, const Quaternion& q) {
  return out << '(' << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ')';
}

}  // namespace engine
