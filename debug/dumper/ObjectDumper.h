#pragma once
// One line of text for any object, for debugging: numbers, enumeration values and texts as their
// type and value, sequences item by item, and other objects as their fields then their properties,
// down to the depth a counter allows. Objects are read through the run-time type facility, so only
// the members of registered classes appear.
//
// Members marked secret print "(hidden)", never their value; a property whose getter throws prints
// "(error)" and the dump goes on. Floats and doubles print as the shortest text that reads back to
// the same number.

#include <string>

#include "engine/types/BoxedValue.h"

namespace vemlo {

class ObjectDumper {
 public:
  ObjectDumper() = delete;

  // The depth callers usually start from; the operations take theirs from the caller.
  static constexpr int MAX_ITERATION = 3;

  [[nodiscard]] static std::string VarDump(const engine::BoxedValue& obj, int counter);
  // The instance fields, public and not, of the object's type. The count is the caller's: each call
  // lowers it by one.
  [[nodiscard]] static std::string ToStringFields(const engine::BoxedValue& obj, int& count);
  // The instance properties, public and not, of the object's type; the count as for fields.
  [[nodiscard]] static std::string ToStringProperties(const engine::BoxedValue& obj, int& count);
};

}  // namespace vemlo
