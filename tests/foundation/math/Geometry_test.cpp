/*
 * Tests the basic shapes: how constructors treat directions and normals, how segments measure
 * themselves, how an edge matches a pair of points, and how a triangle is copied with an offset.
 */
#include "foundation/math/Geometry.h"

#include <gtest/gtest.h>

#include "GeometryTestSupport.h"

namespace vemlo::testing {
namespace {

using engine::Vector2;
using engine::Vector3;

TEST(GeometryShapes, RaysKeepAUnitDirectionOrZero) {
  EXPECT_EQ(Ray({1, 2, 3}, {0, 0, 5}).m_Direction, (Vector3{0, 0, 1}));
  // Too short to count as a direction: it becomes zero and is not scaled up to (0, 0, 1).
  EXPECT_EQ(Ray({1, 2, 3}, {0, 0, 5e-7f}).m_Direction, Vector3::Zero());
  const Ray fromSegment(LineSegment({1, 1, 1}, {1, 4, 1}));
  EXPECT_EQ(fromSegment.m_Position, (Vector3{1, 1, 1}));
  EXPECT_EQ(fromSegment.m_Direction, (Vector3{0, 1, 0}));
  // The length is 5, so the parts become 3/5 and 4/5.
  EXPECT_EQ(Ray2D({0, 0}, {3, 4}).m_Direction, (Vector2{0.6f, 0.8f}));
  // Both ends are the same point, so there is no direction to take.
  EXPECT_EQ(Ray2D(LineSegment2D({2, 2}, {2, 2})).m_Direction, Vector2::Zero());
}

TEST(GeometryShapes, PlanesAndCirclesKeepTheirNormalsAsGiven) {
  // Length 3 is kept, unlike a ray's direction, which is scaled to 1.
  EXPECT_EQ(Plane({0, 0, 0}, {0, 3, 0}).m_Normal, (Vector3{0, 3, 0}));
  EXPECT_EQ(Circle({0, 0, 0}, {0, 0, 2}, 1.0f).m_Normal, (Vector3{0, 0, 2}));
  EXPECT_EQ(Circle({0, 0, 0}, {0, 0, 1e-7f}, 1.0f).m_Normal, Vector3::Zero());
}

TEST(GeometryShapes, SegmentDirectionAndLength) {
  const LineSegment segment({1, 0, 0}, {1, 0, -4});
  // Points from the first end to the second: the difference is (0, 0, -4), divided by its length
  // 4.
  EXPECT_EQ(segment.GetDir(), (Vector3{0, 0, -1}));
  EXPECT_EQ(segment.GetLength(), 4.0f);
  const LineSegment2D flat({0, 0}, {-3, 4});
  EXPECT_EQ(flat.GetDir(), (Vector2{-0.6f, 0.8f}));
  EXPECT_EQ(flat.GetLength(), 5.0f);
}

TEST(GeometryShapes, EdgeMatchesItsVerticesInEitherOrder) {
  Edge edge;
  edge.m_Vertex0 = {0, 0, 0};
  edge.m_Vertex1 = {1, 2, 3};
  EXPECT_TRUE(edge.IsEdge({0, 0, 0}, {1, 2, 3}));
  EXPECT_TRUE(edge.IsEdge({1, 2, 3}, {0, 0, 0}));
  EXPECT_TRUE(edge.IsEdge({1, 2, 3.000001f}, {0, 0, 0}));  // approximate equality
  EXPECT_FALSE(edge.IsEdge({0, 0, 0}, {1, 2, 4}));
  // One vertex given twice is no match, since the other vertex has to be matched too.
  EXPECT_FALSE(edge.IsEdge({0, 0, 0}, {0, 0, 0}));
}

TEST(GeometryShapes, TriangleCloneMovesPointsButNotDirections) {
  Triangle triangle;
  triangle.m_Position0 = {0, 0, 0};
  triangle.m_Position1 = {1, 0, 0};
  triangle.m_Position2 = {0, 1, 0};
  triangle.m_Normal = {0, 0, 1};
  // The values are the two vertices, the edge direction and the edge normal, in that order.
  triangle.m_Edge0 = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, -1, 0}};
  triangle.m_Edge2 = {{0, 1, 0}, {0, 0, 0}, {0, -1, 0}, {-1, 0, 0}};
  const Triangle moved = triangle.Clone({10, 20, 30});
  // The offset is added to each point: (1, 0, 0) + (10, 20, 30) = (11, 20, 30). Normals and edge
  // directions stay as they were, since moving a shape does not turn it.
  EXPECT_EQ(moved.m_Position1, (Vector3{11, 20, 30}));
  EXPECT_EQ(moved.m_Position2, (Vector3{10, 21, 30}));
  EXPECT_EQ(moved.m_Normal, (Vector3{0, 0, 1}));
  EXPECT_EQ(moved.m_Edge0.m_Vertex1, (Vector3{11, 20, 30}));
  EXPECT_EQ(moved.m_Edge2.m_Vertex0, (Vector3{10, 21, 30}));
  // This edge was never filled in, so its vertex starts at zero and ends up at the offset itself.
  EXPECT_EQ(moved.m_Edge1.m_Vertex0, (Vector3{10, 20, 30}));
  EXPECT_EQ(moved.m_Edge0.m_Edge, (Vector3{1, 0, 0}));
  EXPECT_EQ(moved.m_Edge2.m_Normal, (Vector3{-1, 0, 0}));
  EXPECT_EQ(triangle.m_Position1, (Vector3{1, 0, 0}));  // the source is untouched
}

}  // namespace
}  // namespace vemlo::testing
