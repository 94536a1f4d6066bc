/*
 * Checks that a CheckedList removes by value, refuses an index past its end, and ends a ForEach
 * walk with an error once the callback has added to the list.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/CheckedList.h"
#include "engine/Errors.h"

namespace engine {
namespace {

TEST(CheckedListTest, RemoveTakesTheFirstEqualEntry) {
  CheckedList<int> list;
  for (int v : {1, 2, 1}) list.Add(v);
  EXPECT_TRUE(list.Remove(1));
  EXPECT_EQ(std::vector<int>(list.begin(), list.end()), (std::vector<int>{2, 1}));
  EXPECT_FALSE(list.Remove(7));
  // Two entries are left, so 2 is the first index out of range.
  EXPECT_THROW((void)list[2], ArgumentOutOfRangeError);
}

TEST(CheckedListTest, AChangeDuringAWalkFailsTheWalk) {
  struct Case {
    const char* name;
    int change_at;  // the entry whose visit changes the list
    std::vector<int> expected_visits;
  };
  // A change at the last entry must fail too, although all three entries have been visited by
  // then.
  for (const Case& c : {Case{"first entry", 0, {0}}, Case{"last entry", 2, {0, 1, 2}}}) {
    SCOPED_TRACE(c.name);
    CheckedList<int> list;
    for (int v : {0, 1, 2}) list.Add(v);
    std::vector<int> visits;
    EXPECT_THROW(list.ForEach([&](int v) {
      visits.push_back(v);
      if (v == c.change_at) list.Add(9);
    }),
                 InvalidOperationError);
    EXPECT_EQ(visits, c.expected_visits);
  }
  CheckedList<int> untouched;
  untouched.Add(1);
  int sum = 0;
  untouched.ForEach([&](int v) { sum += v; });
  EXPECT_EQ(sum, 1);
}

}  // namespace
}  // namespace engine
