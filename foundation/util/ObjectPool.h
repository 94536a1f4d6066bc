#pragma once
// A per-type pool of reusable objects. Objects are filed under their run-time type, so objects of a
// derived class pushed into an ObjectPool<T> come back only from that class's own entry. Pushing an
// object that is already pooled is ignored. Count is the number pooled now; MaxCount the most ever.

#include <memory>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/Errors.h"
#include "engine/types/Type.h"

namespace vemlo {

template <class T>
class ObjectPool {
 public:
  // One type's pooled objects: a set that answers "is it pooled" and a stack for last-in-first-out.
  template <class U>
  class TypeEntry {
   public:
    [[nodiscard]] bool Contains(const std::shared_ptr<U>& object) const { return m_Set.contains(object); }
    void Push(std::shared_ptr<U> object) {
      m_Set.insert(object);
      m_Stack.push_back(std::move(object));
    }
    std::shared_ptr<U> Pop() {
      auto object = std::move(m_Stack.back());
      m_Stack.pop_back();
      m_Set.erase(object);
      return object;
    }
    [[nodiscard]] int Length() const noexcept { return static_cast<int>(m_Stack.size()); }

   private:
    std::unordered_set<std::shared_ptr<U>> m_Set;
    std::vector<std::shared_ptr<U>> m_Stack;
  };

  void Push(std::shared_ptr<T> object) {
    if (!object) throw engine::ArgumentNullError("A pooled object cannot be null.");
    auto& entry = Pool[engine::Type::OfObject(*object)];
    if (entry.Contains(object)) return;
    entry.Push(std::move(object));
    ++m_Count;
    if (m_MaxCount < m_Count) m_MaxCount = m_Count;
  }

  // Pushes `num` new default-constructed instances of `type` (none for the null type).
  void Push(engine::Type type, int num) {
    for (int i = 0; i < num; ++i)
      if (auto instance = CreateInstance(type)) Push(std::move(instance));
  }

  // The most recently pushed object of T's own type, or a new one.
  std::shared_ptr<T> Pull() {
    if (auto pooled = PopFrom(engine::Type::Of<T>())) return pooled;
    return CreateInstance();
  }

  // The most recently pushed object of `type`, or a new instance of it. The null type is an
  // argument error.
  std::shared_ptr<T> Pull(engine::Type type) {
    if (!type) throw engine::ArgumentNullError("The type to pull cannot be null.");
    if (auto pooled = PopFrom(type)) return pooled;
    return CreateInstance(type);
  }

  // The same for a class derived from T, returned as that class.
  template <class DERRIVED>
    requires std::is_base_of_v<T, DERRIVED> && std::is_default_constructible_v<DERRIVED>
  std::shared_ptr<DERRIVED> Pull() {
    if (auto pooled = PopFrom(engine::Type::Of<DERRIVED>())) return std::static_pointer_cast<DERRIVED>(pooled);
    return std::make_shared<DERRIVED>();
  }

  // A new default-constructed instance of `type` seen as a T; the null type gives null.
  static std::shared_ptr<T> CreateInstance(engine::Type type) { return type ? type.Create<T>() : nullptr; }
  static std::shared_ptr<T> CreateInstance() {
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
      return std::make_shared<T>();
    else
      throw engine::NotSupportedError("The pooled type has no parameterless constructor.");
  }

  [[nodiscard]] int Count() const noexcept { return m_Count; }
  [[nodiscard]] int MaxCount() const noexcept { return m_MaxCount; }

 private:
  std::shared_ptr<T> PopFrom(engine::Type key) {
    const auto it = Pool.find(key);
    if (it == Pool.end() || it->second.Length() == 0) return nullptr;
    --m_Count;
    return it->second.Pop();
  }

  std::unordered_map<engine::Type, TypeEntry<T>> Pool;
  int m_Count = 0;
  int m_MaxCount = 0;
};

}  // namespace vemlo
