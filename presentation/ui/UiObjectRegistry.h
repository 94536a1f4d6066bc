#pragma once
// The UI system's screens by screen type, in registration order. A walk over the registry survives
// what the screens do meanwhile: a screen removed during a walk is skipped from then on (its slot is
// freed when the last walk ends), and a screen added during a walk is reached by it. After a removal,
// later registrations go to the end.

#include <memory>
#include <vector>

#include "engine/types/Type.h"
#include "presentation/ui/IUiObject.h"

namespace vemlo {

class UiObjectRegistry {
 public:
  [[nodiscard]] bool Contains(engine::Type type) const noexcept { return IndexOf(type) != kNone; }
  // The screen registered under `type` (possibly null), or null when the type is not registered.
  [[nodiscard]] const std::shared_ptr<IUiObject>* Find(engine::Type type) const noexcept;
  [[nodiscard]] std::size_t Count() const noexcept;
  // The registered types, in order.
  [[nodiscard]] std::vector<engine::Type> Types() const;

  // A registered type is an argument error (the run time's duplicate key) and changes nothing.
  void Add(engine::Type type, std::shared_ptr<IUiObject> uiObject);
  // False when the type is not registered.
  bool Erase(engine::Type type) noexcept;
  void Clear() noexcept;

  // Calls visit(type, screen) for every registered screen in order.
  template <class F>
  void ForEach(F&& visit) {
    const Walk walk(*this);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].removed) continue;
      const engine::Type type = entries_[i].type;
      const auto screen = entries_[i].object;  // the vector may grow during the call
      visit(type, screen);
    }
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Entry {
    engine::Type type;
    std::shared_ptr<IUiObject> object;
    bool removed = false;
  };
  struct Walk {
    explicit Walk(UiObjectRegistry& registry) noexcept : registry_(registry) { ++registry_.walks_; }
    ~Walk() {
      if (--registry_.walks_ == 0) registry_.Compact();
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    UiObjectRegistry& registry_;
  };

  [[nodiscard]] std::size_t IndexOf(engine::Type type) const noexcept;
  void Compact() noexcept;

  std::vector<Entry> entries_;
  int walks_ = 0;
};

}  // namespace vemlo
