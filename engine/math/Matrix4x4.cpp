/*
 * Builds placement, view and projection matrices, takes placements apart again, and inverts
 * general 4x4 matrices. The builders start from the identity or zero and write only the elements
 * that differ, by their column-major index. Placements all go through Rotate, whose columns
 * FromPose scales and WorldToView transposes. Determinant and Inverse share one set of 2x2 minors,
 * so the order and signs of those must stay in step with both.
 */
#include "engine/math/Matrix4x4.h"

#include <ostream>

#include "engine/Errors.h"

namespace engine {

namespace {

// Takes row before column, as the cofactor formulas are written, and does no range check, unlike
// operator().
constexpr float At(const Matrix4x4& a, int row, int col) { return a.m[col * 4 + row]; }

}  // namespace

// The products below give a pure rotation only for a unit quaternion, hence the normalising. A
// quarter turn about Y has y = w = 0.7071, so yy and wy are 0.5, m[0] is 0 and m[2] is -1: local X
// lands on -Z. The last row and column keep their identity values.
Matrix4x4 Matrix4x4::Rotate(const Quaternion& rotation) {
  const Quaternion q = rotation.Normalized();
  const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  Matrix4x4 r;
  r.m[0] = 1.0f - 2.0f * (yy + zz);
  r.m[1] = 2.0f * (xy + wz);
  r.m[2] = 2.0f * (xz - wy);
  r.m[4] = 2.0f * (xy - wz);
  r.m[5] = 1.0f - 2.0f * (xx + zz);
  r.m[6] = 2.0f * (yz + wx);
  r.m[8] = 2.0f * (xz + wy);
  r.m[9] = 2.0f * (yz - wx);
  r.m[10] = 1.0f - 2.0f * (xx + yy);
  return r;
}

Matrix4x4 Matrix4x4::FromPose(const Vector3& position, const Quaternion& rotation, const Vector3& scale) {
  Matrix4x4 r = Rotate(rotation);
  // Scaling whole columns equals Rotate(r) * Scale(s) without the full product. The translation is
  // written afterwards and stays unscaled.
  for (int row = 0; row < 3; ++row) {
    r.m[row] *= scale.x;
    r.m[4 + row] *= scale.y;
    r.m[8 + row] *= scale.z;
  }
  r.m[12] = position.x;
  r.m[13] = position.y;
  r.m[14] = position.z;
  return r;
}

Matrix4x4 Matrix4x4::Ortho(float left, float right, float bottom, float top, float nearPlane, float farPlane) {
  // Only equal bounds are refused, since they would divide by zero; swapped bounds such as left >
  // right are accepted and mirror that axis.
  if (!(left != right) || !(bottom != top) || !(nearPlane != farPlane)) {
    throw ArgumentOutOfRangeError("Ortho needs left != right, bottom != top and near != far");
  }
  Matrix4x4 r;
  r.m[0] = 2.0f / (right - left);
  r.m[5] = 2.0f / (top - bottom);
  // With near 1 and far 3, m[10] is -1 and m[14] is -2, so view z = -1 maps to -1 and z = -3 maps
  // to 1.
  r.m[10] = -2.0f / (farPlane - nearPlane);
  r.m[12] = -(right + left) / (right - left);
  r.m[13] = -(top + bottom) / (top - bottom);
  r.m[14] = -(farPlane + nearPlane) / (farPlane - nearPlane);
  return r;
}

Matrix4x4 Matrix4x4::Perspective(float fovDegrees, float aspect, float nearPlane, float farPlane) {
  // Each comparison is written as a negated requirement so that NaN fails it and throws too.
  if (!(fovDegrees > 0.0f && fovDegrees < 180.0f) || !(aspect > 0.0f) || !(nearPlane > 0.0f) ||
      !(farPlane > nearPlane)) {
    throw ArgumentOutOfRangeError("Perspective needs 0 < fov < 180, aspect > 0 and 0 < near < far");
  }
  const float focal = 1.0f / math::Tan(fovDegrees * math::DEG2RAD * 0.5f);
  // Starting from zero rather than the identity matters: m[15] must be 0 for w to depend on depth
  // alone.
  Matrix4x4 r = Zero();
  r.m[0] = focal / aspect;
  r.m[5] = focal;
  r.m[10] = (farPlane + nearPlane) / (nearPlane - farPlane);
  // Makes w equal to -z, the distance in front of the camera. With near 1 and far 3, m[10] is -2
  // and m[14] is -3: z = -1 gives -1 / 1 = -1, and z = -3 gives 3 / 3 = 1.
  r.m[11] = -1.0f;
  r.m[14] = 2.0f * farPlane * nearPlane / (nearPlane - farPlane);
  return r;
}

Matrix4x4 Matrix4x4::FaceTowards(const Vector3& from, const Vector3& to, const Vector3& up) {
  return FromPose(from, Quaternion::FacingRotation(to - from, up), Vector3::One());
}

Matrix4x4 Matrix4x4::WorldToView(const Vector3& cameraPosition, const Quaternion& cameraRotation) {
  // The inverse of a rigid placement is its transposed rotation after the negated translation; the
  // third row is negated on top, so that what the camera faces ends up at negative z.
  const Matrix4x4 placement = Rotate(cameraRotation);
  Matrix4x4 r;
  // Each placement column becomes a row of the result. For an unrotated camera at (0, 0, -5),
  // m[10] is -1 and m[14] is -5, so the world origin lands at z = -5, five units in front.
  for (int axis = 0; axis < 3; ++axis) {
    const float sign = axis == 2 ? -1.0f : 1.0f;
    const Vector3 column = ToVector3(placement.GetColumn(axis));
    r.m[axis] = sign * column.x;
    r.m[4 + axis] = sign * column.y;
    r.m[8 + axis] = sign * column.z;
    r.m[12 + axis] = -sign * Vector3::Dot(column, cameraPosition);
  }
  return r;
}

// The X column is used only to rebuild a collapsed Y or Z. A mirrored X therefore doesn't affect
// the result, which agrees with WorldScale reporting the mirror on x.
Quaternion Matrix4x4::Rotation() const {
  const Vector3 x = ToVector3(GetColumn(0)).Normalized();
  Vector3 y = ToVector3(GetColumn(1)).Normalized();
  Vector3 z = ToVector3(GetColumn(2)).Normalized();
  // A flattened axis still leaves the rotation defined by the other two.
  if (z.LengthSquared() == 0.0f) z = Vector3::Cross(x, y).Normalized();
  // Runs after Z has been settled, because it needs that axis. The operand order of both cross
  // products keeps the axes in the X, Y, Z cyclic order; swapping one would flip the rebuilt axis.
  if (y.LengthSquared() == 0.0f) y = Vector3::Cross(z, x).Normalized();
  return Quaternion::FacingRotation(z, y);
}

Vector3 Matrix4x4::WorldScale() const {
  const Vector3 x = ToVector3(GetColumn(0));
  const Vector3 y = ToVector3(GetColumn(1));
  const Vector3 z = ToVector3(GetColumn(2));
  // The triple product is the determinant of the upper 3x3, negative exactly when the axes are
  // mirrored. A scale of (2, -3, 4) comes back as (-2, 3, 4), and Rotation() makes up the
  // difference with a half turn.
  const float mirror = Vector3::Dot(x, Vector3::Cross(y, z)) < 0.0f ? -1.0f : 1.0f;
  return {mirror * x.Length(), y.Length(), z.Length()};
}

Vector3 Matrix4x4::ApplyToPoint(const Vector3& p) const {
  const Vector4 r = *this * ToVector4(p, 1.0f);
  // An affine matrix leaves w at 1, so the division below changes nothing for it.
  if (r.w == 0.0f) return ToVector3(r);
  return ToVector3(r) / r.w;
}

namespace {

// The 2x2 minors of the top two rows (s) and of the bottom two rows (c); every cofactor of a 4x4 is a
// sum of three products of one element with one of these, and the determinant of six products of pairs.
struct Minors {
  // Both sets number the column pairs alike: 01, 02, 03, 12, 13, 23.
  float s0, s1, s2, s3, s4, s5;
  float c0, c1, c2, c3, c4, c5;

  explicit Minors(const Matrix4x4& a)
      : s0(At(a, 0, 0) * At(a, 1, 1) - At(a, 1, 0) * At(a, 0, 1)),
        s1(At(a, 0, 0) * At(a, 1, 2) - At(a, 1, 0) * At(a, 0, 2)),
        s2(At(a, 0, 0) * At(a, 1, 3) - At(a, 1, 0) * At(a, 0, 3)),
        s3(At(a, 0, 1) * At(a, 1, 2) - At(a, 1, 1) * At(a, 0, 2)),
        s4(At(a, 0, 1) * At(a, 1, 3) - At(a, 1, 1) * At(a, 0, 3)),
        s5(At(a, 0, 2) * At(a, 1, 3) - At(a, 1, 2) * At(a, 0, 3)),
        c0(At(a, 2, 0) * At(a, 3, 1) - At(a, 3, 0) * At(a, 2, 1)),
        c1(At(a, 2, 0) * At(a, 3, 2) - At(a, 3, 0) * At(a, 2, 2)),
        c2(At(a, 2, 0) * At(a, 3, 3) - At(a, 3, 0) * At(a, 2, 3)),
        c3(At(a, 2, 1) * At(a, 3, 2) - At(a, 3, 1) * At(a, 2, 2)),
        c4(At(a, 2, 1) * At(a, 3, 3) - At(a, 3, 1) * At(a, 2, 3)),
        c5(At(a, 2, 2) * At(a, 3, 3) - At(a, 3, 2) * At(a, 2, 3)) {}

  // Pairs each top minor with the bottom minor of the two remaining columns. For a diagonal of 1,
  // 2, 3, 4 only s0 = 2 and c5 = 12 are nonzero, giving 24.
  [[nodiscard]] float Determinant() const {
    return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  }
};

}  // namespace

float Matrix4x4::Determinant() const { return Minors(*this).Determinant(); }

Matrix4x4 Matrix4x4::Inverse() const {
  const Minors k(*this);
  const float det = k.Determinant();
  // Singularity relative to scale: |det| never exceeds the product of the column lengths, and divided
  // by it is 1 for any rotation-and-scale, whatever the scale. Dividing in turn avoids overflow.
  const float l0 = GetColumn(0).Length();
  const float l1 = GetColumn(1).Length();
  const float l2 = GetColumn(2).Length();
  const float l3 = GetColumn(3).Length();
  // Handled before the divisions below, which would otherwise compute 0 / 0.
  if (l0 == 0.0f || l1 == 0.0f || l2 == 0.0f || l3 == 0.0f) return Zero();
  // The negated comparison also sends a NaN ratio to Zero(). A uniform scale of 0.001 has a
  // determinant of about 1e-9 but a ratio of about 1, so it is still inverted.
  if (!(math::Abs(det / l0 / l1 / l2 / l3) > 1e-6f)) return Zero();

  const float inv = 1.0f / det;
  const Matrix4x4& a = *this;
  Matrix4x4 r;
  // Each value is the signed cofactor of the transposed place, (col, row), times 1 / det. Result
  // columns 0 and 1 combine elements of the top rows with the bottom minors c; columns 2 and 3
  // combine the bottom rows with the top minors s.
  auto set = [&r](int row, int col, float value) { r.m[col * 4 + row] = value; };
  set(0, 0, (At(a, 1, 1) * k.c5 - At(a, 1, 2) * k.c4 + At(a, 1, 3) * k.c3) * inv);
  set(0, 1, (-At(a, 0, 1) * k.c5 + At(a, 0, 2) * k.c4 - At(a, 0, 3) * k.c3) * inv);
  set(0, 2, (At(a, 3, 1) * k.s5 - At(a, 3, 2) * k.s4 + At(a, 3, 3) * k.s3) * inv);
  set(0, 3, (-At(a, 2, 1) * k.s5 + At(a, 2, 2) * k.s4 - At(a, 2, 3) * k.s3) * inv);

  set(1, 0, (-At(a, 1, 0) * k.c5 + At(a, 1, 2) * k.c2 - At(a, 1, 3) * k.c1) * inv);
  set(1, 1, (At(a, 0, 0) * k.c5 - At(a, 0, 2) * k.c2 + At(a, 0, 3) * k.c1) * inv);
  set(1, 2, (-At(a, 3, 0) * k.s5 + At(a, 3, 2) * k.s2 - At(a, 3, 3) * k.s1) * inv);
  set(1, 3, (At(a, 2, 0) * k.s5 - At(a, 2, 2) * k.s2 + At(a, 2, 3) * k.s1) * inv);

  set(2, 0, (At(a, 1, 0) * k.c4 - At(a, 1, 1) * k.c2 + At(a, 1, 3) * k.c0) * inv);
  set(2, 1, (-At(a, 0, 0) * k.c4 + At(a, 0, 1) * k.c2 - At(a, 0, 3) * k.c0) * inv);
  set(2, 2, (At(a, 3, 0) * k.s4 - At(a, 3, 1) * k.s2 + At(a, 3, 3) * k.s0) * inv);
  set(2, 3, (-At(a, 2, 0) * k.s4 + At(a, 2, 1) * k.s2 - At(a, 2, 3) * k.s0) * inv);

  set(3, 0, (-At(a, 1, 0) * k.c3 + At(a, 1, 1) * k.c1 - At(a, 1, 2) * k.c0) * inv);
  set(3, 1, (At(a, 0, 0) * k.c3 - At(a, 0, 1) * k.c1 + At(a, 0, 2) * k.c0) * inv);
  set(3, 2, (-At(a, 3, 0) * k.s3 + At(a, 3, 1) * k.s1 - At(a, 3, 2) * k.s0) * inv);
  set(3, 3, (At(a, 2, 0) * k.s3 - At(a, 2, 1) * k.s1 + At(a, 2, 2) * k.s0) * inv);
  return r;
}

// Walks row by row despite the column-major storage, so the identity prints as "[1 0 0 0; 0 1 0 0;
// 0 0 1 0; 0 0 0 1]".
std::ostream& operator<<(std::ostream& out, const Matrix4x4& matrix) {
  out << '[';
  for (int row = 0; row < 4; ++row) {
    if (row > 0) out << "; ";
    for (int col = 0; col < 4; ++col) out << (col > 0 ? " " : "") << At(matrix, row, col);
  }
  return out << ']';
}

}  // namespace engine
