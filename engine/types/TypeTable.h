#pragma once
// A value per type, found by the type's index (Type::Index) instead of a hash: for a walk that
// works something out once per class it meets (the fields it follows, how it treats them) and
// asks for it again at every object.
//
//   TypeTable<Plan> plans;
//   auto [plan, added] = plans.TryEmplace(object.type);
//   if (added) plan.fields = ...;
//
// Values stay put while the table grows, so a reference to one stays good after later insertions.
// One thread at a time, like the walk that owns it.

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Errors.h"
#include "engine/types/Type.h"

namespace engine {

template <class V>
class TypeTable {
 public:
  // The value kept for `type`, or null (always null for the null type).
  [[nodiscard]] V* Find(Type type) noexcept {
    const std::size_t index = type.Index();
    return index < values_.size() ? values_[index].get() : nullptr;
  }
  [[nodiscard]] const V* Find(Type type) const noexcept {
    const std::size_t index = type.Index();
    return index < values_.size() ? values_[index].get() : nullptr;
  }

  // The value kept for `type`, default-constructed when there was none; `second` is true when it
  // was made by this call. The null type has no entry: argument null.
  std::pair<V&, bool> TryEmplace(Type type) {
    if (!type) throw ArgumentNullError("A type table keeps values of types, not of the null type.");
    const std::size_t index = type.Index();
    if (index >= values_.size()) values_.resize(index + 1);
    auto& value = values_[index];
    if (value) return {*value, false};
    value = std::make_unique<V>();
    ++size_;
    return {*value, true};
  }

  // How many types have a value.
  [[nodiscard]] std::size_t Size() const noexcept { return size_; }

 private:
  std::vector<std::unique_ptr<V>> values_;  // by index; empty where a type has no value
  std::size_t size_ = 0;
};

}  // namespace engine
