#pragma once
// Hands an asset that a weak reference held when it was saved to the next reference of the same
// identifier that is loaded, so a copy (save then load) does not ask for the asset again. One
// cache per asset class T: identifier → first-in-first-out queue.
//
// An item keeps the asset by an engine handle and the bundle holder it came from; the reference
// that takes it retains that bundle itself. A live item stays until a load of its identifier takes
// it; items whose asset died (its bundle was unloaded) are dropped when met, and all of them when
// an item is added after a bundle unloaded, so saving without loading does not grow the cache past
// what is alive. Every cache is emptied when the on-demand manager is disposed
// (WeakReferenceCaches::ClearAll, enrolled with the manager).
//
// Main thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/ondemand/OnDemandAssetBundleHolder.h"
#include "content/ondemand/OndemandResourceManager.h"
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

// The clearing of every cache, run when the manager is disposed, and the count of bundle unloads
// that tells a cache its items may have died.
class WeakReferenceCaches {
 public:
  static void Add(std::function<void()> clear) {
    static const bool enrolled = [] {
      OndemandResourceManager::AddDisposeHook([] { ClearAll(); });
      return true;
    }();
    (void)enrolled;
    Clears().push_back(std::move(clear));
  }
  static void ClearAll() {
    for (const auto& clear : Clears()) clear();
  }
  // Changes whenever a bundle unloaded: the assets it built are dead.
  [[nodiscard]] static std::uint64_t Unloads() noexcept { return OnDemandAssetBundleHolder::BundlesUnloaded(); }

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
        if (auto cache = WeakReferenceDeserializedCache::GetInstance()) cache->Clear();
      });
      return true;
    }();
    (void)enrolled;
    auto cache = WeakReferenceDeserializedCache::GetInstance();
    return cache ? cache : WeakReferenceDeserializedCache::CreateInstance();
  }

  void Enqueue(const std::string& key, Item elem) {
    // Assets die only when something is destroyed: after a bundle unload (checked at once), or by
    // hand, which the sweep at each doubling of the cache catches.
    if (m_SweptAtUnload != WeakReferenceCaches::Unloads() || m_Items >= 2 * m_ItemsAfterSweep + kSweepSlack) DropDead();
    m_Cache[key].push_back(std::move(elem));
    ++m_Items;
  }
  // The key has a queue with at least one live item (dead ones in front are dropped).
  [[nodiscard]] bool HasQueue(const std::string& key) {
    const auto it = m_Cache.find(key);
    if (it == m_Cache.end()) return false;
    auto& queue = it->second;
    while (!queue.empty() && !queue.front().IsAlive()) {
      queue.pop_front();
      --m_Items;
    }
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
    --m_Items;
    if (it->second.empty()) m_Cache.erase(it);
    return item;
  }
  [[nodiscard]] std::size_t Count() const noexcept { return m_Items; }

 protected:
  void OnDispose() override {}

 private:
  static constexpr std::size_t kSweepSlack = 64;

  void DropDead() {
    for (auto it = m_Cache.begin(); it != m_Cache.end();) {
      m_Items -= std::erase_if(it->second, [](const Item& item) { return !item.IsAlive(); });
      it = it->second.empty() ? m_Cache.erase(it) : std::next(it);
    }
    m_SweptAtUnload = WeakReferenceCaches::Unloads();
    m_ItemsAfterSweep = m_Items;
  }
  void Clear() {
    m_Cache.clear();
    m_Items = 0;
    m_ItemsAfterSweep = 0;
  }

  std::map<std::string, std::deque<Item>> m_Cache;
  std::size_t m_Items = 0;
  std::size_t m_ItemsAfterSweep = 0;
  std::uint64_t m_SweptAtUnload = 0;
};

}  // namespace vemlo
