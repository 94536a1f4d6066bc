#pragma once
// A token that lets a completion arriving later find out whether the weak reference that asked
// for it still exists and was not assigned since. A copy of a reference gets a token of its own,
// and a reference gets a fresh one when it is assigned, so a
// completion reaches only the reference that asked, in the state it asked from.

#include <memory>

namespace vemlo {

class WeakReferenceLife {
 public:
  WeakReferenceLife() = default;
  WeakReferenceLife(const WeakReferenceLife&) {}
  WeakReferenceLife& operator=(const WeakReferenceLife&) {
    Renew();
    return *this;
  }
  [[nodiscard]] std::weak_ptr<const bool> Watch() const { return m_Token; }
  // Completions watching the old token are dropped from now on.
  void Renew() { m_Token = std::make_shared<const bool>(true); }

 private:
  std::shared_ptr<const bool> m_Token = std::make_shared<const bool>(true);
};

}  // namespace vemlo
