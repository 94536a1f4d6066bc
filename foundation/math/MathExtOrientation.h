#pragma once
// Orientation helpers of MathExt: rotations and transform matrices that point a chosen local axis
// along a direction, conversions between rotations and matrices, axis and position readers, and a
// rotation step of bounded angle.
//
// Matrices are read by columns: columns 0, 1 and 2 are the local X, Y and Z axes (carrying the scale)
// and column 3 the position. Bases are right-handed, X × Y = Z. Directions need not be unit length.
// The in-place forms take the target by pointer; the value forms return a changed copy.

#include "engine/math/Matrix4x4.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"

namespace MathExt {

// Two-axis look-at: the first named axis points along `dir`, the second towards `up` (made
// perpendicular to dir), the third completes the basis. The in-place forms return false and leave the
// target unchanged when dir or up is zero or the two are parallel; the value forms then return the
// source as it was. The matrix forms replace the whole matrix (scale and projective row included) by
// the unit axes and `pos`; the form without `pos` keeps the source's position.
#define VEMLO_DECLARE_TWO_AXIS_LOOK_AT(Name)                                                                         \
  bool Name(engine::Matrix4x4* mat, const engine::Vector3& dir, const engine::Vector3& up, const engine::Vector3& pos); \
  [[nodiscard]] engine::Matrix4x4 Name(const engine::Matrix4x4& src, const engine::Vector3& dir,                     \
                                       const engine::Vector3& up, const engine::Vector3& pos);                       \
  [[nodiscard]] engine::Matrix4x4 Name(const engine::Matrix4x4& src, const engine::Vector3& dir,                     \
                                       const engine::Vector3& up);                                                   \
  bool Name(engine::Quaternion* q, const engine::Vector3& dir, const engine::Vector3& up);                           \
  [[nodiscard]] engine::Quaternion Name(const engine::Quaternion& src, const engine::Vector3& dir,                   \
                                        const engine::Vector3& up);
VEMLO_DECLARE_TWO_AXIS_LOOK_AT(LookAtXY)
VEMLO_DECLARE_TWO_AXIS_LOOK_AT(LookAtXZ)
VEMLO_DECLARE_TWO_AXIS_LOOK_AT(LookAtYX)
VEMLO_DECLARE_TWO_AXIS_LOOK_AT(LookAtYZ)
VEMLO_DECLARE_TWO_AXIS_LOOK_AT(LookAtZX)
VEMLO_DECLARE_TWO_AXIS_LOOK_AT(LookAtZY)
#undef VEMLO_DECLARE_TWO_AXIS_LOOK_AT

// One-axis turn: the shortest turn, applied on the world side, that carries the named axis onto
// `dir`. The matrix forms keep position and scale (shear and projective parts are lost); the form with
// `pos` then sets the position. The quaternion forms do not renormalise.
#define VEMLO_DECLARE_ONE_AXIS_TURN(Name)                                                                      \
  void Name(engine::Matrix4x4* mat, const engine::Vector3& dir);                                               \
  [[nodiscard]] engine::Matrix4x4 Name(const engine::Matrix4x4& src, const engine::Vector3& dir,               \
                                       const engine::Vector3& pos);                                            \
  [[nodiscard]] engine::Matrix4x4 Name(const engine::Matrix4x4& src, const engine::Vector3& dir);              \
  void Name(engine::Quaternion* quat, const engine::Vector3& dir);                                             \
  [[nodiscard]] engine::Quaternion Name(const engine::Quaternion& src, const engine::Vector3& dir);
VEMLO_DECLARE_ONE_AXIS_TURN(LookAtX)
VEMLO_DECLARE_ONE_AXIS_TURN(LookAtY)
VEMLO_DECLARE_ONE_AXIS_TURN(LookAtZ)
#undef VEMLO_DECLARE_ONE_AXIS_TURN

// The look rotation with forward = column 2 and up = column 1.
[[nodiscard]] engine::Quaternion ToQuaternion(const engine::Matrix4x4& matrix);
// The rotation of quat (normalised) at the origin with unit scale.
[[nodiscard]] engine::Matrix4x4 ToMatrix(const engine::Quaternion& quat);

// quat applied to +X, +Y, +Z.
[[nodiscard]] engine::Vector3 GetAxisX(const engine::Quaternion& quat);
[[nodiscard]] engine::Vector3 GetAxisY(const engine::Quaternion& quat);
[[nodiscard]] engine::Vector3 GetAxisZ(const engine::Quaternion& quat);
// Columns 0, 1, 2 as they stand (not normalised).
[[nodiscard]] engine::Vector3 GetAxisX(const engine::Matrix4x4& matrix);
[[nodiscard]] engine::Vector3 GetAxisY(const engine::Matrix4x4& matrix);
[[nodiscard]] engine::Vector3 GetAxisZ(const engine::Matrix4x4& matrix);
[[nodiscard]] engine::Vector3 GetPosition(const engine::Matrix4x4& matrix);

// `from` turned towards `to` by at most LerpSpeed degrees; `to` itself once it is within reach.
[[nodiscard]] engine::Quaternion LerpConstant(const engine::Quaternion& from, const engine::Quaternion& to, float LerpSpeed);

}  // namespace MathExt
