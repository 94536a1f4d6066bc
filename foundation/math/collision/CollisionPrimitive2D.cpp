/*
 * Places a shape authored in local space at the collider's current or previous pose, or between
 * the two. UpdatePrimitive stores both poses with the sine and cosine of their angles; the getters
 * then only multiply and add, and the GetLerp methods blend what a shape's two getters return. A
 * getter is therefore only as fresh as the last UpdatePrimitive call.
 */
#include "foundation/math/collision/CollisionPrimitive2D.h"

#include <bit>
#include <cstdint>

#include "engine/math/Scalar.h"

namespace vemlo {

using engine::Vector2;
namespace math = engine::math;

namespace {

constexpr float kDegToRad = 0.017453292f;

}  // namespace

// Only the member that m_Shape names is filled and the other two keep their defaults, so a caller
// picks the getter by GetShape().
CollisionPrimitive2D::CollisionPrimitive2D(const Rectangle& rect) : m_Shape(E_SHAPE::RECT), m_Rect(rect) {}
CollisionPrimitive2D::CollisionPrimitive2D(const Circle2D& circle) : m_Shape(E_SHAPE::CIRCLE), m_Circle(circle) {}
CollisionPrimitive2D::CollisionPrimitive2D(const Capsule2D& capsule) : m_Shape(E_SHAPE::CAPSULE), m_Capsule(capsule) {}

// 90 degrees gives a cosine near 0 and a sine near 1, so Apply takes (1, 0) to about (0, 1).
CollisionPrimitive2D::Turn CollisionPrimitive2D::Turn::Of(float angle) {
  const float theta = angle * kDegToRad;
  return {math::Cos(theta), math::Sin(theta)};
}

Vector2 CollisionPrimitive2D::TurnVector2(const Vector2& srcVec, float angle) { return Turn::Of(angle).Apply(srcVec); }

Vector2 CollisionPrimitive2D::ApplyColliderPositionAngle(const Vector2& srcVec) const {
  return m_Turn.Apply(srcVec) + m_ColliderPosition;
}

Vector2 CollisionPrimitive2D::ApplyPrevColliderPositionAngle(const Vector2& srcVec) const {
  return m_PrevTurn.Apply(srcVec) + m_PrevColliderPosition;
}

// The angle is left out: two corners cannot describe a turned box.
Rectangle CollisionPrimitive2D::GetRect() const { return {m_Rect.m_Min + m_ColliderPosition, m_Rect.m_Max + m_ColliderPosition}; }

Rectangle CollisionPrimitive2D::GetPrevRect() const {
  return {m_Rect.m_Min + m_PrevColliderPosition, m_Rect.m_Max + m_PrevColliderPosition};
}

Circle2D CollisionPrimitive2D::GetCircle() const {
  return Circle2D(ApplyColliderPositionAngle(m_Circle.m_Position), m_Circle.m_Radius);
}

Circle2D CollisionPrimitive2D::GetPrevCircle() const {
  return Circle2D(ApplyPrevColliderPositionAngle(m_Circle.m_Position), m_Circle.m_Radius);
}

Capsule2D CollisionPrimitive2D::GetCapsule() const {
  return Capsule2D(ApplyColliderPositionAngle(m_Capsule.m_Position0), ApplyColliderPositionAngle(m_Capsule.m_Position1),
                   m_Capsule.m_Radius);
}

Capsule2D CollisionPrimitive2D::GetPrevCapsule() const {
  return Capsule2D(ApplyPrevColliderPositionAngle(m_Capsule.m_Position0), ApplyPrevColliderPositionAngle(m_Capsule.m_Position1),
                   m_Capsule.m_Radius);
}

namespace {

// From 2 to 10 at rate 0.25 this gives 2 + 8 * 0.25 = 4.
Vector2 Between(const Vector2& from, const Vector2& to, float rate) { return from + (to - from) * rate; }

}  // namespace

Rectangle CollisionPrimitive2D::GetLerpRect(float rate) const {
  const float r = math::ClampUnit(rate);
  const Rectangle prev = GetPrevRect();
  const Rectangle cur = GetRect();
  return {Between(prev.m_Min, cur.m_Min, r), Between(prev.m_Max, cur.m_Max, r)};
}

Circle2D CollisionPrimitive2D::GetLerpCircle(float rate) const {
  const float r = math::ClampUnit(rate);
  const Circle2D prev = GetPrevCircle();
  const Circle2D cur = GetCircle();
  return Circle2D(Between(prev.m_Position, cur.m_Position, r), cur.m_Radius);
}

Capsule2D CollisionPrimitive2D::GetLerpCapsule(float rate) const {
  const float r = math::ClampUnit(rate);
  const Capsule2D prev = GetPrevCapsule();
  const Capsule2D cur = GetCapsule();
  // Each end moves on a straight line, not an arc, so a turning capsule shortens on the way: with
  // ends at (-1, 0) and (1, 0) and half a turn between the poses, both ends meet in the middle at
  // rate 0.5.
  return Capsule2D(Between(prev.m_Position0, cur.m_Position0, r), Between(prev.m_Position1, cur.m_Position1, r), cur.m_Radius);
}

void CollisionPrimitive2D::UpdatePrimitive(const Vector2& pos, const Vector2& prevPos, float angle, float prevAngle) {
  // A pose update mostly hands the current angle on as the previous one, or keeps both: only an angle
  // not seen in the last pose costs a sine and a cosine. Angles match by their bits, so the turn kept
  // is always the one the angle itself gives.
  const auto sameAngle = [](float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); };
  // The old values are copied first because m_Turn is overwritten before m_PrevTurn is worked out.
  // Going from angle 10 to 30, the previous angle 10 must find the turn of the old current angle,
  // not the new one of 30.
  const float oldAngle = m_ColliderAngle;
  const float oldPrevAngle = m_PrevColliderAngle;
  const Turn oldTurn = m_Turn;
  const Turn oldPrevTurn = m_PrevTurn;
  const auto turnFor = [&](float a) {
    if (sameAngle(a, oldAngle)) return oldTurn;
    if (sameAngle(a, oldPrevAngle)) return oldPrevTurn;
    return Turn::Of(a);
  };
  m_Turn = turnFor(angle);
  m_PrevTurn = turnFor(prevAngle);
  m_ColliderPosition = pos;
  m_PrevColliderPosition = prevPos;
  m_ColliderAngle = angle;
  m_PrevColliderAngle = prevAngle;
  m_IsInitialized = true;
  // Every update takes a new epoch, even one that repeats the pose.
  m_PoseStamp = AdvanceShapeEpoch();
}

void CollisionPrimitive2D::InitPrimitive(const Vector2& pos, float angle) { UpdatePrimitive(pos, pos, angle, angle); }

}  // namespace vemlo
