#pragma once
// A weak reference that also notices destroyed engine objects: an engine object that the engine has
// destroyed counts as gone even while something still holds its memory.

#include <memory>
#include <type_traits>

#include "engine/Object.h"

namespace vemlo {

template <class T>
class EngineWeakReference {
 public:
  explicit EngineWeakReference(const std::shared_ptr<T>& target) : m_Ptr(target) {}

  // `target` receives whatever the weak reference still holds, also when the result is false
  // because that engine object was destroyed.
  bool TryGetTarget(std::shared_ptr<T>& target) const {
    target = m_Ptr.lock();
    if (!target) return false;
    if constexpr (std::is_polymorphic_v<T>) {
      if (const auto* object = dynamic_cast<const engine::Object*>(target.get())) return !object->IsDestroyed();
    }
    return true;
  }

 private:
  std::weak_ptr<T> m_Ptr;
};

}  // namespace vemlo
