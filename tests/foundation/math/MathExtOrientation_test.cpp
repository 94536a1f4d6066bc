/*
 * Checks the MathExt functions that turn matrices and quaternions towards a direction, and the
 * conversions and axis readers that go with them. The pair forms build a whole basis from a
 * direction and an up vector, and report failure when the two span no plane; the single-axis forms
 * only turn what is already there, so position and scale survive. Each form is tried on matrices
 * and on quaternions, in place and by value, and the results are read back through their axes and
 * compared with known bases. The last test covers LerpConstant, which turns by a limited number of
 * degrees.
 */
#include "foundation/math/MathExtOrientation.h"

#include <gtest/gtest.h>

#include <functional>

#include "foundation/math/MathExt.h"

namespace {

using engine::Matrix4x4;
using engine::Quaternion;
using engine::Vector3;

::testing::AssertionResult NearVector(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f) {
  if (Vector3::Distance(actual, expected) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " is not " << expected;
}

::testing::AssertionResult NearMatrix(const Matrix4x4& actual, const Matrix4x4& expected, float tolerance = 1e-5f) {
  for (int i = 0; i < 16; ++i)
    if (std::abs(actual.m[i] - expected.m[i]) > tolerance)
      return ::testing::AssertionFailure() << actual << " is not " << expected;
  return ::testing::AssertionSuccess();
}

// Builds an expected matrix from its axes, one per column, with the position in column 3 and a 1
// below it, the layout that the LookAt results are compared with.
Matrix4x4 Columns(const Vector3& x, const Vector3& y, const Vector3& z, const Vector3& pos) {
  Matrix4x4 m;
  m.SetColumn(0, engine::ToVector4(x));
  m.SetColumn(1, engine::ToVector4(y));
  m.SetColumn(2, engine::ToVector4(z));
  m.SetColumn(3, engine::ToVector4(pos, 1.0f));
  return m;
}

using MatrixLookAt = bool (*)(Matrix4x4*, const Vector3&, const Vector3&, const Vector3&);
using QuaternionLookAt = bool (*)(Quaternion*, const Vector3&, const Vector3&);

struct PairCase {
  const char* name;
  MatrixLookAt matrixForm;
  QuaternionLookAt quaternionForm;
  int dirAxis;  // the column that points along dir
  int upAxis;   // the column that leans towards up
};

// In each name the first letter is the axis laid along dir and the second the one that leans
// towards up, so "XZ" has the columns 0 and 2. The same function name appears twice in a row, and
// the type of the member picks the matrix or the quaternion overload.
const PairCase kPairs[] = {
    {"XY", MathExt::LookAtXY, MathExt::LookAtXY, 0, 1}, {"XZ", MathExt::LookAtXZ, MathExt::LookAtXZ, 0, 2},
    {"YX", MathExt::LookAtYX, MathExt::LookAtYX, 1, 0}, {"YZ", MathExt::LookAtYZ, MathExt::LookAtYZ, 1, 2},
    {"ZX", MathExt::LookAtZX, MathExt::LookAtZX, 2, 0}, {"ZY", MathExt::LookAtZY, MathExt::LookAtZY, 2, 1},
};

Vector3 Axis(const Matrix4x4& m, int column) { return engine::ToVector3(m.GetColumn(column)); }

TEST(MathExtLookAtPair, EveryPairBuildsARightHandedUnitBasisAlongDirAndTowardsUp) {
  // The two vectors are neither unit length nor perpendicular (their dot product is 0.3 + 0.2 - 1
  // = -0.5), so the result is right only if dir is normalised and up is straightened against it.
  const Vector3 dir{1.0f, 2.0f, -0.5f};
  const Vector3 up{0.3f, 0.1f, 2.0f};
  const Vector3 pos{4.0f, 5.0f, 6.0f};
  for (const auto& pair : kPairs) {
    SCOPED_TRACE(pair.name);
    Matrix4x4 m = Matrix4x4::Scale({2.0f, 2.0f, 2.0f});
    m.m[3] = 0.5f;  // a projective row is replaced too
    ASSERT_TRUE(pair.matrixForm(&m, dir, up, pos));
    const Vector3 x = Axis(m, 0), y = Axis(m, 1), z = Axis(m, 2);
    EXPECT_TRUE(NearVector(Axis(m, pair.dirAxis), dir.Normalized()));
    const Vector3 b = Axis(m, pair.upAxis);
    EXPECT_NEAR(Vector3::Dot(b, dir), 0.0f, 1e-5f);
    EXPECT_GT(Vector3::Dot(b, up), 0.0f);
    EXPECT_TRUE(NearVector(Vector3::Cross(x, y), z));
    for (const auto& axis : {x, y, z}) EXPECT_NEAR(axis.Length(), 1.0f, 1e-5f);
    EXPECT_EQ(m.GetRow(3), (engine::Vector4{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(MathExt::GetPosition(m), pos);

    // The quaternion form gives the same rotation.
    Quaternion q;
    ASSERT_TRUE(pair.quaternionForm(&q, dir, up));
    // Comparing the turned axes instead of the components allows for q and -q, which are the same
    // rotation.
    EXPECT_TRUE(NearVector(MathExt::GetAxisX(q), x));
    EXPECT_TRUE(NearVector(MathExt::GetAxisY(q), y));
    EXPECT_TRUE(NearVector(MathExt::GetAxisZ(q), z));
  }
}

TEST(MathExtLookAtPair, KnownBases) {
  // Starting from zeros shows that every element is written, the 1 in the corner included.
  Matrix4x4 m = Matrix4x4::Zero();
  ASSERT_TRUE(MathExt::LookAtXY(&m, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 2.0f, 3.0f}));
  EXPECT_TRUE(NearMatrix(m, Matrix4x4::MoveBy({1.0f, 2.0f, 3.0f})));

  // Lengths of the inputs do not matter.
  Quaternion q{0.3f, 0.1f, 0.2f, 0.9f};
  ASSERT_TRUE(MathExt::LookAtZY(&q, {0.0f, 0.0f, 5.0f}, {0.0f, 3.0f, 0.0f}));
  EXPECT_EQ(q, Quaternion::Identity());

  const Matrix4x4 xz = MathExt::LookAtXZ(Matrix4x4(), {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, Vector3::Zero());
  // The part of up along dir is removed, so (1, 1, 0) leaves (0, 1, 0) for Z. Y must then be Z
  // cross X, which is (0, 0, -1), for the basis to stay right-handed.
  EXPECT_TRUE(NearMatrix(xz, Columns({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, 0, 0})));
}

TEST(MathExtLookAtPair, ParallelOrZeroInputsLeaveTheTargetUnchanged) {
  const Matrix4x4 source = Matrix4x4::FromPose({7.0f, 8.0f, 9.0f}, Quaternion::FromEulerDegrees(10, 20, 30), {1.0f, 2.0f, 3.0f});
  const Quaternion rotation = Quaternion::FromEulerDegrees(10, 20, 30);
  struct Inputs {
    Vector3 dir, up;
  };
  // None of these inputs spans a plane: parallel vectors, a zero dir, a zero up, and opposite
  // vectors of different length.
  for (const auto& in : {Inputs{{0, 2, 0}, {0, 1, 0}}, Inputs{{0, 0, 0}, {0, 1, 0}}, Inputs{{1, 0, 0}, {0, 0, 0}},
                         Inputs{{1, 1, 0}, {-2, -2, 0}}}) {
    for (const auto& pair : kPairs) {
      SCOPED_TRACE(pair.name);
      Matrix4x4 m = source;
      EXPECT_FALSE(pair.matrixForm(&m, in.dir, in.up, {1, 2, 3}));
      EXPECT_EQ(m, source);
      Quaternion q = rotation;
      EXPECT_FALSE(pair.quaternionForm(&q, in.dir, in.up));
      EXPECT_EQ(q.x, rotation.x);
      EXPECT_EQ(q.w, rotation.w);
    }
    // The value forms return their source, the position not applied.
    EXPECT_EQ(MathExt::LookAtXY(source, in.dir, in.up, {1, 2, 3}), source);
    EXPECT_EQ(MathExt::LookAtXY(source, in.dir, in.up), source);
    EXPECT_EQ(MathExt::LookAtXY(rotation, in.dir, in.up).w, rotation.w);
  }
}

TEST(MathExtLookAtPair, ValueFormWithoutPositionKeepsTheSourcePosition) {
  const Matrix4x4 source = Matrix4x4::FromPose({7.0f, 8.0f, 9.0f}, Quaternion::Identity(), {2.0f, 2.0f, 2.0f});
  const Matrix4x4 turned = MathExt::LookAtZY(source, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
  // The source's scale of 2 is gone and only its position remains. Z follows dir, Y stays up, and
  // X is Y cross Z, which gives (0, 0, -1).
  EXPECT_TRUE(NearMatrix(turned, Columns({0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {7, 8, 9})));
  const Quaternion q = MathExt::LookAtZY(Quaternion::Identity(), {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
  EXPECT_EQ(q, Quaternion::FromAxisAngle(90.0f, Vector3::Up()));
}

TEST(MathExtLookAtAxis, QuaternionTurnsCarryTheAxisOntoDir) {
  const Quaternion turned = MathExt::LookAtZ(Quaternion::Identity(), {1.0f, 0.0f, 0.0f});
  EXPECT_EQ(turned, Quaternion::FromAxisAngle(90.0f, Vector3::Up()));
  EXPECT_TRUE(NearVector(MathExt::GetAxisZ(turned), {1.0f, 0.0f, 0.0f}));

  // The new turn is applied on the world side of a rotated start.
  const Quaternion start = Quaternion::FromEulerDegrees(30, 40, 50);
  const Vector3 dir = Vector3{-1.0f, 2.0f, 0.5f};
  using ValueTurn = Quaternion (*)(const Quaternion&, const Vector3&);
  using InPlaceTurn = void (*)(Quaternion*, const Vector3&);
  // Groups the two forms of one turn with the reader of the axis they turn, so that one loop can
  // check X, Y and Z alike.
  struct Case {
    ValueTurn turn;
    InPlaceTurn turnInPlace;
    Vector3 (*axis)(const Quaternion&);
  };
  const Case cases[] = {{MathExt::LookAtX, MathExt::LookAtX, MathExt::GetAxisX},
                        {MathExt::LookAtY, MathExt::LookAtY, MathExt::GetAxisY},
                        {MathExt::LookAtZ, MathExt::LookAtZ, MathExt::GetAxisZ}};
  for (const auto& c : cases) {
    const Quaternion result = c.turn(start, dir);
    EXPECT_TRUE(NearVector(c.axis(result), dir.Normalized()));
    // The left factor acts after the right one: the start rotation comes first, then the turn from
    // where its axis points now to dir.
    EXPECT_EQ(result, Quaternion::RotationBetween(c.axis(start), dir) * start);
    Quaternion inPlace = start;
    c.turnInPlace(&inPlace, dir);
    EXPECT_EQ(inPlace, result);
  }
}

TEST(MathExtLookAtAxis, MatrixTurnsKeepPositionAndScale) {
  const Vector3 dir{0.0f, 1.0f, 1.0f};
  Matrix4x4 m = Matrix4x4::FromPose({5.0f, 6.0f, 7.0f}, Quaternion::FromEulerDegrees(10, 70, -20), {2.0f, 3.0f, 4.0f});
  MathExt::LookAtZ(&m, dir);
  EXPECT_TRUE(NearVector(MathExt::GetPosition(m), {5.0f, 6.0f, 7.0f}));
  // The Z axis keeps its length of 4 while its direction becomes that of dir, and X and Y keep
  // their own lengths of 2 and 3.
  EXPECT_TRUE(NearVector(MathExt::GetAxisZ(m), dir.Normalized() * 4.0f, 1e-4f));
  EXPECT_NEAR(MathExt::GetAxisX(m).Length(), 2.0f, 1e-5f);
  EXPECT_NEAR(MathExt::GetAxisY(m).Length(), 3.0f, 1e-5f);

  const Matrix4x4 source = Matrix4x4::FromPose({1.0f, 2.0f, 3.0f}, Quaternion::Identity(), {2.0f, 2.0f, 2.0f});
  const Matrix4x4 turned = MathExt::LookAtX(source, {0.0f, 0.0f, 1.0f}, {9.0f, 8.0f, 7.0f});
  EXPECT_TRUE(NearVector(MathExt::GetAxisX(turned), {0.0f, 0.0f, 2.0f}));
  EXPECT_EQ(MathExt::GetPosition(turned), (Vector3{9.0f, 8.0f, 7.0f}));
  EXPECT_EQ(turned.m[15], 1.0f);
  const Matrix4x4 kept = MathExt::LookAtY(source, {1.0f, 0.0f, 0.0f});
  EXPECT_TRUE(NearVector(MathExt::GetAxisY(kept), {2.0f, 0.0f, 0.0f}));
  EXPECT_EQ(MathExt::GetPosition(kept), (Vector3{1.0f, 2.0f, 3.0f}));
}

TEST(MathExtConversions, MatricesQuaternionsAndReaders) {
  EXPECT_TRUE(NearMatrix(MathExt::ToMatrix(Quaternion{0.0f, 0.0f, 0.0f, 2.0f}), Matrix4x4::Identity()));
  const Quaternion q = Quaternion::FromEulerDegrees(15, -60, 100);
  EXPECT_EQ(MathExt::ToQuaternion(MathExt::ToMatrix(q)), q);
  // Position and unequal scale must drop out, leaving the same rotation that went in.
  EXPECT_EQ(MathExt::ToQuaternion(Matrix4x4::FromPose({1, 2, 3}, q, {2, 5, 0.5f})), q);

  EXPECT_EQ(MathExt::GetAxisZ(Quaternion::Identity()), Vector3::Forward());
  const Matrix4x4 m = Columns({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12});
  EXPECT_EQ(MathExt::GetAxisX(m), (Vector3{1, 2, 3}));
  EXPECT_EQ(MathExt::GetAxisY(m), (Vector3{4, 5, 6}));
  EXPECT_EQ(MathExt::GetAxisZ(m), (Vector3{7, 8, 9}));
  EXPECT_EQ(MathExt::GetPosition(m), (Vector3{10, 11, 12}));
}

TEST(MathExtLerpConstant, StepsByAtMostTheGivenDegrees) {
  const Quaternion target = Quaternion::FromAxisAngle(90.0f, Vector3::Up());
  // The whole turn is 90 degrees, so a step of 30 goes a third of the way about the same axis. The
  // step of 120 below would overshoot and must stop at the target.
  EXPECT_EQ(MathExt::LerpConstant(Quaternion::Identity(), target, 30.0f), Quaternion::FromAxisAngle(30.0f, Vector3::Up()));
  const Quaternion reached = MathExt::LerpConstant(Quaternion::Identity(), target, 120.0f);
  EXPECT_EQ(reached.y, target.y);  // the target itself, bit for bit
  EXPECT_EQ(reached.w, target.w);
}

}  // namespace
