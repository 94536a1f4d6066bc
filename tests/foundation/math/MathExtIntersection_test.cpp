/*
 * Checks MathExt's distance functions, FindIntersection and IsIntersect against values worked out
 * by hand and, for lines, capsules and rectangles, against slower double-precision references. A
 * FindIntersection call fills two records, one for each argument in order; Matches compares a
 * record's position, normal and distance with an expected Record, and the parameter m_t is checked
 * on its own. Tests with many shapes loop over named rows, while the random ones draw shapes from
 * a seeded Lcg and skip pairs that do not suit the check. Whether bare contact counts as a hit
 * differs between shapes, and several edge cases pin that down.
 */
#include "foundation/math/MathExtIntersection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "GeometryTestSupport.h"
#include "engine/math/Scalar.h"
#include "foundation/math/MathExt.h"

namespace vemlo::testing {
namespace {

using engine::Vector2;
using engine::Vector3;
using MathExt::FindIntersection;
using MathExt::IntersectInfo;

// Both parameters of parallel lines are expected to hold this value, since such lines have no
// single pair of closest points to give them a real one.
constexpr float kLargestFloat = std::numeric_limits<float>::max();

TEST(MathExtDistance, PointToPointAndPointToLine) {
  EXPECT_EQ(MathExt::GetDistance(Vector3{1, 2, 3}, Vector3{4, 6, 3}), 5.0f);
  const Ray ray({0, 0, 0}, {1, 0, 0});
  EXPECT_FLOAT_EQ(MathExt::GetDistance(Vector3{3, 5, 0}, ray), 5.0f);
  EXPECT_FLOAT_EQ(MathExt::GetDistance(Vector3{-3, 0, 2}, ray), 2.0f);  // behind the origin: a line, not a ray
}

struct LineDistanceCase {
  const char* name;
  Ray ray0, ray1;
  float expected;
};

TEST(MathExtDistance, LineToLine) {
  const LineDistanceCase cases[] = {
      {"skew", Ray({0, 0, 0}, {1, 0, 0}), Ray({0, 1, 0}, {0, 0, 1}), 1.0f},
      {"skew, offset along both", Ray({0, 0, 0}, {1, 0, 0}), Ray({5, 3, -2}, {0, 0, 1}), 3.0f},
      {"crossing", Ray({0, 0, 0}, {1, 0, 0}), Ray({2, -1, 0}, {0, 1, 0}), 0.0f},
      {"parallel", Ray({0, 0, 0}, {1, 0, 0}), Ray({4, 0, 2}, {-1, 0, 0}), 2.0f},
      {"coincident", Ray({0, 0, 0}, {1, 0, 0}), Ray({7, 0, 0}, {1, 0, 0}), 0.0f},
      // Their cross product is longer than EPSILON but too short for the engine to normalise: their
      // common perpendicular still gives the distance.
      {"nearly parallel", Ray({0, 0, 0}, {1, 0, 0}), Ray({0, 0, 3}, {1, 5e-6f, 0}), 3.0f},
      // Parallel, and the perpendicular offset is too short for the look-at frame's normalisation.
      {"parallel, tiny offset", Ray({0, 0, 0}, {1, 0, 0}), Ray({2, 0, 5e-6f}, {1, 0, 0}), 5e-6f},
  };
  for (const auto& c : cases) {
    const float distance = MathExt::GetDistance(c.ray0, c.ray1);
    // The tolerance follows the expected value, 3e-5 for a distance of 3, but never drops below
    // 1e-9. Rows expecting 0 thus keep some margin, while a result of 0 for the offset of 5e-6
    // would still fail.
    EXPECT_NEAR(distance, c.expected, std::max(1e-5f * c.expected, 1e-9f)) << c.name;
  }
}

TEST(MathExtSphere, SphereAndSphere) {
  IntersectInfo r0, r1;
  // Touching counts.
  EXPECT_TRUE(FindIntersection(Sphere({0, 0, 0}, 1), Sphere({3, 0, 0}, 2), r0, r1));
  // The centres are 3 apart and the radii add up to 3, so the distance is 0. Each normal points
  // from the other sphere towards its own: -X for the first, +X for the second.
  EXPECT_TRUE(Matches(r0, {{1, 0, 0}, {-1, 0, 0}, 0.0f}));
  EXPECT_TRUE(Matches(r1, {{1, 0, 0}, {1, 0, 0}, 0.0f}));

  EXPECT_TRUE(FindIntersection(Sphere({0, 0, 0}, 1), Sphere({0, 1.5f, 0}, 1), r0, r1));
  // The distance is the centre distance less both radii, 1.5 - 2 = -0.5, so it is negative for an
  // overlap. Each position lies on its own sphere where it reaches deepest into the other: y = 1
  // for the first, 1.5 - 1 = 0.5 for the second.
  EXPECT_TRUE(Matches(r0, {{0, 1, 0}, {0, -1, 0}, -0.5f}));
  EXPECT_TRUE(Matches(r1, {{0, 0.5f, 0}, {0, 1, 0}, -0.5f}));

  EXPECT_FALSE(FindIntersection(Sphere({0, 0, 0}, 1), Sphere({3.5f, 0, 0}, 2), r0, r1));
  // A miss still reports the gap, 3.5 - 3 = 0.5, but position and normal must be zero. The records
  // hold the previous hit when the call starts, so leaving them untouched would fail here.
  EXPECT_TRUE(Matches(r0, {{0, 0, 0}, {0, 0, 0}, 0.5f}));
  EXPECT_TRUE(Matches(r1, {{0, 0, 0}, {0, 0, 0}, 0.5f}));

  // Equal centres: the deepest overlap, and no direction to push in.
  EXPECT_TRUE(FindIntersection(Sphere({1, 1, 1}, 1), Sphere({1, 1, 1}, 2), r0, r1));
  EXPECT_TRUE(Matches(r0, {{1, 1, 1}, {0, 0, 0}, -3.0f}));
  EXPECT_TRUE(Matches(r1, {{1, 1, 1}, {0, 0, 0}, -3.0f}));
}

TEST(MathExtSphere, CircleAndCircleWorkInThePlane) {
  IntersectInfo r0, r1;
  EXPECT_TRUE(FindIntersection(Circle2D({0, 0}, 1), Circle2D({1.5f, 0}, 1), r0, r1));
  EXPECT_TRUE(Matches(r0, {{1, 0, 0}, {-1, 0, 0}, -0.5f}));
  EXPECT_TRUE(Matches(r1, {{0.5f, 0, 0}, {1, 0, 0}, -0.5f}));
  EXPECT_FALSE(FindIntersection(Circle2D({0, 0}, 1), Circle2D({0, 2.01f}, 1), r0, r1));
}

TEST(MathExtPointRay, FootOnTheInfiniteLine) {
  IntersectInfo r0, r1;
  EXPECT_FALSE(FindIntersection(Vector3{0, 1, 0}, Ray({0, 0, 0}, {2, 0, 0}), r0, r1));
  EXPECT_EQ(r1.m_t, 0.0f);
  EXPECT_TRUE(Matches(r1, {{0, 0, 0}, {0, -1, 0}, 1.0f}));
  EXPECT_TRUE(Matches(r0, {{0, 1, 0}, {0, 1, 0}, 1.0f}));
  EXPECT_EQ(r0.m_t, 0.0f);

  EXPECT_TRUE(FindIntersection(Vector3{-5, 0, 0}, Ray({0, 0, 0}, {2, 0, 0}), r0, r1));
  // The direction was given with length 2, yet the parameter is -5 and not -2.5, so it counts
  // units of length. It may be negative because the line goes on behind its origin.
  EXPECT_EQ(r1.m_t, -5.0f);
  EXPECT_EQ(r1.m_Distance, 0.0f);

  EXPECT_FALSE(FindIntersection(Vector2{3, 4}, Ray2D({0, 0}, {1, 0}), r0, r1));
  EXPECT_EQ(r1.m_t, 3.0f);
  EXPECT_TRUE(Matches(r1, {{3, 0, 0}, {0, -1, 0}, 4.0f}));
}

struct SphereCapsuleCase {
  const char* name;
  Sphere sphere;
  bool hit;
  Record sphereRecord, capsuleRecord;
};

TEST(MathExtSphereCapsule, SideAndCaps) {
  const Capsule capsule({-1, 0, 0}, {1, 0, 0}, 0.5f);
  // The capsule's axis runs from x = -1 to 1. Beside the axis a miss keeps its contact points and
  // normals, while beyond an end it reports only the gap, as two spheres do: 3 - 1 - 0.5 - 0.5 =
  // 1. On the far cap the distance is 1.8 - 1 - 1 = -0.2, with contact points at x = 1.8 - 0.5 =
  // 1.3 and x = 1 + 0.5 = 1.5.
  const SphereCapsuleCase cases[] = {
      {"side, touching", Sphere({0, 1, 0}, 0.5f), true, {{0, 0.5f, 0}, {0, 1, 0}, 0.0f}, {{0, 0.5f, 0}, {0, -1, 0}, 0.0f}},
      {"side, overlapping", Sphere({0.5f, 0, -0.75f}, 0.5f), true,
       {{0.5f, 0, -0.25f}, {0, 0, -1}, -0.25f}, {{0.5f, 0, -0.5f}, {0, 0, 1}, -0.25f}},
      {"side, apart", Sphere({0, 2, 0}, 0.5f), false, {{0, 1.5f, 0}, {0, 1, 0}, 1.0f}, {{0, 0.5f, 0}, {0, -1, 0}, 1.0f}},
      {"beyond the far cap", Sphere({3, 0, 0}, 0.5f), false, {{0, 0, 0}, {0, 0, 0}, 1.0f}, {{0, 0, 0}, {0, 0, 0}, 1.0f}},
      {"on the far cap", Sphere({1.8f, 0, 0}, 0.5f), true, {{1.3f, 0, 0}, {1, 0, 0}, -0.2f}, {{1.5f, 0, 0}, {-1, 0, 0}, -0.2f}},
      {"on the near cap", Sphere({-1, -0.8f, 0}, 0.5f), true,
       {{-1, -0.3f, 0}, {0, -1, 0}, -0.2f}, {{-1, -0.5f, 0}, {0, 1, 0}, -0.2f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IntersectInfo r0, r1;
    EXPECT_EQ(FindIntersection(c.sphere, capsule, r0, r1), c.hit);
    EXPECT_TRUE(Matches(r0, c.sphereRecord));
    EXPECT_TRUE(Matches(r1, c.capsuleRecord));
  }
}

TEST(MathExtSphereCapsule, AZeroLengthAxisIsItsCapSphere) {
  IntersectInfo r0, r1;
  EXPECT_TRUE(FindIntersection(Sphere({0, 0.9f, 0}, 0.5f), Capsule({0, 0, 0}, {0, 0, 0}, 0.5f), r0, r1));
  EXPECT_TRUE(Matches(r1, {{0, 0.5f, 0}, {0, -1, 0}, -0.1f}));
  EXPECT_TRUE(FindIntersection(Circle2D({0, 1}, 0.5f), Capsule2D({-1, 0}, {1, 0}, 0.5f), r0, r1));
  EXPECT_FALSE(FindIntersection(Circle2D({2.6f, 0}, 0.5f), Capsule2D({-1, 0}, {1, 0}, 0.5f), r0, r1));
}

TEST(MathExtRayRay, ClosestPointsOfTwoLines) {
  IntersectInfo r0, r1;
  EXPECT_FALSE(FindIntersection(Ray({0, 0, 0}, {1, 0, 0}), Ray({0, 1, 0}, {0, 0, 1}), r0, r1));
  EXPECT_TRUE(Matches(r0, {{0, 0, 0}, {0, -1, 0}, 1.0f}));
  EXPECT_TRUE(Matches(r1, {{0, 1, 0}, {0, 1, 0}, 1.0f}));
  EXPECT_EQ(r0.m_t, 0.0f);
  EXPECT_EQ(r1.m_t, 0.0f);

  // Lines that meet: true, with both closest points at the crossing.
  EXPECT_TRUE(FindIntersection(Ray({-2, 0, 0}, {1, 0, 0}), Ray({0, -3, 0}, {0, 2, 0}), r0, r1));
  EXPECT_TRUE(Matches(r0, {{0, 0, 0}, {0, 0, 0}, 0.0f}));
  EXPECT_TRUE(Matches(r1, {{0, 0, 0}, {0, 0, 0}, 0.0f}));
  // Parameters count length from each origin: the second line starts 3 below the crossing, so it
  // gives 3 although its direction was passed with length 2.
  EXPECT_FLOAT_EQ(r0.m_t, 2.0f);
  EXPECT_FLOAT_EQ(r1.m_t, 3.0f);

  // Parallel lines: the origins, the largest float as parameters.
  EXPECT_FALSE(FindIntersection(Ray({0, 0, 0}, {1, 0, 0}), Ray({5, 2, 0}, {-1, 0, 0}), r0, r1));
  // The origins lie 5 apart along the lines and 2 across them. Only the part across counts, for
  // the distance as well as for the normals.
  EXPECT_TRUE(Matches(r0, {{0, 0, 0}, {0, -1, 0}, 2.0f}));
  EXPECT_TRUE(Matches(r1, {{5, 2, 0}, {0, 1, 0}, 2.0f}));
  EXPECT_EQ(r0.m_t, kLargestFloat);
  EXPECT_EQ(r1.m_t, kLargestFloat);

  // Coincident lines meet everywhere.
  EXPECT_TRUE(FindIntersection(Ray({0, 0, 0}, {1, 0, 0}), Ray({3, 0, 0}, {1, 0, 0}), r0, r1));
  EXPECT_TRUE(Matches(r1, {{3, 0, 0}, {0, 0, 0}, 0.0f}));
}

TEST(MathExtRayRay, TwoDimensionalCrossing) {
  IntersectInfo r0, r1;
  EXPECT_TRUE(FindIntersection(Ray2D({0, 0}, {1, 0}), Ray2D({1, -1}, {0, 1}), r0, r1));
  EXPECT_EQ(r0.m_t, 1.0f);
  EXPECT_EQ(r1.m_t, 1.0f);
  EXPECT_TRUE(Matches(r0, {{1, 0, 0}, {0, 0, 0}, 0.0f}));
  EXPECT_TRUE(Matches(r1, {{1, 0, 0}, {0, 0, 0}, 0.0f}));
  // A vertical first ray solves its parameter from y.
  EXPECT_TRUE(FindIntersection(Ray2D({2, 5}, {0, -1}), Ray2D({0, 1}, {1, 0}), r0, r1));
  // Going down from y = 5 to y = 1 takes 4, and the second line reaches x = 2 after 2. Since x
  // never changes along the first line, it could not give that line's parameter.
  EXPECT_FLOAT_EQ(r0.m_t, 4.0f);
  EXPECT_FLOAT_EQ(r1.m_t, 2.0f);

  EXPECT_FALSE(FindIntersection(Ray2D({0, 0}, {1, 0}), Ray2D({0, 1}, {-1, 0}), r0, r1));
  // Unlike the 3D form, parallel lines in the plane report no distance: they are 1 apart here, yet
  // the record must be all zero, even after the hit before.
  EXPECT_TRUE(Matches(r0, {{0, 0, 0}, {0, 0, 0}, 0.0f}));
  Ray2D zero;
  zero.m_Direction = {0, 0};
  EXPECT_FALSE(FindIntersection(zero, Ray2D({1, -1}, {0, 1}), r0, r1));
}

TEST(MathExtSegments, CrossAtOnePointWithinBothSegments) {
  IntersectInfo r0, r1;
  EXPECT_TRUE(FindIntersection(LineSegment2D({0, 0}, {2, 0}), LineSegment2D({1, -1}, {1, 1}), r0, r1));
  EXPECT_FALSE(FindIntersection(LineSegment2D({0, 0}, {0.5f, 0}), LineSegment2D({1, -1}, {1, 1}), r0, r1));
  EXPECT_FALSE(FindIntersection(LineSegment2D({0, 0}, {2, 0}), LineSegment2D({1, 0.5f}, {1, 1}), r0, r1));

  EXPECT_TRUE(FindIntersection(LineSegment({0, 0, 0}, {2, 2, 2}), LineSegment({0, 2, 0}, {2, 0, 2}), r0, r1));
  EXPECT_TRUE(Near(r0.m_Position, {1, 1, 1}));
  EXPECT_FALSE(FindIntersection(LineSegment({0, 0, 0}, {2, 0, 0}), LineSegment({1, 1, -1}, {1, 1, 1}), r0, r1));  // skew
  EXPECT_FALSE(FindIntersection(LineSegment({0, 0, 0}, {2, 0, 0}), LineSegment({1, 0, 0}, {3, 0, 0}), r0, r1));  // collinear
}

struct CapsuleCase {
  const char* name;
  Capsule capsule0, capsule1;
  bool hit;
};

TEST(MathExtCapsuleCapsule, HitAndMissRows) {
  // A hit means that the axis segments, not the lines through them, come within the sum of the
  // radii. In the row "parallel, apart end to end" the facing ends differ by 0.5 and 0.9, about
  // 1.03 in all and more than 1, though the lines are only 0.9 apart. In "nearly parallel, first
  // ends apart" the gap narrows to 0.95 only at x = -10, far from the first capsule; at the facing
  // ends it is 1.05.
  const CapsuleCase cases[] = {
      {"crossing axes, touching", Capsule({0, 0, 0}, {2, 0, 0}, 0.5f), Capsule({1, 1, -1}, {1, 1, 1}, 0.5f), true},
      {"crossing axes, apart", Capsule({0, 0, 0}, {2, 0, 0}, 0.4f), Capsule({1, 1, -1}, {1, 1, 1}, 0.4f), false},
      {"end to side", Capsule({0, 0, 0}, {2, 0, 0}, 0.5f), Capsule({2.8f, -1, 0}, {2.8f, 1, 0}, 0.5f), true},
      {"end to end", Capsule({0, 0, 0}, {2, 0, 0}, 0.5f), Capsule({2.5f, 0.5f, 0}, {4, 2, 0}, 0.4f), true},
      {"lines cross far beyond both", Capsule({0, 0, 0}, {1, 0, 0}, 0.1f), Capsule({5, 1, 0}, {5, 2, 0}, 0.1f), false},
      // Parallel or nearly parallel axes: only the ends that face each other overlap.
      {"antiparallel, overlapping at the first ends", Capsule({0, 0, 0}, {10, 0, 0}, 0.5f),
       Capsule({0, 0.9f, 0}, {-10, 0.9f, 0}, 0.5f), true},
      {"parallel, overlapping at the first ends", Capsule({0, 0, 0}, {10, 0, 0}, 0.5f),
       Capsule({-10, 0.9f, 0}, {0, 0.9f, 0}, 0.5f), true},
      {"parallel, apart end to end", Capsule({0, 0, 0}, {10, 0, 0}, 0.5f), Capsule({-10, 0.9f, 0}, {-0.5f, 0.9f, 0}, 0.5f), false},
      {"parallel, side by side", Capsule({0, 0, 0}, {10, 0, 0}, 0.5f), Capsule({2, 0, 0.8f}, {8, 0, 0.8f}, 0.5f), true},
      {"parallel, side by side apart", Capsule({0, 0, 0}, {10, 0, 0}, 0.5f), Capsule({2, 0, 1.2f}, {8, 0, 1.2f}, 0.5f), false},
      {"nearly parallel, overlapping at the first ends", Capsule({0, 0, 0}, {10, 0, 0}, 0.5f),
       Capsule({0.2f, 0.95f, 0}, {-9.8f, 1.05f, 0}, 0.5f), true},
      {"nearly parallel, first ends apart", Capsule({0, 0, 0}, {10, 0, 0}, 0.5f),
       Capsule({0, 1.05f, 0}, {-10, 0.95f, 0}, 0.5f), false},
      {"collinear, overlapping", Capsule({0, 0, 0}, {4, 0, 0}, 0.1f), Capsule({3, 0, 0}, {6, 0, 0}, 0.1f), true},
      {"points", Capsule({0, 0, 0}, {0, 0, 0}, 0.5f), Capsule({0.9f, 0, 0}, {0.9f, 0, 0}, 0.5f), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IntersectInfo r0, r1;
    EXPECT_EQ(FindIntersection(c.capsule0, c.capsule1, r0, r1), c.hit);
    IntersectInfo s0, s1;  // the same pair the other way round
    // Exchanging the capsules must change neither the verdict nor, for a hit, the overlap, which
    // catches code that favours the ends or the axis of one argument.
    EXPECT_EQ(FindIntersection(c.capsule1, c.capsule0, s0, s1), c.hit);
    if (c.hit) {
      EXPECT_NEAR(r0.m_Distance, s0.m_Distance, 1e-5f);
    }
  }
}

TEST(MathExtCapsuleCapsule, RecordsOfAHit) {
  IntersectInfo r0, r1;
  // ASSERT stops the test on a miss, because the values below belong to a hit. The axes come
  // closest at x = 1, z = 0 with 0.8 between them, so the distance is 0.8 - 1 = -0.2.
  ASSERT_TRUE(FindIntersection(Capsule({0, 0, 0}, {2, 0, 0}, 0.5f), Capsule({1, 0.8f, -1}, {1, 0.8f, 1}, 0.5f), r0, r1));
  EXPECT_TRUE(Matches(r0, {{1, 0.5f, 0}, {0, -1, 0}, -0.2f}));
  EXPECT_TRUE(Matches(r1, {{1, 0.3f, 0}, {0, 1, 0}, -0.2f}));
  EXPECT_FLOAT_EQ(r0.m_t, 1.0f);
  EXPECT_FLOAT_EQ(r1.m_t, 1.0f);

  // At a cap: the near end of the second capsule against the first one's side.
  ASSERT_TRUE(FindIntersection(Capsule({0, 0, 0}, {4, 0, 0}, 0.5f), Capsule({3, 0.6f, 0}, {3, 5, 0}, 0.5f), r0, r1));
  EXPECT_TRUE(Matches(r0, {{3, 0.5f, 0}, {0, -1, 0}, -0.4f}));
  EXPECT_TRUE(Matches(r1, {{3, 0.1f, 0}, {0, 1, 0}, -0.4f}));
  // The parameter is the length 3 along an axis of length 4, not the fraction 0.75. The second one
  // is 0 because that axis is closest at its start.
  EXPECT_FLOAT_EQ(r0.m_t, 3.0f);
  EXPECT_FLOAT_EQ(r1.m_t, 0.0f);

  ASSERT_TRUE(FindIntersection(Capsule2D({0, 0}, {2, 0}, 0.5f), Capsule2D({1, 0.8f}, {1, 3}, 0.5f), r0, r1));
  EXPECT_TRUE(Matches(r1, {{1, 0.3f, 0}, {0, 1, 0}, -0.2f}));
}

// The shortest distance between two segments, by a nested search in double precision: the distance
// from a point of the first axis to the second segment is convex along the first axis.
double ReferenceSegmentDistance(const Capsule& a, const Capsule& b) {
  auto pointToSegment = [&](double px, double py, double pz) {
    const double dx = b.m_Position1.x - b.m_Position0.x, dy = b.m_Position1.y - b.m_Position0.y,
                 dz = b.m_Position1.z - b.m_Position0.z;
    const double len2 = dx * dx + dy * dy + dz * dz;
    // A segment whose ends coincide would divide by zero here; t = 0 then measures to its first
    // end, which is its only point.
    double t = len2 > 0 ? ((px - b.m_Position0.x) * dx + (py - b.m_Position0.y) * dy + (pz - b.m_Position0.z) * dz) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double qx = b.m_Position0.x + dx * t - px, qy = b.m_Position0.y + dy * t - py, qz = b.m_Position0.z + dz * t - pz;
    return std::sqrt(qx * qx + qy * qy + qz * qz);
  };
  auto along = [&](double s) {
    return pointToSegment(a.m_Position0.x + (a.m_Position1.x - a.m_Position0.x) * s,
                          a.m_Position0.y + (a.m_Position1.y - a.m_Position0.y) * s,
                          a.m_Position0.z + (a.m_Position1.z - a.m_Position0.z) * s);
  };
  double lo = 0, hi = 1;
  for (int i = 0; i < 200; ++i) {
    // Each round gives up the outer third next to the larger value, which is sound because a
    // convex function has a minimum in the part that is kept. After 200 rounds about 6e-36 of the
    // interval is left, far below the spacing of doubles near 1.
    const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
    (along(m1) < along(m2) ? hi : lo) = along(m1) < along(m2) ? m2 : m1;
  }
  // The search closes in on an end of the axis without having to land on it, so both ends are
  // measured as well.
  return std::min({along(lo), along(0.0), along(1.0)});
}

// A small deterministic generator, so a failure replays.
struct Lcg {
  std::uint32_t state;
  float Next(float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    // The low bits of a generator that wraps at 2^32 repeat after short periods, so 8 of them are
    // dropped. The remaining 24 fit a float exactly, and dividing by 2^24 gives a fraction from 0
    // to just under 1.
    return lo + (hi - lo) * static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
  }
  Vector3 NextVector(float lo, float hi) { return {Next(lo, hi), Next(lo, hi), Next(lo, hi)}; }
};

TEST(MathExtCapsuleCapsule, AgreesWithAReferenceDistanceOnRandomAndNearlyParallelPairs) {
  Lcg random{12345u};
  int checked = 0;
  for (int i = 0; i < 20000; ++i) {
    const Vector3 start = random.NextVector(-3, 3);
    const Vector3 axis = random.NextVector(-4, 4);
    Capsule a(start, start + axis, random.Next(0.05f, 1.0f));
    Capsule b;
    // Even rounds build nearly parallel axes, tilted by at most 0.02 of the first axis's length in
    // each component, where finding the closest points is most sensitive to rounding. Odd rounds
    // take two independent capsules.
    if (i % 2 == 0) {
      // Nearly parallel: the first axis turned a little, shifted sideways and along.
      const Vector3 tilt = random.NextVector(-0.02f, 0.02f) * axis.Length();
      const Vector3 offset = random.NextVector(-1.5f, 1.5f);
      const float sense = random.Next(0, 1) < 0.5f ? 1.0f : -1.0f;
      const Vector3 from = start + offset + axis * random.Next(-1, 1);
      b = Capsule(from, from + (axis + tilt) * sense * random.Next(0.3f, 1.2f), random.Next(0.05f, 1.0f));
    } else {
      const Vector3 from = random.NextVector(-3, 3);
      b = Capsule(from, from + random.NextVector(-4, 4), random.Next(0.05f, 1.0f));
    }
    const double reference = ReferenceSegmentDistance(a, b);
    const double radii = static_cast<double>(a.m_Radius) + b.m_Radius;
    if (std::abs(reference - radii) < 1e-4) continue;  // too close to call in single precision
    ++checked;
    IntersectInfo r0, r1;
    const bool hit = FindIntersection(a, b, r0, r1);
    ASSERT_EQ(hit, reference <= radii) << "pair " << i << ": reference distance " << reference << ", radii " << radii;
    if (hit) {
      ASSERT_NEAR(r0.m_Distance, reference - radii, 1e-4) << "pair " << i;
    }
  }
  // Without this check the test could pass by skipping its pairs; at least 19001 of the 20000 must
  // have been compared.
  EXPECT_GT(checked, 19000);
}

// The distance of two lines in double precision, from the same single-precision rays.
double ReferenceLineDistance(const Ray& ray0, const Ray& ray1) {
  const double ax = ray0.m_Direction.x, ay = ray0.m_Direction.y, az = ray0.m_Direction.z;
  const double bx = ray1.m_Direction.x, by = ray1.m_Direction.y, bz = ray1.m_Direction.z;
  // The cross product is perpendicular to both lines, and the offset between the origins,
  // projected on it, is their distance. It must not be zero, since the return line divides by its
  // length; the calling test skips pairs whose product is shorter than EPSILON before it gets
  // here.
  const double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
  const double ox = static_cast<double>(ray1.m_Position.x) - ray0.m_Position.x;
  const double oy = static_cast<double>(ray1.m_Position.y) - ray0.m_Position.y;
  const double oz = static_cast<double>(ray1.m_Position.z) - ray0.m_Position.z;
  return std::abs(ox * nx + oy * ny + oz * nz) / std::sqrt(nx * nx + ny * ny + nz * nz);
}

// Lines whose cross product lies between EPSILON and the engine's normalisation threshold still
// have a common perpendicular: the distance along it, as far as single precision carries it. The
// cross product of two unit directions is off by about a unit in the last place of 1 in each
// component, which tilts the perpendicular by that over its length: the bound below.
TEST(MathExtDistance, NearlyParallelLinesAgreeWithADoublePrecisionReference) {
  Lcg random{2024u};
  int checked = 0;
  for (int i = 0; i < 20000; ++i) {
    const Ray ray0(random.NextVector(-5, 5), random.NextVector(-1, 1));
    const Vector3 side = Vector3::Cross(ray0.m_Direction, random.NextVector(-1, 1)).Normalized();
    if (ray0.m_Direction == Vector3::Zero() || side == Vector3::Zero()) continue;
    // Adding t times a perpendicular unit vector to a unit direction gives a cross product of
    // length about t, so drawing t from 1e-6 to 1e-5 aims at the narrow band between the two
    // thresholds.
    const Ray ray1(random.NextVector(-5, 5), ray0.m_Direction + side * random.Next(1e-6f, 1e-5f));
    const float crossLength = Vector3::Cross(ray0.m_Direction, ray1.m_Direction).Length();
    if (crossLength < MathExt::EPSILON || crossLength > engine::math::EPSILON_NORMALIZE) continue;
    ++checked;
    const double error = std::abs(MathExt::GetDistance(ray0, ray1) - ReferenceLineDistance(ray0, ray1));
    const double offset = (ray1.m_Position - ray0.m_Position).Length();
    // The allowed error grows with the offset and with a shorter cross product: an offset of 5 and
    // a length of 5e-6 allow 1.19e-7 * 5 / 5e-6, about 0.12.
    ASSERT_LE(error, 1e-6 + std::numeric_limits<float>::epsilon() * offset / crossLength) << "pair " << i;
  }
  EXPECT_GT(checked, 15000);
}

struct PlaneCase {
  const char* name;
  LineSegment segment;
  bool hit;
  Record segmentRecord, planeRecord;
};

TEST(MathExtSegmentPlane, CrossingOrNearerEnd) {
  const Plane ground({0, 0, 0}, {0, 1, 0});
  // The row "crossing off centre" goes from y = -1 to 3, so it meets the plane after a quarter of
  // its length, at x = 1. A miss reports the nearer end and its foot on the plane, with a distance
  // that turns negative below the plane while the normals keep their direction. An end that lies
  // on the plane does not count as crossing, though its distance is 0.
  const PlaneCase cases[] = {
      {"crossing", LineSegment({0, -1, 0}, {0, 3, 0}), true, {{0, 0, 0}, {0, -1, 0}, 0.0f}, {{0, 0, 0}, {0, 1, 0}, 0.0f}},
      {"crossing off centre", LineSegment({0, -1, 0}, {4, 3, 0}), true, {{1, 0, 0}, {0, -1, 0}, 0.0f}, {{1, 0, 0}, {0, 1, 0}, 0.0f}},
      {"above", LineSegment({0, 1, 0}, {0, 3, 0}), false, {{0, 1, 0}, {0, -1, 0}, 1.0f}, {{0, 0, 0}, {0, 1, 0}, 1.0f}},
      {"below", LineSegment({2, -5, 0}, {2, -2, 0}), false, {{2, -2, 0}, {0, -1, 0}, -2.0f}, {{2, 0, 0}, {0, 1, 0}, -2.0f}},
      {"an end on the plane", LineSegment({0, 0, 0}, {0, 2, 0}), false, {{0, 0, 0}, {0, -1, 0}, 0.0f}, {{0, 0, 0}, {0, 1, 0}, 0.0f}},
      {"a tie takes the second end", LineSegment({0, 1, 0}, {5, 1, 0}), false, {{5, 1, 0}, {0, -1, 0}, 1.0f}, {{5, 0, 0}, {0, 1, 0}, 1.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IntersectInfo r0, r1;
    EXPECT_EQ(FindIntersection(c.segment, ground, r0, r1), c.hit);
    EXPECT_TRUE(Matches(r0, c.segmentRecord));
    EXPECT_TRUE(Matches(r1, c.planeRecord));
  }
}

TEST(MathExtThickRay, TouchesTheSphereGrownByTheWidth) {
  IntersectInfo r0, r1;
  const Ray ray({-5, 0, 0}, {1, 0, 0});
  // The centre line enters the grown sphere of radius 1 + 0.5 at x = -1.5, and the contact point
  // lies one width of 0.5 further towards the centre, at x = -1.
  EXPECT_TRUE(FindIntersection(ray, 0.5f, Sphere({0, 0, 0}, 1), r0, r1));
  EXPECT_TRUE(Near(r0.m_Position, {-1, 0, 0}));
  EXPECT_TRUE(Near(r1.m_Position, {-1, 0, 0}));

  EXPECT_TRUE(FindIntersection(ray, 0.5f, Sphere({0, 1, 0}, 1), r0, r1));
  // Half the chord that the line cuts from the grown sphere: the centre is 1 off the line, so h is
  // sqrt(1.5^2 - 1^2), about 1.118.
  const float h = 1.5f * std::sqrt(1.0f - (1.0f / 1.5f) * (1.0f / 1.5f));
  const Vector3 entry{-h, 0, 0};
  EXPECT_TRUE(Near(r0.m_Position, entry + (Vector3{0, 1, 0} - entry).Normalized() * 0.5f));
  // 5 is the length from the ray's origin to the point of the line nearest to the sphere's centre;
  // the entry itself comes earlier, after about 3.88.
  EXPECT_FLOAT_EQ(r1.m_t, 5.0f);  // as the point test left it

  EXPECT_FALSE(FindIntersection(ray, 0.5f, Sphere({0, 1.6f, 0}, 1), r0, r1));  // beside the grown sphere
  // One unit or more behind the origin.
  EXPECT_FALSE(FindIntersection(Ray({0, 0, 0}, {1, 0, 0}), 0.5f, Sphere({-1, 0, 0}, 5), r0, r1));
  // This sphere and the one before both contain the ray's origin, so their size does not decide.
  // What counts is how far the centre lies behind the origin, and 0.9 is less than 1.
  EXPECT_TRUE(FindIntersection(Ray({0, 0, 0}, {1, 0, 0}), 0.5f, Sphere({-0.9f, 0, 0}, 5), r0, r1));
}

TEST(MathExtBoxSphere, CentreToBoxDistanceAgainstTheRadius) {
  const Aabb box{{0, 0, 0}, {1, 1, 1}};
  IntersectInfo r0, r1;
  EXPECT_FALSE(FindIntersection(box, Sphere({2, 0.5f, 0.5f}, 1), r0, r1));  // distance 1 is not below 1
  EXPECT_EQ(r0.m_Distance, 1.0f);
  EXPECT_TRUE(Near(r1.m_Position, {1, 0.5f, 0.5f}));
  EXPECT_TRUE(FindIntersection(box, Sphere({2, 0.5f, 0.5f}, 1.5f), r0, r1));
  EXPECT_TRUE(FindIntersection(box, Sphere({2, 2, 2}, 1.8f), r0, r1));
  // The nearest box point is the corner (1, 1, 1), about 1.732 away and so within 1.8. The record
  // holds the plain distance from centre to box, without the radius taken off, so even a hit is
  // not negative.
  EXPECT_FLOAT_EQ(r1.m_Distance, std::sqrt(3.0f));
  EXPECT_TRUE(FindIntersection(box, Sphere({0.5f, 0.2f, 0.5f}, 0.1f), r0, r1));  // inside: distance 0
  EXPECT_EQ(r1.m_Distance, 0.0f);
  EXPECT_EQ(r0.m_Normal, Vector3::Zero());

  EXPECT_TRUE(FindIntersection(Rectangle{{0, 0}, {2, 1}}, Circle2D({2.5f, 0.5f}, 0.6f), r0, r1));
  EXPECT_FALSE(FindIntersection(Rectangle{{0, 0}, {2, 1}}, Circle2D({2.5f, 1.5f}, 0.7f), r0, r1));
}

struct BoxCapsuleCase {
  const char* name;
  Capsule capsule;
  bool hit;
};

TEST(MathExtBoxCapsule, HitsOnlyNearTheBoxItself) {
  const Aabb box{{0, 0, 0}, {1, 1, 1}};
  // The slanted axis follows x + y = 2.5 and its distance to the corner is 0.5 / sqrt(2), which
  // radius 0.3 misses and 0.4 reaches. The single points are off the edge by 0.2 in x and in y,
  // about 0.283 in all, so 0.25 misses and 0.3 hits.
  const BoxCapsuleCase cases[] = {
      // Crosses the planes of the +X and +Y faces outside the box, passing the corner 0.354 away.
      {"past the corner", Capsule({2.5f, 0, 0.5f}, {0, 2.5f, 0.5f}, 0.3f), false},
      {"over the corner", Capsule({2.5f, 0, 0.5f}, {0, 2.5f, 0.5f}, 0.4f), true},
      {"beside a face, within the radius", Capsule({-1, 1.2f, 0.5f}, {2, 1.2f, 0.5f}, 0.3f), true},
      {"beside a face, out of reach", Capsule({-1, 1.4f, 0.5f}, {2, 1.4f, 0.5f}, 0.3f), false},
      {"far along a face plane", Capsule({5, 0.5f, 0.5f}, {9, 0.5f, 0.5f}, 0.5f), false},
      {"end against a face", Capsule({1.3f, 0.5f, 0.5f}, {4, 0.5f, 0.5f}, 0.5f), true},
      {"through the box", Capsule({-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, 0.1f), true},
      {"inside the box", Capsule({0.2f, 0.5f, 0.5f}, {0.4f, 0.5f, 0.5f}, 0.1f), true},
      {"a point just outside an edge", Capsule({1.2f, 1.2f, 0.5f}, {1.2f, 1.2f, 0.5f}, 0.25f), false},
      {"a point just inside its radius of an edge", Capsule({1.2f, 1.2f, 0.5f}, {1.2f, 1.2f, 0.5f}, 0.3f), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IntersectInfo r0, r1;
    EXPECT_EQ(FindIntersection(box, c.capsule, r0, r1), c.hit);
  }
}

TEST(MathExtBoxCapsule, RecordsOfAHit) {
  const Aabb box{{0, 0, 0}, {1, 1, 1}};
  IntersectInfo r0, r1;
  ASSERT_TRUE(FindIntersection(box, Capsule({2.5f, 0, 0.5f}, {0, 2.5f, 0.5f}, 0.4f), r0, r1));
  const Vector3 diagonal = Vector3{1, 1, 0}.Normalized();
  const float gap = std::sqrt(2.0f) * 0.25f;
  EXPECT_TRUE(Matches(r0, {{1, 1, 0.5f}, -diagonal, gap - 0.4f}));
  EXPECT_TRUE(Matches(r1, {Vector3{1.25f, 1.25f, 0.5f} - diagonal * 0.4f, diagonal, gap - 0.4f}));
  EXPECT_NEAR(r1.m_t, 1.25f * std::sqrt(2.0f), 1e-5f);

  ASSERT_TRUE(FindIntersection(box, Capsule({1.3f, 0.5f, 0.5f}, {4, 0.5f, 0.5f}, 0.5f), r0, r1));
  EXPECT_TRUE(Matches(r0, {{1, 0.5f, 0.5f}, {-1, 0, 0}, -0.2f}));
  EXPECT_TRUE(Matches(r1, {{0.8f, 0.5f, 0.5f}, {1, 0, 0}, -0.2f}));
  EXPECT_EQ(r1.m_t, 0.0f);

  // Through the box along X: the shortest way out is sideways, not along the axis.
  ASSERT_TRUE(FindIntersection(box, Capsule({-1, 0.7f, 0.5f}, {2, 0.7f, 0.5f}, 0.1f), r0, r1));
  // Leaving through the top takes 1 - 0.7 = 0.3 and the radius 0.1, together 0.4, while a Z side
  // would take 0.5 + 0.1. The whole axis lies at one height, and the position is the one at its
  // start, x = -1.
  EXPECT_TRUE(Matches(r1, {{-1, 0.6f, 0.5f}, {0, 1, 0}, -0.4f}));
  EXPECT_TRUE(Matches(r0, {{-1, 1, 0.5f}, {0, -1, 0}, -0.4f}));
}

TEST(MathExtBoxCapsule, RectangleAndCapsuleStayInThePlane) {
  const Rectangle rect{{0, 0}, {1, 1}};
  IntersectInfo r0, r1;
  EXPECT_FALSE(FindIntersection(rect, Capsule2D({5, 5}, {6, 5}, 0.5f), r0, r1));
  EXPECT_FALSE(FindIntersection(rect, Capsule2D({2.5f, 0}, {0, 2.5f}, 0.3f), r0, r1));
  ASSERT_TRUE(FindIntersection(rect, Capsule2D({2.5f, 0}, {0, 2.5f}, 0.4f), r0, r1));
  EXPECT_EQ(r0.m_Position.z, 0.0f);
  EXPECT_EQ(r1.m_Normal.z, 0.0f);
  // An axis across the middle is pushed out through the nearer side.
  ASSERT_TRUE(FindIntersection(rect, Capsule2D({0.5f, -1}, {0.3f, 2}, 0.1f), r0, r1));
  EXPECT_TRUE(Near(r1.m_Normal, {-1, 0, 0}));
  // The depth counts the whole axis, including the part outside the rectangle: its largest x is
  // 0.5, so clearing the side at x = 0 takes 0.5 and the radius 0.1. The other side would take 1 -
  // 0.3 = 0.7 and the radius.
  EXPECT_NEAR(r1.m_Distance, -(0.5f + 0.1f), 1e-5f);
}

// The distance from the capsule axis to the box, by a search in double precision (it is convex along
// the axis).
double ReferenceAxisToBox(const Rectangle& rect, const Capsule2D& c) {
  auto at = [&](double s) {
    const double x = c.m_Position0.x + (c.m_Position1.x - c.m_Position0.x) * s;
    const double y = c.m_Position0.y + (c.m_Position1.y - c.m_Position0.y) * s;
    const double dx = x < rect.m_Min.x ? rect.m_Min.x - x : (x > rect.m_Max.x ? x - rect.m_Max.x : 0.0);
    const double dy = y < rect.m_Min.y ? rect.m_Min.y - y : (y > rect.m_Max.y ? y - rect.m_Max.y : 0.0);
    return std::sqrt(dx * dx + dy * dy);
  };
  double lo = 0, hi = 1;
  for (int i = 0; i < 200; ++i) {
    const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
    // When both values are equal the minimum lies between the two points, so dropping the left
    // part loses nothing.
    if (at(m1) < at(m2)) hi = m2; else lo = m1;
  }
  return std::min({at(lo), at(0.0), at(1.0)});
}

TEST(MathExtBoxCapsule, AgreesWithAReferenceAndItsPushSeparates) {
  Lcg random{777u};
  const Rectangle rect{{-1, -0.5f}, {1, 0.5f}};
  for (int i = 0; i < 5000; ++i) {
    const Vector2 from{random.Next(-3, 3), random.Next(-3, 3)};
    const Capsule2D capsule(from, from + Vector2{random.Next(-3, 3), random.Next(-3, 3)}, random.Next(0.05f, 0.8f));
    const double reference = ReferenceAxisToBox(rect, capsule);
    if (std::abs(reference - capsule.m_Radius) < 1e-4) continue;
    IntersectInfo r0, r1;
    const bool hit = FindIntersection(rect, capsule, r0, r1);
    // Bare contact is no hit for a rectangle, hence < here, where the capsule pairs above use <=.
    ASSERT_EQ(hit, reference < capsule.m_Radius) << "pair " << i << ": reference " << reference;
    if (!hit) continue;
    ASSERT_LT(r1.m_Distance, 0.0f) << "pair " << i;
    ASSERT_EQ(r0.m_Normal, -r1.m_Normal) << "pair " << i;
    // Moved by the overlap (and a hair) along its normal, the capsule clears the rectangle.
    const Vector2 push = engine::ToVector2(r1.m_Normal) * (-r1.m_Distance + 1e-3f);
    const Capsule2D moved(capsule.m_Position0 + push, capsule.m_Position1 + push, capsule.m_Radius);
    ASSERT_FALSE(FindIntersection(rect, moved, r0, r1)) << "pair " << i;
  }
}

TEST(MathExtBoxBox, StrictOverlapOnEveryAxis) {
  const Aabb unit{{0, 0, 0}, {1, 1, 1}};
  struct Case {
    Aabb other;
    bool hit;
  };
  // Each miss fails on one axis alone, by bare contact in x or z or by a gap in x or y, so a test
  // that left out one of the axes would report a hit.
  for (const auto& c : {Case{{{1, 0, 0}, {2, 1, 1}}, false}, Case{{{0.5f, 0.5f, 0.5f}, {2, 2, 2}}, true},
                        Case{{{0.5f, 0.5f, 1}, {2, 2, 2}}, false}, Case{{{0.2f, 0.2f, 0.2f}, {0.3f, 0.3f, 0.3f}}, true},
                        Case{{{-1, 0.5f, 0.5f}, {-0.1f, 2, 2}}, false}, Case{{{0.5f, -2, 0.5f}, {0.6f, -0.1f, 0.6f}}, false}}) {
    IntersectInfo r0, r1;
    EXPECT_EQ(MathExt::IsIntersect(unit, c.other), c.hit);
    EXPECT_EQ(MathExt::IsIntersect(c.other, unit), c.hit);
    EXPECT_EQ(FindIntersection(unit, c.other, r0, r1), c.hit);
    // For two boxes the return value is the whole answer: the first record stays zero for a hit as
    // well as for a miss.
    EXPECT_TRUE(Matches(r0, {{0, 0, 0}, {0, 0, 0}, 0.0f}));
  }
}

TEST(MathExtRectangleRectangle, ShallowerAxisDepthAndNormals) {
  IntersectInfo r0, r1;
  // In x the rectangles overlap by 2 - 1.5 = 0.5 and in y by 1, so x is chosen as the shallower
  // axis. The distance is a positive depth here, not a negative overlap as for spheres and
  // capsules.
  ASSERT_TRUE(FindIntersection(Rectangle{{0, 0}, {2, 2}}, Rectangle{{1.5f, 0.5f}, {4, 1.5f}}, r0, r1));
  EXPECT_TRUE(Matches(r0, {{0, 0, 0}, {-1, 0, 0}, 0.5f}));
  EXPECT_TRUE(Matches(r1, {{0, 0, 0}, {1, 0, 0}, 0.5f}));

  ASSERT_TRUE(FindIntersection(Rectangle{{0, 0}, {2, 2}}, Rectangle{{-1, -1}, {0.25f, 3}}, r0, r1));
  EXPECT_TRUE(Matches(r0, {{0, 0, 0}, {1, 0, 0}, 0.25f}));
  ASSERT_TRUE(FindIntersection(Rectangle{{0, 0}, {2, 2}}, Rectangle{{0.5f, 1.7f}, {1.5f, 5}}, r0, r1));
  EXPECT_TRUE(Matches(r0, {{0, 0, 0}, {0, -1, 0}, 0.3f}));
  EXPECT_TRUE(Matches(r1, {{0, 0, 0}, {0, 1, 0}, 0.3f}));
  // A tie goes to the y axis.
  ASSERT_TRUE(FindIntersection(Rectangle{{0, 0}, {2, 2}}, Rectangle{{1.5f, 1.5f}, {3, 3}}, r0, r1));
  EXPECT_TRUE(Matches(r0, {{0, 0, 0}, {0, -1, 0}, 0.5f}));

  EXPECT_FALSE(FindIntersection(Rectangle{{0, 0}, {1, 1}}, Rectangle{{1, 0}, {2, 1}}, r0, r1));
  EXPECT_FALSE(MathExt::IsIntersect(Rectangle{{0, 0}, {1, 1}}, Rectangle{{0, 1}, {1, 2}}));
  EXPECT_TRUE(MathExt::IsIntersect(Rectangle{{0, 0}, {1, 1}}, Rectangle{{0.9f, 0.9f}, {2, 2}}));
}

TEST(MathExtRange, StrictOverlap) {
  // Ranges that share only an end value do not overlap, the same rule as for boxes and rectangles.
  EXPECT_FALSE(MathExt::IsIntersect(Range{0, 1}, Range{1, 2}));
  EXPECT_TRUE(MathExt::IsIntersect(Range{0, 1.5f}, Range{1, 2}));
  EXPECT_TRUE(MathExt::IsIntersect(Range{1, 2}, Range{0, 1.5f}));
  EXPECT_FALSE(MathExt::IsIntersect(Range{3, 4}, Range{0, 1}));
}

}  // namespace
}  // namespace vemlo::testing
