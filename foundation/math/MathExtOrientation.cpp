/*
 * Builds and turns orientations held as matrices or quaternions. The two-axis functions generated
 * by the first macro all go through LookAtPair, where an AxisPair constant tells BuildBasis how to
 * form three perpendicular unit axes, which are then written as matrix columns or converted to a
 * quaternion. The one-axis functions go through TurnAxis, which instead rotates the orientation
 * already in the target, so the result depends on what was there before. In both families the
 * value forms copy the source and run the in-place path on the copy. The remaining functions
 * convert between the two representations, read axes and positions, and step one rotation towards
 * another.
 */
#include "foundation/math/MathExtOrientation.h"

#include "engine/math/Vector4.h"
#include "foundation/math/MathExt.h"

namespace MathExt {

using engine::Matrix4x4;
using engine::Quaternion;
using engine::Vector3;
using engine::Vector4;

namespace {

// How one pair builds its basis from D = dir and U = up: the first cross product is D × U or U × D,
// the second crosses it with D from the other side, and each axis is D, the first or the second.
enum class Source { Dir, First, Second };
// A recipe for one ordered pair of axes. Since dir, first and second are mutually perpendicular
// whatever the recipe, only the cross product order and the slots decide handedness, so the flag
// and the three sources must be changed together.
struct AxisPair {
  bool dirCrossUp;  // first = D × U, second = first × D; otherwise first = U × D, second = D × first
  Source x, y, z;
};

// In each constant the first letter's axis is Dir, the second letter's is Second (up made
// perpendicular to dir) and the unnamed one is First. The flag is true for the cyclic pairs XY, YZ
// and ZX and false for the reversed ones, which keeps X × Y = Z. For kZY with D = (0,0,1) and U =
// (0,1,0): first = U × D = (1,0,0) becomes x, and second = D × first = (0,1,0) becomes y.
constexpr AxisPair kXY{true, Source::Dir, Source::Second, Source::First};
constexpr AxisPair kXZ{false, Source::Dir, Source::First, Source::Second};
constexpr AxisPair kYX{false, Source::Second, Source::Dir, Source::First};
constexpr AxisPair kYZ{true, Source::First, Source::Dir, Source::Second};
constexpr AxisPair kZX{true, Source::Second, Source::First, Source::Dir};
constexpr AxisPair kZY{false, Source::First, Source::Second, Source::Dir};

struct Basis {
  Vector3 x, y, z;
};

// The unit basis of the pair, or false when dir and up give no plane. `squaredCheck` is the quaternion
// forms' test of the normalised axes, which compares squared lengths with EPSILON.
bool BuildBasis(const AxisPair& pair, const Vector3& dir, const Vector3& up, bool squaredCheck, Basis& basis) {
  const Vector3 first = pair.dirCrossUp ? Vector3::Cross(dir, up) : Vector3::Cross(up, dir);
  // The length is |dir|·|up|·sin(angle), so a zero vector or a parallel or opposite pair gives
  // zero and stops here. Writing the test as a negated "greater than" also rejects NaN, which
  // fails every comparison.
  if (!(first.Length() > EPSILON)) return false;
  const Vector3 second = pair.dirCrossUp ? Vector3::Cross(first, dir) : Vector3::Cross(dir, first);
  // The order must match the enumerators of Source, because pick uses their values 0, 1 and 2 as
  // indices into this array.
  const Vector3 axes[] = {dir.Normalized(), first.Normalized(), second.Normalized()};
  for (const auto& axis : axes) {
    // A unit axis measures 1 either way. Below 1 the squared form is the stricter one: a length of
    // 0.01 measures 0.0001.
    const float measure = squaredCheck ? axis.LengthSquared() : axis.Length();
    if (!(measure > EPSILON)) return false;
  }
  const auto pick = [&](Source s) { return axes[static_cast<int>(s)]; };
  basis = {pick(pair.x), pick(pair.y), pick(pair.z)};
  return true;
}

bool LookAtPair(const AxisPair& pair, Matrix4x4* mat, const Vector3& dir, const Vector3& up, const Vector3& pos) {
  Basis basis;
  // Leaving before the first write is what keeps the target intact on failure. Past this point all
  // four columns are overwritten, so nothing of the earlier matrix survives.
  if (!BuildBasis(pair, dir, up, false, basis)) return false;
  mat->SetColumn(0, engine::ToVector4(basis.x));
  mat->SetColumn(1, engine::ToVector4(basis.y));
  mat->SetColumn(2, engine::ToVector4(basis.z));
  mat->SetColumn(3, engine::ToVector4(pos, 1.0f));
  return true;
}

// Only z and y are handed on, since in a right-handed basis x follows from them as Y × Z.
bool LookAtPair(const AxisPair& pair, Quaternion* q, const Vector3& dir, const Vector3& up) {
  Basis basis;
  if (!BuildBasis(pair, dir, up, true, basis)) return false;
  *q = Quaternion::FacingRotation(basis.z, basis.y);
  return true;
}

// Drops the column's fourth component.
Vector3 Column(const Matrix4x4& matrix, int column) { return engine::ToVector3(matrix.GetColumn(column)); }

// Turns the rotation of `mat` so that its column `axis` points along dir, keeping position and scale.
void TurnAxis(Matrix4x4* mat, int axis, const Vector3& dir) {
  // Position, rotation and scale are all read before *mat is assigned, as the rebuilt matrix
  // replaces the values they come from.
  const Vector3 pos = Column(*mat, 3);
  const Quaternion rot = ToQuaternion(*mat);
  const Vector3 scale{mat->GetColumn(0).Length(), mat->GetColumn(1).Length(), mat->GetColumn(2).Length()};
  // The turn stands on the left, so it applies after the existing rotation and works in world
  // space, the space in which both the current column and dir are expressed. Normalizing keeps the
  // product a pure rotation, leaving the size of the axes to scale alone.
  const Quaternion turned = Normalized(Quaternion::RotationBetween(Column(*mat, axis), dir) * rot);
  *mat = Matrix4x4::FromPose(pos, turned, scale);
}

// The unit vector of axis 0, 1 or 2; LocalAxis(1) is (0, 1, 0). The other two components rely on a
// default-constructed Vector3 being zero.
Vector3 LocalAxis(int axis) {
  Vector3 unit;
  unit[axis] = 1.0f;
  return unit;
}

// Quaternion counterpart of the matrix version: the axis's present direction comes from rotating
// the local unit vector, as there is no column to read.
void TurnAxis(Quaternion* quat, int axis, const Vector3& dir) {
  *quat = Quaternion::RotationBetween(*quat * LocalAxis(axis), dir) * *quat;
}

}  // namespace

// The value forms can ignore LookAtPair's result because their copy already equals the source when
// it fails. The form without pos passes the source's own column 3, which would otherwise be
// overwritten.
#define VEMLO_DEFINE_TWO_AXIS_LOOK_AT(Name, pair)                                                         \
  bool Name(Matrix4x4* mat, const Vector3& dir, const Vector3& up, const Vector3& pos) {                 \
    return LookAtPair(pair, mat, dir, up, pos);                                                           \
  }                                                                                                       \
  Matrix4x4 Name(const Matrix4x4& src, const Vector3& dir, const Vector3& up, const Vector3& pos) {       \
    Matrix4x4 result = src;                                                                               \
    LookAtPair(pair, &result, dir, up, pos);                                                              \
    return result;                                                                                        \
  }                                                                                                       \
  Matrix4x4 Name(const Matrix4x4& src, const Vector3& dir, const Vector3& up) {                           \
    Matrix4x4 result = src;                                                                               \
    LookAtPair(pair, &result, dir, up, Column(src, 3));                                                   \
    return result;                                                                                        \
  }                                                                                                       \
  bool Name(Quaternion* q, const Vector3& dir, const Vector3& up) { return LookAtPair(pair, q, dir, up); } \
  Quaternion Name(const Quaternion& src, const Vector3& dir, const Vector3& up) {                         \
    Quaternion result = src;                                                                              \
    LookAtPair(pair, &result, dir, up);                                                                   \
    return result;                                                                                        \
  }
// Nothing ties a name to its recipe except these lines, so the letters of the function and of the
// constant must agree.
VEMLO_DEFINE_TWO_AXIS_LOOK_AT(LookAtXY, kXY)
VEMLO_DEFINE_TWO_AXIS_LOOK_AT(LookAtXZ, kXZ)
VEMLO_DEFINE_TWO_AXIS_LOOK_AT(LookAtYX, kYX)
VEMLO_DEFINE_TWO_AXIS_LOOK_AT(LookAtYZ, kYZ)
VEMLO_DEFINE_TWO_AXIS_LOOK_AT(LookAtZX, kZX)
VEMLO_DEFINE_TWO_AXIS_LOOK_AT(LookAtZY, kZY)
#undef VEMLO_DEFINE_TWO_AXIS_LOOK_AT

#define VEMLO_DEFINE_ONE_AXIS_TURN(Name, axis)                                  \
  void Name(Matrix4x4* mat, const Vector3& dir) { TurnAxis(mat, axis, dir); }   \
  Matrix4x4 Name(const Matrix4x4& src, const Vector3& dir, const Vector3& pos) { \
    Matrix4x4 result = src;                                                     \
    TurnAxis(&result, axis, dir);                                               \
    result.SetColumn(3, engine::ToVector4(pos, 1.0f));                          \
    return result;                                                              \
  }                                                                             \
  Matrix4x4 Name(const Matrix4x4& src, const Vector3& dir) {                    \
    Matrix4x4 result = src;                                                     \
    TurnAxis(&result, axis, dir);                                               \
    return result;                                                              \
  }                                                                             \
  void Name(Quaternion* quat, const Vector3& dir) { TurnAxis(quat, axis, dir); } \
  Quaternion Name(const Quaternion& src, const Vector3& dir) {                  \
    Quaternion result = src;                                                    \
    TurnAxis(&result, axis, dir);                                               \
    return result;                                                              \
  }
VEMLO_DEFINE_ONE_AXIS_TURN(LookAtX, 0)
VEMLO_DEFINE_ONE_AXIS_TURN(LookAtY, 1)
VEMLO_DEFINE_ONE_AXIS_TURN(LookAtZ, 2)
#undef VEMLO_DEFINE_ONE_AXIS_TURN

Quaternion ToQuaternion(const Matrix4x4& matrix) { return Quaternion::FacingRotation(Column(matrix, 2), Column(matrix, 1)); }

Matrix4x4 ToMatrix(const Quaternion& quat) { return Matrix4x4::FromPose(Vector3::Zero(), Normalized(quat), Vector3::One()); }

Vector3 GetAxisX(const Quaternion& quat) { return quat * Vector3::Right(); }
Vector3 GetAxisY(const Quaternion& quat) { return quat * Vector3::Up(); }
Vector3 GetAxisZ(const Quaternion& quat) { return quat * Vector3::Forward(); }
Vector3 GetAxisX(const Matrix4x4& matrix) { return Column(matrix, 0); }
Vector3 GetAxisY(const Matrix4x4& matrix) { return Column(matrix, 1); }
Vector3 GetAxisZ(const Matrix4x4& matrix) { return Column(matrix, 2); }
Vector3 GetPosition(const Matrix4x4& matrix) { return Column(matrix, 3); }

Quaternion LerpConstant(const Quaternion& from, const Quaternion& to, float LerpSpeed) {
  // Returning the target itself makes repeated steps end exactly on it. From 25 degrees away with
  // LerpSpeed 10, two calls leave 15 and then 5 degrees, and the third returns to.
  if (Quaternion::Angle(from, to) <= LerpSpeed) return to;
  return Quaternion::TurnTowards(from, to, LerpSpeed);
}

}  // namespace MathExt
