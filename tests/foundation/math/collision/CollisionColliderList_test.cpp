/*
 * Checks that the list keeps colliders in insertion order, accepts the same one twice but never
 * null, and moves its version number exactly when its contents change.
 */
#include "foundation/math/collision/CollisionColliderList.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vemlo {
namespace {

using ColliderPtr = CollisionColliderList::ColliderPtr;

TEST(CollisionColliderListTest, EveryChangeAndOnlyAChangeMovesTheVersion) {
  CollisionColliderList list;
  const auto a = std::make_shared<CollisionCollider2D>();
  const auto b = std::make_shared<CollisionCollider2D>();
  struct Step {
    const char* name;
    std::function<void()> action;
    bool changes;
  };
  // The steps share one list and must run in this order. After three adds it holds a, a, b; the
  // removal leaves a, b, so clear still has something to take out.
  const std::vector<Step> steps = {
      {"add", [&] { list.Add(a); }, true},
      {"add again", [&] { list.Add(a); }, true},
      {"add another", [&] { list.Add(b); }, true},
      {"remove the first equal", [&] { EXPECT_TRUE(list.Remove(a)); }, true},
      {"remove one that is not there", [&] { EXPECT_FALSE(list.Remove(std::make_shared<CollisionCollider2D>())); }, false},
      {"add null", [&] { EXPECT_THROW(list.Add(nullptr), engine::ArgumentNullError); }, false},
      {"clear", [&] { list.Clear(); }, true},
  };
  for (const auto& step : steps) {
    const auto before = list.Version();
    step.action();
    // Versions are compared only for being different, so the size of the change is left open.
    EXPECT_EQ(list.Version() != before, step.changes) << step.name;
  }
  EXPECT_TRUE(list.Empty());
}

TEST(CollisionColliderListTest, KeepsOrderAndRefusesAnIndexPastTheEnd) {
  CollisionColliderList list;
  const auto a = std::make_shared<CollisionCollider2D>();
  const auto b = std::make_shared<CollisionCollider2D>();
  for (const auto& c : {a, b, a}) list.Add(c);
  // Only the first match goes: a, b, a becomes b, a.
  list.Remove(a);
  EXPECT_EQ(std::vector<ColliderPtr>(list.begin(), list.end()), (std::vector<ColliderPtr>{b, a}));
  EXPECT_EQ(list[1], a);
  EXPECT_TRUE(list.Contains(b));
  EXPECT_EQ(list.Count(), 2u);
  // Index 2 equals the count, the first index past the end, and is refused with an exception.
  EXPECT_THROW((void)list[2], std::out_of_range);
}

}  // namespace
}  // namespace vemlo
