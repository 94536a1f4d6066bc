/*
 * Copies the shapes of a collider list, as seen at one pose, into a flat array and gives each
 * collider widened bounds for quick pair rejection. Fill must come first: it stores the pose, the
 * list version and the holders that the later steps rely on. After that, Recheck compares stored
 * versions and stamps with the live objects and sends a stale collider back through FillCollider
 * at the same pose. Release ends the use of the copy until the next Fill.
 */
#include "foundation/math/collision/SweptShapeCopy.h"

#include <algorithm>
#include <cfloat>
#include <limits>
#include <typeinfo>

namespace vemlo::collision {

namespace {

using Shape = CollisionPrimitive2D::E_SHAPE;

// Bounds that reject nothing.
constexpr Bounds kEverywhere{{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()},
                             {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()}};

// Only the plain primitive's getters are known to read nothing but its shape and pose.
bool CopiesExactly(const CollisionPrimitive2D& primitive) { return typeid(primitive) == typeid(CollisionPrimitive2D); }

// Writes the union member that matches the shape tag, so readers must pick the accessor by that
// tag. NUM is read as a capsule.
FlatShape ShapeAt(const PassPose& pose, const CollisionPrimitive2D& primitive, Bounds& bounds) {
  FlatShape flat;
  flat.shape = primitive.GetShape();
  switch (flat.shape) {
    case Shape::RECT:
      flat.rect = pose.Rect(primitive);
      bounds = BoundsOf(flat.rect);
      break;
    case Shape::CIRCLE:
      flat.circle = pose.Circle(primitive);
      bounds = BoundsOf(flat.circle);
      break;
    case Shape::CAPSULE:
    case Shape::NUM:
      flat.capsule = pose.Capsule(primitive);
      bounds = BoundsOf(flat.capsule);
      break;
  }
  return flat;
}

// The union of the primitives' bounds, widened by ten times the shape tests' own margin (relative to
// the largest coordinate), so bounds apart here are bounds apart for every primitive pair with room
// to spare for rounding. Anything not finite rejects nothing.
Bounds Widened(const Bounds& bounds) {
  const float scale = std::max({engine::math::Abs(bounds.min.x), engine::math::Abs(bounds.min.y), engine::math::Abs(bounds.max.x),
                                engine::math::Abs(bounds.max.y)});
  // Written as a negated test so that NaN fails it as well as infinity.
  if (!(scale <= FLT_MAX)) return kEverywhere;
  // The 0.5 keeps a margin even at the origin. With a largest coordinate of 100 the margin is
  // 0.1005, so a max of 100 becomes 100.1005.
  const float margin = 1e-3f * (0.5f + scale);
  return {{bounds.min.x - margin, bounds.min.y - margin}, {bounds.max.x + margin, bounds.max.y + margin}};
}

}  // namespace

void SweptShapeCopy::Fill(const CollisionColliderList& colliders, const PassPose& pose) {
  m_Pose = pose;
  m_ListVersion = colliders.Version();
  const std::size_t count = colliders.Count();
  m_Holders.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    if (m_Holders[i] != colliders[i]) m_Holders[i] = colliders[i];
  m_Reaches.resize(count);
  m_Runs.resize(count);
  m_Shapes.clear();
  m_Copied.clear();
  const std::uint64_t epoch = CollisionPrimitive2D::ShapeEpoch();
  for (std::size_t i = 0; i < count; ++i) {
    // Runs left from the previous Fill point into the array just cleared, so none may be reused
    // here even when its count matches.
    FillCollider(i, false);
    m_Reaches[i].checkedEpoch = epoch;
  }
}

void SweptShapeCopy::Release() noexcept { m_Holders.clear(); }

void SweptShapeCopy::FillCollider(std::size_t index, bool inPlace) {
  const CollisionCollider2D& collider = *m_Holders[index];
  const auto& primitives = collider.GetPrimitives();
  Run& run = m_Runs[index];
  run.primitivesVersion = collider.PrimitivesVersion();
  run.readsByGetters = !std::all_of(primitives.begin(), primitives.end(), [](const auto& p) { return CopiesExactly(*p); });
  if (run.readsByGetters) {
    run.count = 0;
    m_Reaches[index].bounds = kEverywhere;
    return;
  }
  // The same number of primitives fits the collider's run; otherwise a new run at the end.
  if (!inPlace || primitives.size() != run.count) {
    run.first = static_cast<std::uint32_t>(m_Shapes.size());
    run.count = static_cast<std::uint32_t>(primitives.size());
    m_Shapes.resize(m_Shapes.size() + primitives.size());
    m_Copied.resize(m_Shapes.size());
  }
  // Starts inverted so that the first union yields exactly the first primitive's bounds.
  Bounds all{{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()},
             {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}};
  for (std::size_t i = 0; i < primitives.size(); ++i) {
    const CollisionPrimitive2D& primitive = *primitives[i];
    Bounds bounds;
    m_Shapes[run.first + i] = ShapeAt(m_Pose, primitive, bounds);
    m_Copied[run.first + i] = {&primitive, primitive.PoseStamp()};
    // Once set to infinite bounds, the union stays infinite whatever follows, and Widened then
    // returns bounds that reject nothing.
    if (bounds.min.x != bounds.min.x || bounds.min.y != bounds.min.y || bounds.max.x != bounds.max.x || bounds.max.y != bounds.max.y) {
      all = kEverywhere;  // NaN: let the shape tests decide
      continue;
    }
    all.min = engine::Vector2::Min(all.min, bounds.min);
    all.max = engine::Vector2::Max(all.max, bounds.max);
  }
  m_Reaches[index].bounds = primitives.empty() ? kEverywhere : Widened(all);
}

void SweptShapeCopy::Recheck(std::size_t index, std::uint64_t epoch) {
  m_Reaches[index].checkedEpoch = epoch;
  const Run& run = m_Runs[index];
  const CollisionCollider2D& collider = *m_Holders[index];
  // The list version is compared first because a changed list may have dropped primitives that
  // m_Copied still points to; the loop below stops on stale before following those pointers.
  bool stale = collider.PrimitivesVersion() != run.primitivesVersion;
  for (std::size_t i = 0; !stale && !run.readsByGetters && i < run.count; ++i) {
    const CopiedPrimitive& copied = m_Copied[run.first + i];
    stale = copied.primitive->PoseStamp() != copied.poseStamp;
  }
  if (stale) FillCollider(index, true);
}

}  // namespace vemlo::collision
