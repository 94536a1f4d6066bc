#pragma once
// Hands an asset that a weak reference held when it was saved to the next reference of the same
// identifier that is loaded, so a copy (save then load) does not ask for the asset again. One
// cache per asset class T: identifier → first-in-first-out queue.
//
// An item keeps the asset by an engine handle and the bundle holder it came from; the reference
// that takes it retains that bundle itself. Items whose asset died meanwhile (its bundle was
// unloaded) are dropped when met. Every cache is emptied when the on-demand manager is disposed
// (WeakReferenceCaches::ClearAll).
//
// Main thread only.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/ondemand/OnDemandAssetBundleHolder.h"
#include "engine/Object.h"
#include "foundation/singletons/SingletonCS.h"

namespace vemlo {

// What one cache keeps per saved reference.
template <class T>
struct WeakReferenceCachedItem {
  engine::Ref<T> asset;
  std::shared_ptr<OnDemandAssetBundleHolder> bundle;
  [[nodiscard]] bool IsAlive() const { return static_cast<bool>(asset); }
};
template <>
struct WeakReferenceCachedItem<std::string> {
  std::string asset;
  [[nodiscard]] bool IsAlive() const { return true; }
};

// The clearing of every cache, run when the manager is disposed.
class WeakReferenceCaches {
 public:
  static void Add(std::function<void()> clear) { Clears().push_back(std::move(clear)); }
  static void ClearAll() {
    for (const auto& clear : Clears()) clear();
  }

 private:
  static std::vector<std::function<void()>>& Clears() {
    static std::vector<std::function<void()>> clears;
    return clears;
  }
};

template <class T>
class WeakReferenceDeserializedCache final : public SingletonCS<WeakReferenceDeserializedCache<T>> {
 public:
  using Item = WeakReferenceCachedItem<T>;

  WeakReferenceDeserializedCache() = default;

  // The cache of T, made (and enrolled for clearing) on first use.
  static std::shared_ptr<WeakReferenceDeserializedCache> Get() {
    static const bool enrolled = [] {
      WeakReferenceCaches::Add([] {
        if (auto cache = WeakReferenceDeserializedCache::GetInstance()) cache->m_Cache.clear();
      });
      return true;
    }();
    (void)enrolled;
    auto cache = WeakReferenceDeserializedCache::GetInstance();
    return cache ? cache : WeakReferenceDeserializedCache::CreateInstance();
  }

  void Enqueue(const std::string& key, Item elem) { m_Cache[key].push_back(std::move(elem)); }
  // The key has a queue with at least one live item (dead ones in front are dropped).
  [[nodiscard]] bool HasQueue(const std::string& key) {
    const auto it = m_Cache.find(key);
    if (it == m_Cache.end()) return false;
    auto& queue = it->second;
    while (!queue.empty() && !queue.front().IsAlive()) queue.pop_front();
    if (queue.empty()) {
      m_Cache.erase(it);
      return false;
    }
    return true;
  }
  // The oldest live item of the key's queue; none when there is none. An emptied queue goes.
  std::optional<Item> Dequeue(const std::string& key) {
    if (!HasQueue(key)) return std::nullopt;
    const auto it = m_Cache.find(key);
    Item item = std::move(it->second.front());
    it->second.pop_front();
    if (it->second.empty()) m_Cache.erase(it);
    return item;
  }
  [[nodiscard]] std::size_t Count() const noexcept {
    std::size_t count = 0;
    for (const auto& [key, queue] : m_Cache) count += queue.size();
    return count;
  }

  std::map<std::string, std::deque<Item>> m_Cache;

 protected:
  void OnDispose() override {}
};

}  // namespace vemlo
