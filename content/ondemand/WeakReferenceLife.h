#pragma once
// A token that lets a completion arriving later find out whether the weak reference that asked
// for it still exists. A copy of a reference gets a token of its own, so a completion reaches only
// the reference that asked.

#include <memory>

namespace vemlo {

class WeakReferenceLife {
 public:
  WeakReferenceLife() = default;
  WeakReferenceLife(const WeakReferenceLife&) {}
  WeakReferenceLife& operator=(const WeakReferenceLife&) { return *this; }
  [[nodiscard]] std::weak_ptr<const bool> Watch() const { return m_Token; }

 private:
  std::shared_ptr<const bool> m_Token = std::make_shared<const bool>(true);
};

}  // namespace vemlo
