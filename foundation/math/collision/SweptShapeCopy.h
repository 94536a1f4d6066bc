#pragma once
// A flat copy of one collider list's shapes at one pose of a pass (the current pose, or a sub-step of
// the sweep): every primitive's shape read once through its getters into one array, each collider's
// run of it, and each collider's bounds for the pair reject. The passes test pairs from the copy
// instead of reading every shape again for every pair.
//
// The copy stays exact while nothing changes under it. A pass keeps it so: after any code of its
// callers ran, a changed list version means Fill again, and a moved shape epoch means Check each
// collider before use (the collider's primitives are read again when their pose or list changed).
// Primitives of a class of their own (which may override the getters) are never copied: a collider
// with one is marked, its bounds never reject, and the pass reads its pairs through the getters as
// each pair comes, as it always has.
//
// The copy holds the colliders of the list (so filters and handlers get references that stay valid
// whatever they change) until Release. Its arrays keep their capacity, so a frame like the last one
// allocates nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/math/collision/CollisionColliderList.h"
#include "foundation/math/collision/CollisionShapeTests.h"

namespace vemlo::collision {

// The pose a pass reads its shapes at: the current one, or `rate` of the way from the previous one.
struct PassPose {
  bool swept = false;
  float rate = 1.0f;
  [[nodiscard]] Rectangle Rect(const CollisionPrimitive2D& p) const { return swept ? p.GetLerpRect(rate) : p.GetRect(); }
  [[nodiscard]] Circle2D Circle(const CollisionPrimitive2D& p) const { return swept ? p.GetLerpCircle(rate) : p.GetCircle(); }
  [[nodiscard]] Capsule2D Capsule(const CollisionPrimitive2D& p) const { return swept ? p.GetLerpCapsule(rate) : p.GetCapsule(); }
};

// One primitive's shape as copied.
struct FlatShape {
  FlatShape() : rect{} {}
  CollisionPrimitive2D::E_SHAPE shape = CollisionPrimitive2D::E_SHAPE::RECT;
  union {
    Rectangle rect;
    Circle2D circle;
    Capsule2D capsule;
  };
  [[nodiscard]] const Rectangle& Rect() const { return rect; }
  [[nodiscard]] const Circle2D& Circle() const { return circle; }
  [[nodiscard]] const Capsule2D& Capsule() const { return capsule; }
};

class SweptShapeCopy {
 public:
  using ColliderPtr = CollisionColliderList::ColliderPtr;

  // What the pair walk reads for every pair: the collider's bounds, widened well past what any shape
  // test's rounding could need, and the epoch they were last checked at.
  struct Reach {
    Bounds bounds;
    std::uint64_t checkedEpoch = 0;
  };

  // Copies every collider of the list at the pose.
  void Fill(const CollisionColliderList& colliders, const PassPose& pose);
  // Lets go of the colliders (the arrays keep their capacity).
  void Release() noexcept;

  [[nodiscard]] std::uint64_t ListVersion() const noexcept { return m_ListVersion; }
  [[nodiscard]] std::size_t Count() const noexcept { return m_Holders.size(); }
  [[nodiscard]] const ColliderPtr& Holder(std::size_t index) const noexcept { return m_Holders[index]; }
  [[nodiscard]] const Reach* Reaches() const noexcept { return m_Reaches.data(); }

  // Brings collider `index` up to the shape epoch `epoch` (see the header comment).
  void Check(std::size_t index, std::uint64_t epoch) {
    if (m_Reaches[index].checkedEpoch != epoch) Recheck(index, epoch);
  }

  // Whether the pair can be told apart by bounds alone (no shape of one can touch one of the other).
  [[nodiscard]] static bool Apart(const Bounds& a, const Bounds& b) noexcept {
    return b.min.x > a.max.x || a.min.x > b.max.x || b.min.y > a.max.y || a.min.y > b.max.y;
  }

  // Whether the collider has a primitive that is read through the getters pair by pair.
  [[nodiscard]] bool ReadsByGetters(std::size_t index) const noexcept { return m_Runs[index].readsByGetters; }
  [[nodiscard]] const FlatShape* Shapes(std::size_t index) const noexcept { return m_Shapes.data() + m_Runs[index].first; }
  [[nodiscard]] std::size_t ShapeCount(std::size_t index) const noexcept { return m_Runs[index].count; }

 private:
  struct Run {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint64_t primitivesVersion = 0;
    bool readsByGetters = false;
  };
  struct CopiedPrimitive {
    const CollisionPrimitive2D* primitive = nullptr;
    std::uint64_t poseStamp = 0;
  };

  void FillCollider(std::size_t index, bool inPlace);
  void Recheck(std::size_t index, std::uint64_t epoch);

  PassPose m_Pose;
  std::uint64_t m_ListVersion = 0;
  std::vector<ColliderPtr> m_Holders;
  std::vector<Reach> m_Reaches;
  std::vector<Run> m_Runs;
  std::vector<FlatShape> m_Shapes;
  std::vector<CopiedPrimitive> m_Copied;  // beside m_Shapes, entry for entry
};

}  // namespace vemlo::collision
