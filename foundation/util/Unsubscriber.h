#pragma once
// Subscription tokens: disposing one undoes a registration. Three forms:
//   Unsubscriber<T>        one entry of a list of T, with an optional callback run before removal
//   Unsubscriber<T, U>     one entry of a collection U of T
//   Unsubscriber<T, K, U>  one key of a dictionary U from K to T, with an optional callback run after
// A token refers to its collection weakly: once the owner of the collection is gone, disposing does
// nothing. A token can be disposed any number of times; each disposal re-tests its condition.

#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "engine/CheckedList.h"
#include "engine/Disposable.h"

namespace vemlo {

namespace internal {

template <class T>
bool IsNullValue(const T& value) {
  if constexpr (requires { value == nullptr; })
    return value == nullptr;
  else
    return false;
}

template <class C, class T>
bool CollectionContains(const C& collection, const T& item) {
  if constexpr (requires { collection.Contains(item); })
    return collection.Contains(item);
  else
    return std::find(collection.begin(), collection.end(), item) != collection.end();
}

template <class C, class T>
void CollectionAdd(C& collection, T item) {
  if constexpr (requires { collection.Add(std::move(item)); })
    collection.Add(std::move(item));
  else if constexpr (requires { collection.push_back(std::move(item)); })
    collection.push_back(std::move(item));
  else
    collection.insert(std::move(item));
}

// Removes the first entry equal to `item`.
template <class C, class T>
void CollectionRemove(C& collection, const T& item) {
  if constexpr (requires { collection.Remove(item); }) {
    collection.Remove(item);
  } else {
    const auto it = std::find(collection.begin(), collection.end(), item);
    if (it != collection.end()) collection.erase(it);
  }
}

}  // namespace internal

template <class T, class... Rest>
class Unsubscriber;

// One entry of a list.
template <class T>
class Unsubscriber<T> final : public engine::Disposable {
 public:
  using List = engine::CheckedList<T>;
  using DisposedCallback = std::function<void(const T&)>;

  // Records only: the registering code adds the observer itself.
  Unsubscriber(const std::shared_ptr<List>& observers, T observer, DisposedCallback disposed = nullptr)
      : m_Observers(observers), m_Observer(std::move(observer)), m_Disposed(std::move(disposed)) {}

  // If the list still holds the observer: the callback first, then the first equal entry goes.
  void Dispose() override {
    const auto observers = m_Observers.lock();
    if (!observers || internal::IsNullValue(m_Observer) || !observers->Contains(m_Observer)) return;
    if (m_Disposed) m_Disposed(m_Observer);
    observers->Remove(m_Observer);
  }

 private:
  std::weak_ptr<List> m_Observers;
  T m_Observer;
  DisposedCallback m_Disposed;
};

// One entry of a collection.
template <class T, class U>
class Unsubscriber<T, U> final : public engine::Disposable {
 public:
  // Adds the observer to the collection and returns its token.
  static std::shared_ptr<Unsubscriber> SubscribeAndCreate(const std::shared_ptr<U>& observers, T observer) {
    internal::CollectionAdd(*observers, observer);
    return Create(observers, std::move(observer));
  }
  // A token only; nothing is added.
  static std::shared_ptr<Unsubscriber> Create(const std::shared_ptr<U>& observers, T observer) {
    return std::shared_ptr<Unsubscriber>(new Unsubscriber(observers, std::move(observer), false));
  }
  // A token whose disposal does nothing.
  static std::shared_ptr<Unsubscriber> CreateDummy() { return std::shared_ptr<Unsubscriber>(new Unsubscriber({}, T{}, true)); }

  void Dispose() override {
    if (m_bDummy) return;
    const auto observers = m_Observers.lock();
    if (!observers || internal::IsNullValue(m_Observer) || !internal::CollectionContains(*observers, m_Observer)) return;
    internal::CollectionRemove(*observers, m_Observer);
  }

 private:
  Unsubscriber(const std::shared_ptr<U>& observers, T observer, bool dummy)
      : m_Observers(observers), m_Observer(std::move(observer)), m_bDummy(dummy) {}

  std::weak_ptr<U> m_Observers;
  T m_Observer;
  bool m_bDummy;
};

// One key of a dictionary.
template <class T, class K, class U>
class Unsubscriber<T, K, U> final : public engine::Disposable {
 public:
  using DisposeCallBack = std::function<void(const K&)>;

  // Stores the value under the key (inserting or replacing) and returns the key's token.
  static std::shared_ptr<Unsubscriber> SubscribeAndCreate(const std::shared_ptr<U>& observers, K key, T value,
                                                          DisposeCallBack callback = nullptr) {
    observers->insert_or_assign(key, std::move(value));
    return std::shared_ptr<Unsubscriber>(new Unsubscriber(observers, std::move(key), false, std::move(callback)));
  }
  static std::shared_ptr<Unsubscriber> Create(const std::shared_ptr<U>& observers, K key) {
    return std::shared_ptr<Unsubscriber>(new Unsubscriber(observers, std::move(key), false, nullptr));
  }
  static std::shared_ptr<Unsubscriber> CreateDummy() { return std::shared_ptr<Unsubscriber>(new Unsubscriber({}, K{}, true, nullptr)); }

  // If the dictionary still holds the key: the key goes first, then the callback runs.
  void Dispose() override {
    if (m_bDummy) return;
    const auto observers = m_Observers.lock();
    if (!observers || internal::IsNullValue(m_Key) || observers->find(m_Key) == observers->end()) return;
    observers->erase(m_Key);
    if (m_DisposeCallBack) m_DisposeCallBack(m_Key);
  }

 private:
  Unsubscriber(const std::shared_ptr<U>& observers, K key, bool dummy, DisposeCallBack callback)
      : m_Observers(observers), m_Key(std::move(key)), m_bDummy(dummy), m_DisposeCallBack(std::move(callback)) {}

  std::weak_ptr<U> m_Observers;
  K m_Key;
  bool m_bDummy;
  DisposeCallBack m_DisposeCallBack;
};

}  // namespace vemlo
