#pragma once
// Plain shared pointers used the way engine handles are: a null one fails with the null-reference
// error instead of being read.

#include <memory>

#include "engine/Errors.h"
#include "engine/TypeName.h"

namespace game {

template <class T>
[[nodiscard]] T& Deref(const std::shared_ptr<T>& pointer) {
  if (!pointer) throw engine::NullReferenceError("a null " + engine::TypeNameOf(typeid(T)) + " was used");
  return *pointer;
}

}  // namespace game
