#pragma once
// Type and method look-ups by name. Every look-up by name is kept, misses included, so a name is
// searched across the modules at most once.

#include <string>
#include <string_view>

#include "engine/types/Type.h"

namespace vemlo {

class TypeUtil {
 public:
  // The type of that name: the cached answer if there is one (a cached null included); else the
  // engine's own look-up; else the first loaded module, in load order, that knows the name. Null
  // when no module does.
  [[nodiscard]] static engine::Type GetType(const std::string& className);

  // The first method of the type, in declaration order, listed under `flags` and named `name`; null
  // when none is.
  [[nodiscard]] static const engine::MethodDescription* GetMethodInfoFirst(engine::Type type, std::string_view name,
                                                                    engine::MemberFilter flags);

  // Forgets the cache (test fixtures).
  static void ResetForTests();
};

}  // namespace vemlo
