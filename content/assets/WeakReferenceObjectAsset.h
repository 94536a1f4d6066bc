#pragma once
// Weak references that load what they name right after the record holding them was loaded (their
// after-load hook): an asset of class T (WeakReferenceObjectAsset<T>) or the local path of a raw
// file (WeakReferencePathAsset). Saving a reference that has loaded puts what it holds in the
// cache of its kind, from which the next loaded reference of that identifier takes it without a
// request (a copy is a save then a load).
//
// Lifetime rule. A reference keeps what it loaded: it holds the asset holder (a setup, that of its
// selected asset; the path form holds only a path), so the asset and its bundle stay loaded for as
// long as the reference lives (a copy filled from the cache retains the bundle itself), and
// assigning or destroying the reference lets them go. A reference in a
// record that a bundle built belongs to that bundle: what it holds is given back when the bundle
// unloads, even while the host still holds the record, and it keeps its target loaded only while
// its own bundle is in use from outside. A bundle is in use from outside while a user holds one of
// its assets (an asset holder, a façade handle), a request for it is in flight, or a reference
// outside any bundle (in the host's own records and copies) holds it; bundles that only keep each
// other, like a mutual pair or a ring of references, unload together once nothing from outside
// holds any of them. A reference to an asset of its own bundle keeps only the asset, which lives
// as long as that bundle. A load that ends after the reference was assigned or destroyed is
// dropped, and gives its bundle back.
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
#include "content/assets/WeakReferenceAsset.h"
#include "content/assets/WeakReferenceDeserializedCache.h"
#include "content/assets/WeakReferenceLife.h"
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
// The bundle whose record a weak reference sits in, as the reference's after-load hook sees it:
// what the reference then loads is kept by that bundle's holder too, which gives it back when it
// unloads and lets the manager tell bundles kept only by each other.
class ReferenceOwner {
 public:
  // The bundle being built now; none outside a bundle build (a record of the host's).
  [[nodiscard]] static ReferenceOwner OfRecordBeingBuilt() {
    ReferenceOwner owner;
    owner.m_Name = engine::AssetBundles::NameOfBundleBeingBuilt();
    if (owner.m_Name.empty()) return owner;
    if (const auto manager = OndemandResourceManager::GetInstance()) {
      const auto bundle = manager->HolderOfOpenBundle(owner.m_Name);
      owner.m_Bundle = bundle;
      owner.m_Resolved = bundle != nullptr;
    }
    return owner;
  }

  // What the reference keeps of a holder it was given: the holder, adopted by the owner's bundle
  // holder; none (the holder disposed here) for an asset of the owner's own bundle, which would
  // keep itself loaded, or once the owner is gone.
  [[nodiscard]] std::shared_ptr<OnDemandAssetHolder> Keep(std::shared_ptr<OnDemandAssetHolder> holder) const {
    if (!holder || m_Name.empty()) return holder;
    const auto target = holder->BundleHolder();
    const auto owner = m_Bundle.lock();
    const bool own = !target || (owner && target == owner) || (target->Bundle() && target->Bundle()->Name() == m_Name);
    if (own || (m_Resolved && !owner)) {
      holder->Dispose();
      return nullptr;
    }
    if (!owner) return holder;  // a bundle the manager did not open: the reference alone keeps it
    owner->AdoptReferenceHolder(holder);
    return holder->IsDisposed() ? nullptr : holder;
  }

 private:
  std::string m_Name;
  std::weak_ptr<OnDemandAssetBundleHolder> m_Bundle;
  bool m_Resolved = false;
};

// A holder of a cached asset for a copy, which retains the bundle itself.
inline std::shared_ptr<OnDemandAssetHolder> RetainFromCache(const std::string& guid,
                                                            const std::shared_ptr<OnDemandAssetBundleHolder>& bundle) {
  if (!bundle || bundle->Disposed()) return nullptr;
  return std::make_shared<OnDemandAssetHolder>(guid, bundle);
}

// Gives back what a reference or a setup holds of the asset it loaded.
template <class T>
void ForgetHeld(std::shared_ptr<OnDemandAssetHolder>& holder, engine::Ref<T>& asset) {
  if (holder) holder->Dispose();
  holder.reset();
  asset = engine::Ref<T>();
}

// An after-load hook's fill of `asset` and `holder` for `guid`: from the deserialised cache when a
// save left the item there, else, when `load`, by a load whose completion is dropped once `life`
// was renewed or destroyed with its owner. What it fills is kept as the record's bundle keeps it.
template <class T>
void FillAfterLoad(OndemandResourceManager& manager, const std::string& guid, bool load, engine::Ref<T>& asset,
                   std::shared_ptr<OnDemandAssetHolder>& holder, const WeakReferenceLife& life) {
  const auto owner = ReferenceOwner::OfRecordBeingBuilt();
  if (auto item = WeakReferenceDeserializedCache<T>::Get()->Dequeue(guid)) {
    ForgetHeld(holder, asset);
    asset = item->asset;
    auto kept = RetainFromCache(guid, item->bundle);
    if (kept) kept->Asset = asset.Lock();
    holder = owner.Keep(std::move(kept));
  } else if (load) {
    // `asset` and `holder` live as long as `life`, whose watch the completion checks first.
    manager.LoadAssetByGUID(guid)->then(
        [&asset, &holder, alive = life.Watch(), owner](std::shared_ptr<OnDemandAssetHolder> loaded) {
          if (alive.expired()) {
            if (loaded) loaded->Dispose();
            return;
          }
          ForgetHeld(holder, asset);
          asset = engine::Ref<T>(loaded ? loaded->template GetAsset<T>() : nullptr);
          holder = owner.Keep(std::move(loaded));
        });
  }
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
  // Names what `other` names and holds nothing; a load this reference asked for is dropped.
  WeakReferenceObjectAsset& operator=(const WeakReferenceObjectAsset& other) {
    if (this != &other) {
      WeakReferenceAsset<T>::operator=(other);
      Forget();
      m_bCalledDeserialize = false;
      m_Life.Renew();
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
    internal::FillAfterLoad(*manager, this->m_AssetGUID, !m_Obj && !this->IsNone(), m_Obj, m_Holder, m_Life);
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
  void Forget() { internal::ForgetHeld(m_Holder, m_Obj); }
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
  // Names what `other` names and holds no path; a load this reference asked for is dropped.
  WeakReferencePathAsset& operator=(const WeakReferencePathAsset& other) {
    if (this != &other) {
      WeakReferenceAsset<>::operator=(other);
      m_path.clear();
      m_bCalledDeserialize = false;
      m_Life.Renew();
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
