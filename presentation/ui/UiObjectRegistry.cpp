/*
 * Stores screens in a vector in registration order and finds them by a scan that passes over
 * removed entries. With no walk running, Erase and Clear shrink the vector at once; during one
 * they only mark entries, so the walk's index stays valid. Compact then drops the marked ones.
 */
#include "presentation/ui/UiObjectRegistry.h"

#include <algorithm>

#include "engine/Errors.h"

namespace vemlo {

std::size_t UiObjectRegistry::IndexOf(engine::Type type) const noexcept {
  // A handful of screens: a linear search beats hashing.
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (!entries_[i].removed && entries_[i].type == type) return i;
  return kNone;
}

const std::shared_ptr<IUiObject>* UiObjectRegistry::Find(engine::Type type) const noexcept {
  const std::size_t index = IndexOf(type);
  // Points into the vector, so a later Add, Erase or Compact can leave it dangling; copy the
  // shared_ptr before calling a hook.
  return index == kNone ? nullptr : &entries_[index].object;
}

std::size_t UiObjectRegistry::Count() const noexcept {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.removed; }));
}

std::vector<engine::Type> UiObjectRegistry::Types() const {
  std::vector<engine::Type> types;
  for (const auto& entry : entries_)
    if (!entry.removed) types.push_back(entry.type);
  return types;
}

void UiObjectRegistry::Add(engine::Type type, std::shared_ptr<IUiObject> uiObject) {
  if (Contains(type)) throw engine::ArgumentError("a UI object of type " + type.Name() + " is registered already");
  // A type erased during a walk can be added again at once, because its marked entry no longer
  // matches.
  entries_.push_back({type, std::move(uiObject), false});
}

bool UiObjectRegistry::Erase(engine::Type type) noexcept {
  const std::size_t index = IndexOf(type);
  if (index == kNone) return false;
  if (walks_ > 0)
    entries_[index].removed = true;
  else
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

void UiObjectRegistry::Clear() noexcept {
  if (walks_ == 0) {
    entries_.clear();
    return;
  }
  for (auto& entry : entries_) entry.removed = true;
}

void UiObjectRegistry::Compact() noexcept {
  std::erase_if(entries_, [](const Entry& e) { return e.removed; });
}

}  // namespace vemlo
