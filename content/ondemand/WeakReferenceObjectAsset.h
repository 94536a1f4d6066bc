#pragma once
// Weak references that load what they name right after the record holding them was loaded (their
// after-load hook): an asset of class T (WeakReferenceObjectAsset<T>) or the local path of a raw
// file (WeakReferencePathAsset). Saving a reference that has loaded puts what it holds in the
// cache of its kind, from which the next loaded reference of that identifier takes it without a
// request (a copy is a save then a load).
//
// The reference keeps the asset holder of what it loaded (a transient field): the asset lives, and
// its bundle stays loaded, while the reference does. A copy filled from the cache retains the
// bundle itself. An asset of the reference's own bundle is not retained that way (the bundle would
// hold itself); it lives as long as that bundle. Two bundles whose assets weakly refer to each
// other do keep each other loaded until one of the references is gone (released from outside).
//
// Done (IsDone) means its identifier is not among the manager's requests by identifier in flight;
// a failed load (unknown identifier, no catalog, a missing bundle) leaves the asset empty and says
// nothing more.
//
// Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "content/ondemand/OndemandResourceManager.h"
#include "content/ondemand/WeakReferenceAsset.h"
#include "content/ondemand/WeakReferenceDeserializedCache.h"
#include "content/ondemand/WeakReferenceLife.h"
#include "engine/assets/RecordHooks.h"
#include "engine/bundles/AssetBundles.h"
#include "foundation/scheduling/IAsyncTask.h"

namespace vemlo {

template <class T = void, class U = void>
class WeakReferenceAssetSetup;

// What every setup and single loading reference answers: the identifiers it refers to.
template <>
class WeakReferenceAssetSetup<void, void> {
 public:
  virtual ~WeakReferenceAssetSetup() = default;
  [[nodiscard]] virtual std::vector<std::string> TakeAllReferenceGUID() const = 0;
};

namespace internal {
// Whether a loaded holder's asset sits in the bundle `owner` names (the bundle of the record whose
// reference loaded it). Keeping that holder would retain the bundle from inside itself, so it
// could never unload; the asset lives as long as its bundle, which its owner's users keep.
inline bool IsInOwnBundle(const std::shared_ptr<OnDemandAssetHolder>& holder, const std::string& owner) {
  if (owner.empty() || !holder || !holder->BundleHolder()) return false;
  const auto bundle = holder->BundleHolder()->Bundle();
  return bundle && bundle->Name() == owner;
}
// Keeps the holder of a loaded asset in a reference and hands it, with the asset, to a copy.
inline std::shared_ptr<OnDemandAssetHolder> RetainFromCache(const std::string& guid,
                                                            const std::shared_ptr<OnDemandAssetBundleHolder>& bundle) {
  if (!bundle || bundle->Disposed()) return nullptr;
  return std::make_shared<OnDemandAssetHolder>(guid, bundle);
}
}  // namespace internal

template <class T = engine::Object>
class WeakReferenceObjectAsset : public WeakReferenceAsset<T>,
                                 public WeakReferenceAssetSetup<>,
                                 public IAsyncCompleted,
                                 public engine::RecordHooks {
 public:
  ~WeakReferenceObjectAsset() override {
    if (m_Holder) m_Holder->Dispose();
  }
  WeakReferenceObjectAsset() = default;
  // A copy names the same asset but holds nothing: it loads (or takes from the cache) itself.
  WeakReferenceObjectAsset(const WeakReferenceObjectAsset& other) : WeakReferenceAsset<T>(other) {}
  WeakReferenceObjectAsset& operator=(const WeakReferenceObjectAsset& other) {
    if (this != &other) {
      WeakReferenceAsset<T>::operator=(other);
      Forget();
    }
    return *this;
  }

  [[nodiscard]] engine::Ref<T> OBJECT() const { return m_Obj; }
  [[nodiscard]] const std::shared_ptr<OnDemandAssetHolder>& Holder() const noexcept { return m_Holder; }

  [[nodiscard]] bool IsDone() const override {
    const auto manager = OndemandResourceManager::GetInstance();
    return !manager || !manager->IsLoadingAssetByGUID(this->m_AssetGUID);
  }
  [[nodiscard]] std::vector<std::string> TakeAllReferenceGUID() const override {
    if (this->IsNone()) return {};
    return {this->m_AssetGUID};
  }

  void AfterLoad() override {
    const auto manager = OndemandResourceManager::GetInstance();
    if (!manager || manager->SimulationMode) return;
    auto cache = WeakReferenceDeserializedCache<T>::Get();
    if (auto item = cache->Dequeue(this->m_AssetGUID)) {
      Forget();
      m_Obj = item->asset;
      m_Holder = internal::RetainFromCache(this->m_AssetGUID, item->bundle);
      if (m_Holder) m_Holder->Asset = m_Obj.Lock();
    } else if (!m_Obj && !this->IsNone()) {
      manager->LoadAssetByGUID(this->m_AssetGUID)
          ->then([this, alive = m_Life.Watch(), owner = engine::AssetBundles::NameOfBundleBeingBuilt()](std::shared_ptr<OnDemandAssetHolder> holder) {
            if (alive.expired()) {
              if (holder) holder->Dispose();
              return;
            }
            Forget();
            m_Obj = engine::Ref<T>(holder ? holder->template GetAsset<T>() : nullptr);
            if (internal::IsInOwnBundle(holder, owner)) holder->Dispose();
            else m_Holder = std::move(holder);
          });
    }
    m_bCalledDeserialize = true;
  }
  void BeforeSave() override {
    const auto manager = OndemandResourceManager::GetInstance();
    if (!manager || manager->SimulationMode || !m_bCalledDeserialize) return;
    WeakReferenceDeserializedCache<T>::Get()->Enqueue(this->m_AssetGUID, {m_Obj, m_Holder ? m_Holder->BundleHolder() : nullptr});
  }

  engine::Ref<T> m_Obj;
  std::shared_ptr<OnDemandAssetHolder> m_Holder;
  bool m_bCalledDeserialize = false;

 private:
  void Forget() {
    if (m_Holder) m_Holder->Dispose();
    m_Holder.reset();
    m_Obj = engine::Ref<T>();
  }
  WeakReferenceLife m_Life;
};

// The scene-entity form (over the engine's base object, like the plain form).
class WeakReferenceEntityAsset final : public WeakReferenceObjectAsset<engine::Object> {};

class WeakReferencePathAsset final : public WeakReferenceAsset<>,
                                     public WeakReferenceAssetSetup<>,
                                     public IAsyncCompleted,
                                     public engine::RecordHooks {
 public:
  WeakReferencePathAsset() = default;
  WeakReferencePathAsset(const WeakReferencePathAsset& other) : WeakReferenceAsset<>(other) {}
  WeakReferencePathAsset& operator=(const WeakReferencePathAsset& other) {
    if (this != &other) {
      WeakReferenceAsset<>::operator=(other);
      m_path.clear();
      m_bCalledDeserialize = false;
    }
    return *this;
  }

  [[nodiscard]] const std::string& PATH() const noexcept { return m_path; }
  [[nodiscard]] bool IsDone() const override;
  [[nodiscard]] std::vector<std::string> TakeAllReferenceGUID() const override;
  void AfterLoad() override;
  void BeforeSave() override;

  std::string m_path;
  bool m_bCalledDeserialize = false;

 private:
  WeakReferenceLife m_Life;
};

}  // namespace vemlo
