/*
 * Keeps a collider's pose and its ordered shapes, and hands the pose on to them. The pose
 * overloads all end in the four-argument UpdateCollider, which writes fields only; the shapes
 * learn of a new pose when UpdatePrimitives runs, as SetColliderPosition does at once. Each edit
 * of the list moves both the collider's version and the global shape epoch.
 */
#include "foundation/math/collision/CollisionCollider2D.h"

#include <algorithm>

#include "engine/Errors.h"

namespace vemlo {

using engine::Vector2;

void CollisionCollider2D::UpdateCollider(Vector2 pos) { UpdateCollider(pos, 0.0f); }

// m_Position and m_Angle go in by value, so the old pose survives the writes: moving from (1, 0)
// to (3, 0) leaves (1, 0) as the previous position.
void CollisionCollider2D::UpdateCollider(Vector2 pos, float angle) { UpdateCollider(pos, m_Position, angle, m_Angle); }

void CollisionCollider2D::UpdateCollider(Vector2 pos, Vector2 prevPos, float angle, float prevAngle) {
  m_PrevPosition = prevPos;
  m_PrevAngle = prevAngle;
  m_Position = pos;
  m_Angle = angle;
  m_IsInitialized = true;
}

void CollisionCollider2D::UpdateCollider(Vector2 pos, Vector2 prevPos) { UpdateCollider(pos, prevPos, 0.0f, 0.0f); }

void CollisionCollider2D::SetColliderPosition(const Vector2& pos) {
  m_Position = pos;
  UpdatePrimitives();
}

void CollisionCollider2D::UpdatePrimitives() {
  for (const auto& prim : m_Primitives) prim->UpdatePrimitive(m_Position, m_PrevPosition, m_Angle, m_PrevAngle);
}

void CollisionCollider2D::AddPrimitive(PrimitivePtr prim) {
  if (!prim) throw engine::ArgumentNullError("CollisionCollider2D: the primitive to add is null");
  m_Primitives.push_back(std::move(prim));
  ++m_PrimitivesVersion;
  CollisionPrimitive2D::AdvanceShapeEpoch();
}

CollisionCollider2D::PrimitivePtr CollisionCollider2D::AddPrimitive(const Rectangle& rect) {
  auto prim = std::make_shared<CollisionPrimitive2D>(rect);
  AddPrimitive(prim);
  return prim;
}

CollisionCollider2D::PrimitivePtr CollisionCollider2D::AddPrimitive(const Circle2D& circle) {
  auto prim = std::make_shared<CollisionPrimitive2D>(circle);
  AddPrimitive(prim);
  return prim;
}

CollisionCollider2D::PrimitivePtr CollisionCollider2D::AddPrimitive(const Capsule2D& capsule) {
  auto prim = std::make_shared<CollisionPrimitive2D>(capsule);
  AddPrimitive(prim);
  return prim;
}

bool CollisionCollider2D::RemovePrimitive(const PrimitivePtr& prim) {
  const auto it = std::find(m_Primitives.begin(), m_Primitives.end(), prim);
  if (it == m_Primitives.end()) return false;
  // prim may name an element of this very list, so nothing reads it after the erase.
  m_Primitives.erase(it);
  ++m_PrimitivesVersion;
  CollisionPrimitive2D::AdvanceShapeEpoch();
  return true;
}

void CollisionCollider2D::ClearPrimitives() {
  m_Primitives.clear();
  // Counts as a change even when the list was already empty.
  ++m_PrimitivesVersion;
  CollisionPrimitive2D::AdvanceShapeEpoch();
}

}  // namespace vemlo
