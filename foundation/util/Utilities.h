#pragma once
// Small static helpers: reference counts kept in a dictionary, disposal of whole collections, a
// unique append, and the number of handlers in a callback.

#include <algorithm>
#include <functional>
#include <memory>

#include "engine/Delegate.h"
#include "engine/Event.h"

namespace vemlo {

class DictionaryUtil {
 public:
  // A missing key is stored with 1; a present one goes up by one.
  template <class Map, class K>
  static void CountUp(Map& dictionary, const K& key) {
    const auto it = dictionary.find(key);
    if (it == dictionary.end())
      dictionary.emplace(key, 1);
    else
      it->second += 1;
  }
  // A missing key: nothing. Otherwise one down; at 0 or below the key goes.
  template <class Map, class K>
  static void CountDownAndRemove(Map& dictionary, const K& key) {
    const auto it = dictionary.find(key);
    if (it == dictionary.end()) return;
    const auto n = it->second - 1;
    if (n <= 0)
      dictionary.erase(it);
    else
      it->second = n;
  }
};

class DisposeUtil {
 public:
  // Disposes every element (every value of a dictionary, keys untouched) in enumeration order; the
  // first disposal that throws stops the walk. Null elements have nothing to dispose.
  template <class Collection>
  static void DisposeALL(const Collection& collection) {
    for (const auto& element : collection) {
      if constexpr (requires { typename Collection::mapped_type; })
        DisposeOne(element.second);
      else
        DisposeOne(element);
    }
  }

 private:
  template <class D>
  static void DisposeOne(const D& disposable) {
    if constexpr (requires { disposable->Dispose(); }) {
      if (disposable) disposable->Dispose();
    } else {
      disposable.Dispose();
    }
  }
};

class ListUtil {
 public:
  // Appends the value unless the list already holds an equal one.
  template <class List, class V>
  static void AddUnique(List& list, const V& value) {
    if (std::find(list.begin(), list.end(), value) != list.end()) return;
    if constexpr (requires { list.Add(value); })
      list.Add(value);
    else
      list.push_back(value);
  }
};

class DelegateUtil {
 public:
  // The number of handlers combined in a callback; 0 for an empty one.
  template <class... Args>
  static int GetLength(const engine::Event<Args...>& callback) noexcept {
    return static_cast<int>(callback.Count());
  }
  template <class Signature>
  static int GetLength(const engine::Delegate<Signature>& callback) noexcept {
    return callback ? 1 : 0;
  }
  template <class Signature>
  static int GetLength(const std::function<Signature>& callback) noexcept {
    return callback ? 1 : 0;
  }
};

// Profiling marks; they do nothing here.
class ProfilerFunction {
 public:
  template <class Name>
  static void BeginSample(const Name&) noexcept {}
  template <class Name, class Target>
  static void BeginSample(const Name&, const Target&) noexcept {}
  static void EndSample() noexcept {}
};

}  // namespace vemlo
