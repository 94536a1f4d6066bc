#pragma once
// A 4x4 single-precision transform.
//
// Storage is column-major: m[col * 4 + row]. Columns 0, 1 and 2 are the images of the local X, Y and Z
// axes and column 3 is the translation, so the elements of a transform's position are m[12], m[13] and
// m[14]. Vectors are columns multiplied on the right: (a * b).ApplyToPoint(p) applies b first, and
// FromPose(t, r, s) == MoveBy(t) * Rotate(r) * Scale(s) scales, then rotates, then translates.
//
// View and clip space: objects, cameras included, look along their local +Z. View space is right-handed
// in the usual graphics sense: X right, Y up, and the camera looking down -Z, so WorldToView() flips Z
// after undoing the camera's placement. Perspective() and Ortho() then map the visible volume to the cube
// [-1, 1]³ after the perspective divide, with the near plane at z = -1, the far plane at z = +1 and y up.
//
// The default value is the identity. == compares exactly.

#include <iosfwd>
#include <stdexcept>

#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"

namespace engine {

struct Matrix4x4 {
  float m[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

  [[nodiscard]] static constexpr Matrix4x4 Identity() { return {}; }
  [[nodiscard]] static constexpr Matrix4x4 Zero() { return Matrix4x4{{}}; }
  [[nodiscard]] static constexpr Matrix4x4 MoveBy(const Vector3& v) {
    Matrix4x4 r;
    r.m[12] = v.x;
    r.m[13] = v.y;
    r.m[14] = v.z;
    return r;
  }
  [[nodiscard]] static constexpr Matrix4x4 Scale(const Vector3& v) {
    Matrix4x4 r;
    r.m[0] = v.x;
    r.m[5] = v.y;
    r.m[10] = v.z;
    return r;
  }
  // The rotation of q, normalised first.
  [[nodiscard]] static Matrix4x4 Rotate(const Quaternion& q);
  // Scales, then rotates, then translates.
  [[nodiscard]] static Matrix4x4 FromPose(const Vector3& position, const Quaternion& rotation, const Vector3& scale);
  // Maps the view-space box x in [left, right], y in [bottom, top], z in [-nearPlane, -farPlane] onto
  // [-1, 1]³. Throws ArgumentOutOfRangeError when the box is empty along an axis.
  [[nodiscard]] static Matrix4x4 Ortho(float left, float right, float bottom, float top, float nearPlane,
                                       float farPlane);
  // The view-space frustum with the given vertical field of view in degrees and width / height aspect,
  // looking down -Z, mapped onto [-1, 1]³ after the divide. Throws ArgumentOutOfRangeError unless
  // 0 < fov < 180, aspect > 0 and 0 < nearPlane < farPlane.
  [[nodiscard]] static Matrix4x4 Perspective(float fovDegrees, float aspect, float nearPlane, float farPlane);
  // Places an object at from with its +Z facing to and its +Y as close to up as possible: the
  // object-to-world transform, not a view matrix (see WorldToView). Facing is as Quaternion::FacingRotation.
  [[nodiscard]] static Matrix4x4 FaceTowards(const Vector3& from, const Vector3& to, const Vector3& up = Vector3::Up());
  // The view matrix of a camera at position with the given rotation: world space to the right-handed
  // view space described above, in which what the camera faces has negative z.
  [[nodiscard]] static Matrix4x4 WorldToView(const Vector3& cameraPosition, const Quaternion& cameraRotation);

  // Rows and columns 0 to 3; any other index throws std::out_of_range.
  constexpr float& operator()(int row, int col) {
    CheckIndex(row);
    CheckIndex(col);
    return m[col * 4 + row];
  }
  constexpr float operator()(int row, int col) const {
    CheckIndex(row);
    CheckIndex(col);
    return m[col * 4 + row];
  }
  [[nodiscard]] constexpr Vector4 GetColumn(int col) const {
    CheckIndex(col);
    return {m[col * 4], m[col * 4 + 1], m[col * 4 + 2], m[col * 4 + 3]};
  }
  [[nodiscard]] constexpr Vector4 GetRow(int row) const {
    CheckIndex(row);
    return {m[row], m[4 + row], m[8 + row], m[12 + row]};
  }
  constexpr void SetColumn(int col, const Vector4& v) {
    CheckIndex(col);
    m[col * 4] = v.x;
    m[col * 4 + 1] = v.y;
    m[col * 4 + 2] = v.z;
    m[col * 4 + 3] = v.w;
  }
  constexpr void SetRow(int row, const Vector4& v) {
    CheckIndex(row);
    m[row] = v.x;
    m[4 + row] = v.y;
    m[8 + row] = v.z;
    m[12 + row] = v.w;
  }

  [[nodiscard]] constexpr Vector3 GetPosition() const { return {m[12], m[13], m[14]}; }
  // The rotation of the upper 3x3 once the scale is taken out; the Z column is kept exactly and Y as
  // nearly as a rotation allows, so some rotation comes out even from a sheared or flattened matrix.
  [[nodiscard]] Quaternion Rotation() const;
  // The lengths of the X, Y and Z columns. When the matrix mirrors, x is negative, so that
  // FromPose(GetPosition(), Rotation(), WorldScale()) rebuilds any matrix made by FromPose.
  [[nodiscard]] Vector3 WorldScale() const;

  // Transforms a point, dividing by the resulting w as projections need; a point that lands on w = 0
  // (at infinity) is returned undivided.
  [[nodiscard]] Vector3 ApplyToPoint(const Vector3& p) const;
  // Transforms a point by the affine part alone: faster, and right for any transform built by TRS.
  [[nodiscard]] constexpr Vector3 ApplyAffineToPoint(const Vector3& p) const {
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
  }
  // Transforms a direction: the upper 3x3 alone, without translation.
  [[nodiscard]] constexpr Vector3 ApplyToDirection(const Vector3& v) const {
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
            m[2] * v.x + m[6] * v.y + m[10] * v.z};
  }

  [[nodiscard]] constexpr Matrix4x4 Transpose() const {
    Matrix4x4 r;
    for (int col = 0; col < 4; ++col) {
      for (int row = 0; row < 4; ++row) r.m[row * 4 + col] = m[col * 4 + row];
    }
    return r;
  }
  [[nodiscard]] float Determinant() const;
  // The general inverse. A singular matrix, or one so close to singular that its determinant is lost in
  // rounding next to the lengths of its columns, gives Zero().
  [[nodiscard]] Matrix4x4 Inverse() const;

  friend constexpr Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b) {
    Matrix4x4 r = Zero();
    for (int col = 0; col < 4; ++col) {
      for (int row = 0; row < 4; ++row) {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) sum += a.m[k * 4 + row] * b.m[col * 4 + k];
        r.m[col * 4 + row] = sum;
      }
    }
    return r;
  }
  friend constexpr Vector4 operator*(const Matrix4x4& a, const Vector4& v) {
    return {a.m[0] * v.x + a.m[4] * v.y + a.m[8] * v.z + a.m[12] * v.w,
            a.m[1] * v.x + a.m[5] * v.y + a.m[9] * v.z + a.m[13] * v.w,
            a.m[2] * v.x + a.m[6] * v.y + a.m[10] * v.z + a.m[14] * v.w,
            a.m[3] * v.x + a.m[7] * v.y + a.m[11] * v.z + a.m[15] * v.w};
  }
  friend constexpr bool operator==(const Matrix4x4& a, const Matrix4x4& b) = default;

 private:
  static constexpr void CheckIndex(int index) {
    if (index < 0 || index > 3) throw std::out_of_range("Matrix4x4 row and column indices must be 0 to 3");
  }
};

// Prints the four rows, "[a b c d; ...]", for logs and test messages.
std::ostream& operator<<(std::ostream& out, const Matrix4x4& matrix);

}  // namespace engine
