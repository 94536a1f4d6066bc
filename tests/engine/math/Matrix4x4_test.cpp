/*
 * Pins down the conventions of the 4x4 matrix and checks its operations against them. Storage is
 * by columns, the right operand of a product applies first, and a pose scales, then rotates, then
 * translates. Results are compared with hand-worked numbers, with the same transform built another
 * way, or by undoing an operation and expecting the identity. A shared table of poses feeds the
 * pose, inverse and decomposition tests, and a matrix with a projective bottom row covers what
 * poses cannot reach. The last tests join camera placement, view and projection, where the
 * direction of z changes sign.
 */
#include "engine/math/Matrix4x4.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "VectorNear.h"

#include "engine/Errors.h"

namespace engine {
namespace {

using testing_support::Near;

// Compares the sixteen stored values and joins the imported vector overloads of the same name. The
// index in the message is column * 4 + row, so m[9] means row 1, column 2. The tolerance is
// absolute, so callers with large entries pass a wider one.
testing::AssertionResult Near(const Matrix4x4& actual, const Matrix4x4& expected, float tolerance = 1e-5f) {
  for (int i = 0; i < 16; ++i) {
    if (math::Abs(actual.m[i] - expected.m[i]) > tolerance) {
      return testing::AssertionFailure() << actual << " differs from " << expected << " at m[" << i << "]";
    }
  }
  return testing::AssertionSuccess();
}

// A quaternion and its negative describe the same rotation. A negative dot product means the two
// lie on opposite sides, so the expected one is negated before the components are compared.
testing::AssertionResult SameRotation(const Quaternion& actual, const Quaternion& expected, float tolerance = 1e-5f) {
  const float sign = Quaternion::Dot(actual, expected) < 0.0f ? -1.0f : 1.0f;
  for (int i = 0; i < 4; ++i) {
    if (math::Abs(actual[i] - sign * expected[i]) > tolerance) {
      return testing::AssertionFailure() << actual << " is not the rotation " << expected;
    }
  }
  return testing::AssertionSuccess();
}

// Columns given as written; the storage is by columns.
constexpr Matrix4x4 FromColumns(Vector4 c0, Vector4 c1, Vector4 c2, Vector4 c3) {
  // This starts as the identity, but the four calls below overwrite all of it, so none of those
  // values remain.
  Matrix4x4 r;
  r.SetColumn(0, c0);
  r.SetColumn(1, c1);
  r.SetColumn(2, c2);
  r.SetColumn(3, c3);
  return r;
}

// The three parts of a pose, in the order FromPose takes them. They act in the reverse order:
// scale first, position last.
struct Placement {
  Vector3 position;
  Quaternion rotation;
  Vector3 scale;
};

// The scales here are positive and nonzero on purpose. The inverse test divides by them, and the
// decomposition test expects the exact rotation and scale back, which a mirrored pose would not
// give. The last entry has a determinant of only 1e-9, yet it must still count as invertible.
const Placement kPlacements[] = {
    {{0.0f, 0.0f, 0.0f}, Quaternion::Identity(), {1.0f, 1.0f, 1.0f}},
    {{1.0f, 2.0f, 3.0f}, Quaternion::FromAxisAngle(90.0f, Vector3::Up()), {1.0f, 1.0f, 1.0f}},
    {{-4.0f, 0.5f, 10.0f}, Quaternion::FromEulerDegrees(30.0f, 45.0f, 60.0f), {2.0f, 0.5f, 3.0f}},
    {{100.0f, -50.0f, 7.0f}, Quaternion::FromEulerDegrees(-80.0f, 200.0f, 10.0f), {0.1f, 10.0f, 1.0f}},
    {{0.0f, 1.0f, 0.0f}, Quaternion::FromAxisAngle(180.0f, {1.0f, 1.0f, 0.0f}), {1e-3f, 1e-3f, 1e-3f}},
};

// A matrix with a projective bottom row, to exercise more than the affine path.
const Matrix4x4 kGeneral = FromColumns({2.0f, 1.0f, 0.0f, 0.5f}, {0.0f, 3.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 4.0f, 0.25f},
                                       {5.0f, -2.0f, 1.0f, 1.0f});

// These run in the compiler, so they also require the functions used here to stay constexpr. A
// default matrix is the identity, not zero.
static_assert(Matrix4x4::MoveBy({1.0f, 2.0f, 3.0f}).m[12] == 1.0f);
static_assert(Matrix4x4::Zero().m[15] == 0.0f);
static_assert(Matrix4x4{}.m[15] == 1.0f && Matrix4x4{}.m[1] == 0.0f);

TEST(Matrix4x4Layout, ColumnMajorWithTranslationInTheLastColumn) {
  Matrix4x4 t = Matrix4x4::MoveBy({1.0f, 2.0f, 3.0f});
  EXPECT_EQ(t.m[12], 1.0f);
  EXPECT_EQ(t.m[13], 2.0f);
  EXPECT_EQ(t.m[14], 3.0f);
  // Arguments are row, then column: (0, 3) is m[12], the x translation, while (3, 0) is m[3] in
  // the bottom row and is 0. Swapping them would read the transpose.
  EXPECT_EQ(t(0, 3), 1.0f);
  EXPECT_EQ(t(2, 3), 3.0f);
  EXPECT_EQ(t(3, 0), 0.0f);
  EXPECT_EQ(t.GetColumn(3).y, 2.0f);
  EXPECT_EQ(t.GetRow(1).w, 2.0f);
  EXPECT_TRUE(Near(t.GetPosition(), {1.0f, 2.0f, 3.0f}));
  t(1, 2) = 9.0f;
  EXPECT_EQ(t.m[2 * 4 + 1], 9.0f);

  // The rotation's columns are where the local axes land.
  const Matrix4x4 r = Matrix4x4::Rotate(Quaternion::FromAxisAngle(90.0f, Vector3::Up()));
  // A positive quarter turn about up takes local forward to right and local right to back. This
  // fixes the sign of angles as well as the column layout.
  EXPECT_TRUE(Near(ToVector3(r.GetColumn(2)), Vector3::Right()));
  EXPECT_TRUE(Near(ToVector3(r.GetColumn(0)), Vector3::Back()));
  EXPECT_EQ(Matrix4x4(), Matrix4x4::Identity());
}

TEST(Matrix4x4Layout, RowsAndColumnsReadWriteAndRejectBadIndices) {
  Matrix4x4 a = kGeneral;
  // A row is gathered across the stored columns: the first entries of the four columns are 2, 0, 1
  // and 5.
  EXPECT_TRUE(a.GetRow(0) == (Vector4{2.0f, 0.0f, 1.0f, 5.0f}));
  EXPECT_TRUE(a.GetColumn(0) == (Vector4{2.0f, 1.0f, 0.0f, 0.5f}));
  a.SetRow(2, {7.0f, 8.0f, 9.0f, 10.0f});
  EXPECT_EQ(a(2, 0), 7.0f);
  EXPECT_EQ(a(2, 3), 10.0f);
  EXPECT_EQ(a(1, 1), 3.0f);
  a.SetColumn(1, {-1.0f, -2.0f, -3.0f, -4.0f});
  EXPECT_EQ(a(3, 1), -4.0f);
  // Writing column 1 must leave column 0 alone, so the 7 set earlier through the row is still
  // there.
  EXPECT_EQ(a(2, 0), 7.0f);

  // Row and column have to be checked separately. (4, 0) would map to m[4], which lies inside the
  // storage but is really row 0 of column 1.
  EXPECT_THROW((void)a(4, 0), std::out_of_range);
  EXPECT_THROW((void)a(0, -1), std::out_of_range);
  EXPECT_THROW((void)a.GetColumn(4), std::out_of_range);
  EXPECT_THROW((void)a.GetRow(-1), std::out_of_range);
  EXPECT_THROW(a.SetColumn(4, {}), std::out_of_range);
  EXPECT_THROW(a.SetRow(4, {}), std::out_of_range);
}

TEST(Matrix4x4Product, RightOperandAppliesFirst) {
  const Matrix4x4 move = Matrix4x4::MoveBy({10.0f, 0.0f, 0.0f});
  const Matrix4x4 grow = Matrix4x4::Scale({2.0f, 2.0f, 2.0f});
  // Here the point is doubled and then moved, so x is 1 * 2 + 10 = 12. In the other order it is (1
  // + 10) * 2 = 22.
  EXPECT_TRUE(Near((move * grow).ApplyToPoint({1.0f, 1.0f, 1.0f}), {12.0f, 2.0f, 2.0f}));
  EXPECT_TRUE(Near((grow * move).ApplyToPoint({1.0f, 1.0f, 1.0f}), {22.0f, 2.0f, 2.0f}));
  // The tolerance is zero because multiplying by 1 and adding zeros loses nothing, so the product
  // must be exact.
  EXPECT_TRUE(Near(kGeneral * Matrix4x4::Identity(), kGeneral, 0.0f));
  EXPECT_TRUE(Near(Matrix4x4::Identity() * kGeneral, kGeneral, 0.0f));
  // Against a product worked by hand.
  const Matrix4x4 a = FromColumns({1.0f, 3.0f, 0.0f, 0.0f}, {2.0f, 4.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
                                  {0.0f, 0.0f, 0.0f, 1.0f});
  const Matrix4x4 b = FromColumns({5.0f, 7.0f, 0.0f, 0.0f}, {6.0f, 8.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
                                  {0.0f, 0.0f, 0.0f, 1.0f});
  // The upper blocks have rows (1 2; 3 4) and (5 6; 7 8), so the first entry is 1 * 5 + 2 * 7 =
  // 19. The reversed product would give 5 * 1 + 6 * 3 = 23, so a swap of the operands shows.
  const Matrix4x4 ab = a * b;
  EXPECT_EQ(ab(0, 0), 19.0f);
  EXPECT_EQ(ab(0, 1), 22.0f);
  EXPECT_EQ(ab(1, 0), 43.0f);
  EXPECT_EQ(ab(1, 1), 50.0f);
}

TEST(Matrix4x4TRS, ScalesThenRotatesThenTranslates) {
  const Vector3 p{0.5f, -1.0f, 2.0f};
  for (const Placement& c : kPlacements) {
    SCOPED_TRACE(testing::Message() << c.position << " " << c.rotation << " " << c.scale);
    const Matrix4x4 trs = Matrix4x4::FromPose(c.position, c.rotation, c.scale);
    // The same pose as a product of single steps, read from right to left: scale, rotate, move.
    // FromPose must agree with it.
    const Matrix4x4 steps =
        Matrix4x4::MoveBy(c.position) * Matrix4x4::Rotate(c.rotation) * Matrix4x4::Scale(c.scale);
    EXPECT_TRUE(Near(trs, steps));
    const Vector3 expected = c.position + c.rotation * Vector3::Scale(c.scale, p);
    EXPECT_TRUE(Near(trs.ApplyToPoint(p), expected, 1e-4f));
    EXPECT_TRUE(Near(trs.ApplyAffineToPoint(p), expected, 1e-4f));
    // A direction takes the rotation and scale but not the position, so the expected value leaves
    // c.position out.
    EXPECT_TRUE(Near(trs.ApplyToDirection(p), c.rotation * Vector3::Scale(c.scale, p), 1e-4f));
    const Vector4 homogeneous = trs * ToVector4(p, 1.0f);
    // A pose has the bottom row 0, 0, 0, 1, so a w of 1 must come through exactly and not merely
    // nearly.
    EXPECT_EQ(homogeneous.w, 1.0f);
    EXPECT_TRUE(Near(ToVector3(homogeneous), expected, 1e-4f));
  }
}

TEST(Matrix4x4Rotate, AgreesWithTheQuaternion) {
  const Quaternion rotations[] = {Quaternion::FromEulerDegrees(10.0f, 20.0f, 30.0f),
                                  Quaternion::FromAxisAngle(-120.0f, {1.0f, 2.0f, 3.0f}),
                                  Quaternion::FromAxisAngle(180.0f, Vector3::Forward())};
  const Vector3 v{0.3f, -2.0f, 1.5f};
  for (const Quaternion& q : rotations) {
    SCOPED_TRACE(testing::Message() << q);
    EXPECT_TRUE(Near(Matrix4x4::Rotate(q).ApplyToDirection(v), q * v));
    // A quaternion that drifted from unit length still gives a pure rotation.
    const Quaternion drifted{q.x * 3.0f, q.y * 3.0f, q.z * 3.0f, q.w * 3.0f};
    // Tripling the components makes the squared length 9. Rotate has to cancel that, or the result
    // would be distorted instead of matching q.
    EXPECT_TRUE(Near(Matrix4x4::Rotate(drifted).ApplyToDirection(v), q * v));
  }
}

TEST(Matrix4x4Multiply, PointVectorAndPerspectiveDivide) {
  // The bottom row is 0, 0, 1, 0 and the x translation is 3. The point (2, 4, 2) first becomes (5,
  // 4, 2) with w = 2, and the divide then gives (2.5, 2, 1).
  const Matrix4x4 projective = FromColumns({1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f},
                                           {0.0f, 0.0f, 1.0f, 1.0f}, {3.0f, 0.0f, 0.0f, 0.0f});
  // w' = z, so the full multiply divides by z; the 3x4 one ignores the bottom row.
  EXPECT_TRUE(Near(projective.ApplyToPoint({2.0f, 4.0f, 2.0f}), {2.5f, 2.0f, 1.0f}));
  EXPECT_TRUE(Near(projective.ApplyAffineToPoint({2.0f, 4.0f, 2.0f}), {5.0f, 4.0f, 2.0f}));
  EXPECT_TRUE(Near(projective.ApplyToDirection({2.0f, 4.0f, 2.0f}), {2.0f, 4.0f, 2.0f}));
  // At w' = 0 there is nothing to divide by: the point comes back undivided, not as infinities.
  EXPECT_TRUE(Near(projective.ApplyToPoint({1.0f, 1.0f, 0.0f}), {4.0f, 1.0f, 0.0f}));
}

TEST(Matrix4x4Transpose, SwapsRowsAndColumns) {
  const Matrix4x4 t = kGeneral.Transpose();
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(t.GetColumn(i) == kGeneral.GetRow(i));
    EXPECT_TRUE(t.GetRow(i) == kGeneral.GetColumn(i));
  }
  // Transposing only moves entries about, so doing it twice must give back the very same values,
  // with no tolerance.
  EXPECT_EQ(t.Transpose(), kGeneral);
}

TEST(Matrix4x4Determinant, TableOfKnownValues) {
  struct Case {
    Matrix4x4 matrix;
    float determinant;
  };
  // Rotation and translation leave the determinant alone, so the pose gives just 2 * 2 * 0.5 = 2.
  // Mirroring one axis or swapping two makes it negative. For kGeneral the first row is 2, 0, 1,
  // 5, and the expansion is 2 * 10.75 + 1 * 3.5 - 5 * 6.25 = -6.25.
  const Case cases[] = {
      {Matrix4x4::Identity(), 1.0f},
      {Matrix4x4::Scale({2.0f, 3.0f, 4.0f}), 24.0f},
      {Matrix4x4::Scale({-1.0f, 1.0f, 1.0f}), -1.0f},
      {Matrix4x4::FromPose({5.0f, 6.0f, 7.0f}, Quaternion::FromEulerDegrees(10.0f, 20.0f, 30.0f), {2.0f, 2.0f, 0.5f}), 2.0f},
      {FromColumns({0.0f, 1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
                   {0.0f, 0.0f, 0.0f, 1.0f}),
       -1.0f},  // two axes swapped
      {kGeneral, -6.25f},  // by cofactor expansion along the first row
      {Matrix4x4::Zero(), 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.matrix);
    EXPECT_NEAR(c.matrix.Determinant(), c.determinant, 1e-4f);
  }
}

TEST(Matrix4x4Inverse, OfTRSIsTheReversedInverseSteps) {
  for (const Placement& c : kPlacements) {
    SCOPED_TRACE(testing::Message() << c.position << " " << c.rotation << " " << c.scale);
    const Matrix4x4 trs = Matrix4x4::FromPose(c.position, c.rotation, c.scale);
    const Vector3 inverseScale{1.0f / c.scale.x, 1.0f / c.scale.y, 1.0f / c.scale.z};
    // Undoing a pose reverses both the steps and their order: move back first, then turn back,
    // then divide out the scale.
    const Matrix4x4 expected = Matrix4x4::Scale(inverseScale) * Matrix4x4::Rotate(Quaternion::Inverse(c.rotation)) *
                               Matrix4x4::MoveBy(-c.position);
    const Matrix4x4 inverse = trs.Inverse();
    // The inverse of a small scale has large entries; compare relative to them.
    const float tolerance = 1e-5f * math::Max(1.0f, inverseScale.x * (1.0f + c.position.Length()));
    // For the pose scaled by 1e-3 the inverse scale is 1000 and the position length is 1, so the
    // tolerance grows to 1e-5 * 2000 = 0.02. For the identity pose it stays at 1e-5.
    EXPECT_TRUE(Near(inverse, expected, tolerance));
    EXPECT_TRUE(Near(trs * inverse, Matrix4x4::Identity(), 1e-4f));
  }
}

TEST(Matrix4x4Inverse, OfAGeneralMatrix) {
  const Matrix4x4 perspective = Matrix4x4::Perspective(60.0f, 1.5f, 0.1f, 100.0f);
  const Matrix4x4 view = Matrix4x4::WorldToView({1.0f, 2.0f, 3.0f}, Quaternion::FromEulerDegrees(5.0f, 80.0f, 0.0f));
  // None of these is a plain pose. The two with a perspective part have a bottom row other than 0,
  // 0, 0, 1, so an inverse that handled only affine matrices would fail.
  const Matrix4x4 cases[] = {kGeneral, perspective, perspective * view};
  for (const Matrix4x4& a : cases) {
    SCOPED_TRACE(testing::Message() << a);
    const Matrix4x4 inverse = a.Inverse();
    // The product is checked from both sides, and the determinants must multiply to 1, which ties
    // Inverse and Determinant to each other.
    EXPECT_TRUE(Near(a * inverse, Matrix4x4::Identity(), 1e-4f));
    EXPECT_TRUE(Near(inverse * a, Matrix4x4::Identity(), 1e-4f));
    EXPECT_NEAR(inverse.Determinant() * a.Determinant(), 1.0f, 1e-4f);
  }
}

TEST(Matrix4x4Inverse, SingularGivesZeroButTinyScaleDoesNot) {
  // Rounding can leave a singular matrix with a determinant that is tiny rather than zero, so a
  // test for exactly zero would miss some of these. A fixed cutoff would not do either, because
  // the small scale at the end of this test has to be inverted.
  const Matrix4x4 singular[] = {
      Matrix4x4::Zero(),
      Matrix4x4::Scale({1.0f, 0.0f, 1.0f}),
      Matrix4x4::FromPose({1.0f, 2.0f, 3.0f}, Quaternion::FromEulerDegrees(10.0f, 20.0f, 30.0f), {2.0f, 2.0f, 0.0f}),
      // Column 2 is column 0 plus column 1, with rounding in the mix.
      FromColumns({0.1f, 0.7f, -0.3f, 0.0f}, {0.35f, -0.2f, 0.9f, 0.0f}, {0.45f, 0.5f, 0.6f, 0.0f},
                  {1.0f, 2.0f, 3.0f, 1.0f}),
      // Equal rows.
      FromColumns({1.0f, 1.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 1.0f, 0.0f}, {3.0f, 3.0f, 0.0f, 1.0f},
                  {4.0f, 4.0f, 0.0f, 0.0f}),
  };
  for (const Matrix4x4& a : singular) {
    SCOPED_TRACE(testing::Message() << a);
    // The comparison is exact: a matrix without an inverse gives all zeros, not large or infinite
    // entries. Callers can test for that value.
    EXPECT_EQ(a.Inverse(), Matrix4x4::Zero());
  }
  // A determinant of 1e-12 is small only because the scale is: the matrix is perfectly invertible.
  const Matrix4x4 tiny = Matrix4x4::Scale({1e-4f, 1e-4f, 1e-4f});
  // Entries of 1e4 make the tolerance of 0.1 a relative error of 1e-5.
  EXPECT_TRUE(Near(tiny.Inverse(), Matrix4x4::Scale({1e4f, 1e4f, 1e4f}), 1e-1f));
}

TEST(Matrix4x4Decompose, RotationAndLossyScaleRebuildTheMatrix) {
  for (const Placement& c : kPlacements) {
    SCOPED_TRACE(testing::Message() << c.position << " " << c.rotation << " " << c.scale);
    const Matrix4x4 trs = Matrix4x4::FromPose(c.position, c.rotation, c.scale);
    // The rotation may come back with all signs flipped, so it is compared as a rotation and not
    // component by component.
    EXPECT_TRUE(SameRotation(trs.Rotation(), c.rotation, 1e-4f));
    EXPECT_TRUE(Near(trs.WorldScale(), c.scale, 1e-5f));
    EXPECT_TRUE(Near(trs.GetPosition(), c.position));
  }
}

TEST(Matrix4x4Decompose, MirroredAndFlattenedScales) {
  const Quaternion q = Quaternion::FromEulerDegrees(20.0f, 70.0f, -30.0f);
  const Vector3 p{1.0f, 2.0f, 3.0f};
  // Mirroring shows up as a negative x; the rebuilt matrix must match either way.
  const Vector3 mirrored[] = {{-2.0f, 3.0f, 4.0f}, {2.0f, -3.0f, 4.0f}, {-1.0f, -1.0f, -1.0f}, {2.0f, -3.0f, -4.0f}};
  for (const Vector3& given : mirrored) {
    SCOPED_TRACE(testing::Message() << "scale " << given);
    const Matrix4x4 trs = Matrix4x4::FromPose(p, q, given);
    const Vector3 scale = trs.WorldScale();
    // Only the parity of the mirrored axes can be read from a matrix. Scale (2, -3, 4) has a
    // negative product, so x comes back negative; (2, -3, -4) has a positive one, since two
    // mirrored axes amount to a half turn, and x stays positive.
    EXPECT_EQ(scale.x < 0.0f, given.x * given.y * given.z < 0.0f);
    // The signs may sit on other axes than those given, with the rotation changed to match. The
    // parts are therefore judged by the matrix they rebuild, not one by one.
    EXPECT_TRUE(Near(Matrix4x4::FromPose(trs.GetPosition(), trs.Rotation(), scale), trs, 1e-4f));
  }
  // A zero scale on one axis still leaves the rotation readable from the others.
  for (const Vector3& scale : {Vector3{0.0f, 1.0f, 1.0f}, Vector3{2.0f, 0.0f, 1.0f}, Vector3{1.0f, 3.0f, 0.0f}}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    const Matrix4x4 flat = Matrix4x4::FromPose(p, q, scale);
    // The flattened axis has no direction left in its column, but it is perpendicular to the other
    // two, so those two settle it.
    EXPECT_TRUE(SameRotation(flat.Rotation(), q, 1e-4f));
    EXPECT_TRUE(Near(flat.WorldScale(), scale));
  }
  // With all three axes flattened nothing is left to read, and the answer is the identity.
  EXPECT_TRUE(SameRotation(Matrix4x4::Zero().Rotation(), Quaternion::Identity()));
}

TEST(Matrix4x4Projection, PerspectiveMapsTheFrustumOntoTheCube) {
  const float nearPlane = 0.5f;
  const float farPlane = 50.0f;
  const float aspect = 2.0f;
  // Half of 90 degrees is 45, whose tangent is 1, which keeps the edges at simple numbers. View
  // space looks along negative z, so near maps to -1 and far to 1. At distance 10 the depth is
  // (50.5 - 5) / 49.5, about 0.92, because depth is not linear in distance.
  const Matrix4x4 proj = Matrix4x4::Perspective(90.0f, aspect, nearPlane, farPlane);
  struct Case {
    Vector3 view, ndc;
  };
  // A 90 degree field: at distance d the top edge is at y = d and the right edge at x = aspect * d.
  const Case cases[] = {
      {{0.0f, 0.0f, -nearPlane}, {0.0f, 0.0f, -1.0f}},
      {{0.0f, 0.0f, -farPlane}, {0.0f, 0.0f, 1.0f}},
      {{0.0f, nearPlane, -nearPlane}, {0.0f, 1.0f, -1.0f}},
      {{-aspect * farPlane, -farPlane, -farPlane}, {-1.0f, -1.0f, 1.0f}},
      {{aspect * 10.0f, 0.0f, -10.0f}, {1.0f, 0.0f, (farPlane + nearPlane - 2.0f * farPlane * nearPlane / 10.0f) /
                                                        (farPlane - nearPlane)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "view " << c.view);
    EXPECT_TRUE(Near(proj.ApplyToPoint(c.view), c.ndc, 1e-4f));
  }
  // Depth grows monotonically with distance in front of the camera.
  EXPECT_LT(proj.ApplyToPoint({0.0f, 0.0f, -1.0f}).z, proj.ApplyToPoint({0.0f, 0.0f, -2.0f}).z);
}

TEST(Matrix4x4Projection, OrthoMapsTheBoxOntoTheCube) {
  // The arguments are left, right, bottom, top, near and far. The last two are distances ahead, so
  // they appear as z = -1 and z = -11 below, and the middle of the box is (1, 1, -6).
  const Matrix4x4 proj = Matrix4x4::Ortho(-4.0f, 6.0f, -1.0f, 3.0f, 1.0f, 11.0f);
  EXPECT_TRUE(Near(proj.ApplyToPoint({-4.0f, -1.0f, -1.0f}), {-1.0f, -1.0f, -1.0f}));
  EXPECT_TRUE(Near(proj.ApplyToPoint({6.0f, 3.0f, -11.0f}), {1.0f, 1.0f, 1.0f}));
  EXPECT_TRUE(Near(proj.ApplyToPoint({1.0f, 1.0f, -6.0f}), {0.0f, 0.0f, 0.0f}));
  // This bottom row keeps w at 1, so no divide takes place and size does not depend on distance.
  EXPECT_EQ(proj.GetRow(3), (Vector4{0.0f, 0.0f, 0.0f, 1.0f}));
}

TEST(Matrix4x4Projection, DegenerateVolumesThrow) {
  // Each call breaks one condition: an angle of 0 or 180 degrees, a zero aspect, a near plane at
  // 0, or a pair of limits that coincide. The last kind would make the mapping divide by zero.
  EXPECT_THROW((void)Matrix4x4::Perspective(0.0f, 1.0f, 0.1f, 10.0f), ArgumentOutOfRangeError);
  EXPECT_THROW((void)Matrix4x4::Perspective(180.0f, 1.0f, 0.1f, 10.0f), ArgumentOutOfRangeError);
  EXPECT_THROW((void)Matrix4x4::Perspective(60.0f, 0.0f, 0.1f, 10.0f), ArgumentOutOfRangeError);
  EXPECT_THROW((void)Matrix4x4::Perspective(60.0f, 1.0f, 0.0f, 10.0f), ArgumentOutOfRangeError);
  EXPECT_THROW((void)Matrix4x4::Perspective(60.0f, 1.0f, 10.0f, 10.0f), ArgumentOutOfRangeError);
  EXPECT_THROW((void)Matrix4x4::Ortho(1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f), ArgumentOutOfRangeError);
  EXPECT_THROW((void)Matrix4x4::Ortho(0.0f, 1.0f, 2.0f, 2.0f, 0.0f, 1.0f), ArgumentOutOfRangeError);
  EXPECT_THROW((void)Matrix4x4::Ortho(0.0f, 1.0f, 0.0f, 1.0f, 3.0f, 3.0f), ArgumentOutOfRangeError);
}

TEST(Matrix4x4View, WhatTheCameraFacesEndsUpAtNegativeZ) {
  struct Case {
    Vector3 cameraPosition;
    Quaternion cameraRotation;
    Vector3 world, view;
  };
  // In the first case the camera at z = -10 faces +Z, so the origin is 10 ahead and gets view z =
  // -10. The second point is level with the camera, so its z is 0 while x and y pass through
  // unchanged.
  const Case cases[] = {
      {{0.0f, 0.0f, -10.0f}, Quaternion::Identity(), {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -10.0f}},
      {{0.0f, 0.0f, -10.0f}, Quaternion::Identity(), {2.0f, 3.0f, -10.0f}, {2.0f, 3.0f, 0.0f}},
      // Facing +X: the camera's right is world -Z.
      {{0.0f, 0.0f, 0.0f}, Quaternion::FromAxisAngle(90.0f, Vector3::Up()), {5.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -5.0f}},
      {{0.0f, 0.0f, 0.0f}, Quaternion::FromAxisAngle(90.0f, Vector3::Up()), {0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f}},
      {{1.0f, 1.0f, 1.0f}, Quaternion::FromAxisAngle(90.0f, Vector3::Up()), {1.0f, 4.0f, 1.0f}, {0.0f, 3.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "camera at " << c.cameraPosition << ", world " << c.world);
    const Matrix4x4 view = Matrix4x4::WorldToView(c.cameraPosition, c.cameraRotation);
    EXPECT_TRUE(Near(view.ApplyToPoint(c.world), c.view));
    // It is the camera's placement undone, with z flipped.
    const Matrix4x4 placement = Matrix4x4::FromPose(c.cameraPosition, c.cameraRotation, Vector3::One());
    // Objects face along +Z but the projection looks along -Z, so z is flipped after the placement
    // is undone. Flipping it first would mirror the world instead.
    EXPECT_TRUE(Near(view, Matrix4x4::Scale({1.0f, 1.0f, -1.0f}) * placement.Inverse()));
  }
}

TEST(Matrix4x4View, ViewAndPerspectiveTogetherPutWhatIsAheadInsideTheCube) {
  const Vector3 eye{3.0f, 2.0f, -5.0f};
  const Vector3 target{0.0f, 0.0f, 0.0f};
  // FaceTowards gives the camera's placement in the world, not a view matrix, so its position and
  // rotation go through WorldToView below.
  const Matrix4x4 camera = Matrix4x4::FaceTowards(eye, target);
  const Matrix4x4 clip = Matrix4x4::Perspective(60.0f, 1.0f, 0.1f, 100.0f) *
                         Matrix4x4::WorldToView(camera.GetPosition(), camera.Rotation());
  const Vector3 ahead = clip.ApplyToPoint(target);
  // The target lies on the camera's axis, so x and y must be 0. Depth is compared with itself here
  // because only its range matters, and the next two checks cover that.
  EXPECT_TRUE(Near(ahead, {0.0f, 0.0f, ahead.z}, 1e-5f));
  EXPECT_GT(ahead.z, -1.0f);
  EXPECT_LT(ahead.z, 1.0f);
  // Something above the target appears above the centre.
  EXPECT_GT(clip.ApplyToPoint({0.0f, 0.5f, 0.0f}).y, 0.0f);
  // Something behind the camera lands outside the cube.
  const Vector3 behind = clip.ApplyToPoint(eye + (eye - target));
  // Behind the camera w is negative, so the divide flips signs. This point is about 6.16 behind
  // and ends up at a depth of about 1.03, just past the far side.
  EXPECT_TRUE(behind.z < -1.0f || behind.z > 1.0f);
}

TEST(Matrix4x4LookAt, PlacesAnObjectFacingTheTarget) {
  const Vector3 from{1.0f, 2.0f, 3.0f};
  const Vector3 to{4.0f, 2.0f, -1.0f};
  // The step from one point to the other is (3, 0, -4), which is level and 5 long, so the object
  // only turns about the vertical and its up axis stays up.
  const Matrix4x4 a = Matrix4x4::FaceTowards(from, to);
  EXPECT_TRUE(Near(a.GetPosition(), from));
  EXPECT_TRUE(Near(a.ApplyToPoint({0.0f, 0.0f, 5.0f}), to));  // 5 away along local +Z
  EXPECT_TRUE(Near(a.ApplyToDirection(Vector3::Up()), Vector3::Up()));
  EXPECT_TRUE(Near(a.WorldScale(), Vector3::One()));
  // Looking at itself there is no direction: it keeps the identity rotation.
  EXPECT_TRUE(Near(Matrix4x4::FaceTowards(from, from), Matrix4x4::MoveBy(from)));
}

}  // namespace
}  // namespace engine
