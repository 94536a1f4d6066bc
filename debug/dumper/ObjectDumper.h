#pragma once
// One line of text for any object, for debugging: numbers, enumeration values and texts as their
// type and value, sequences item by item, and other objects as their fields then their properties,
// down to the depth a counter allows. Objects are read through the run-time type facility, so only
// the members of registered classes appear.
//
// Members marked secret print "(hidden)", never their value; a property whose getter throws prints
// "(error)" and the dump goes on. Floats and doubles print as the shortest text that reads back to
// the same number.
//
// However large the counter, the walk follows no deeper than the content limits' nesting depth
// (kMaxDepth levels; past them it writes "...", as when the counter runs out), an object met again
// while it is itself being dumped further up is written as kMetAgain instead of being followed
// round, and the text stops at kMaxTextBytes (cut at a character boundary, then "..."), so a dump of
// any graph of objects ends, and its cost is bounded.

#include <cstddef>
#include <string>

#include "engine/ContentLimits.h"
#include "engine/types/BoxedValue.h"

namespace vemlo {

class ObjectDumper {
 public:
  ObjectDumper() = delete;

  // The depth callers usually start from; the operations take theirs from the caller.
  static constexpr int MAX_ITERATION = 3;
  // How deep a dump goes whatever its counter, how long its text may grow, and what stands for an
  // object met again on the path that leads to it.
  static constexpr int kMaxDepth = static_cast<int>(engine::ContentLimits::kMaxNestingDepth);
  static constexpr std::size_t kMaxTextBytes = std::size_t{1} << 20;
  static constexpr const char* kMetAgain = "(met again above)";

  [[nodiscard]] static std::string VarDump(const engine::BoxedValue& obj, int counter);
  // The instance fields, public and not, of the object's type. The count is the caller's: each call
  // lowers it by one.
  [[nodiscard]] static std::string ToStringFields(const engine::BoxedValue& obj, int& count);
  // The instance properties, public and not, of the object's type; the count as for fields.
  [[nodiscard]] static std::string ToStringProperties(const engine::BoxedValue& obj, int& count);
};

}  // namespace vemlo
