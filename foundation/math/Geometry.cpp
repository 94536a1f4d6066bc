/*
 * Builds circles whose too-short normals become zero, and copies triangles to a shifted place.
 */
#include "foundation/math/Geometry.h"

#include "foundation/math/MathExt.h"

namespace vemlo {

using engine::Vector3;

Circle::Circle(const Vector3& pos, const Vector3& normal, float radius)
    : m_Position(pos), m_Normal(normal.Length() > MathExt::EPSILON ? normal : Vector3::Zero()), m_Radius(radius) {}

Triangle Triangle::Clone(const Vector3& position) const {
  Triangle moved = *this;
  moved.m_Position0 += position;
  moved.m_Position1 += position;
  moved.m_Position2 += position;
  // Each edge stores its own copies of the corners; left unshifted, IsEdge would no longer match
  // the moved triangle.
  for (Edge* edge : {&moved.m_Edge0, &moved.m_Edge1, &moved.m_Edge2}) {
    edge->m_Vertex0 += position;
    edge->m_Vertex1 += position;
  }
  return moved;
}

}  // namespace vemlo
