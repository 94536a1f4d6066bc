#pragma once
// Weak references that load what they name right after the record holding them was loaded (their
// after-load hook): an asset of class T (WeakReferenceObjectAsset<T>) or the local path of a raw
// file (WeakReferencePathAsset). Saving a reference that has loaded puts what it holds in the
// cache of its kind, from which the next loaded reference of that identifier takes it without a
// request (a copy is a save then a load).
//
// Lifetime rule. A reference keeps what it loaded: it holds the asset holder (a setup, that of its
// selected asset; the path form holds only a path), so the asset and its bundle stay loaded for as
// long as the reference lives, and assigning or destroying the reference lets them go. A reference
// in a record that a bundle built belongs to that bundle for its whole life, as recorded when the
// record was built, whatever it is assigned and loads later: what it holds is given back when the
// bundle unloads, even while the host still holds the record, and it keeps its target loaded only
// while its own bundle is in use from outside. A bundle is in use from outside while a user holds
// one of its assets (an asset holder, a façade handle), a request for it is in flight, or a
// reference outside any bundle (in the host's own records and copies) holds it; bundles that only
// keep each other, like a mutual pair or a ring of references, unload together once nothing from
// outside holds any of them. A reference to an asset of its own bundle keeps only the asset, which
// lives as long as that bundle. A copy filled from the cache retains the bundle that keeps its
// asset, also when the original kept only an asset of its own bundle, so the copy's asset lives as
// long as the copy. A load that ends after the reference was assigned or destroyed is dropped, and
// gives its bundle back.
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
// The bundle whose record a weak reference sits in, found when the reference is made: what the
// reference loads is kept by that bundle's holder too, which gives it back when it unloads and lets
// the manager tell bundles kept only by each other.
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

// What a loading reference or a setup keeps beside the asset and holder it shows: the bundle whose
// record holds it, recorded when it is made and kept whatever it is assigned later; the bundle its
// asset came from, which a save hands to the copy with the asset; and the token that drops loads
// ending after an assignment or the end of the reference.
class ReferenceKeeping {
 public:
  ReferenceKeeping() : m_Owner(ReferenceOwner::OfRecordBeingBuilt()) {}
  // A copy is a reference of its own, of whatever record is being built now.
  ReferenceKeeping(const ReferenceKeeping&) : ReferenceKeeping() {}
  // Assigned, the reference stays where it is: only what it waits for is dropped.
  ReferenceKeeping& operator=(const ReferenceKeeping&) {
    Renew();
    return *this;
  }

  // Loads ending from now on are dropped.
  void Renew() { m_Life.Renew(); }

  // Gives back the asset and holder a reference shows.
  template <class T>
  void Forget(std::shared_ptr<OnDemandAssetHolder>& holder, engine::Ref<T>& asset) {
    if (holder) holder->Dispose();
    holder.reset();
    asset = engine::Ref<T>();
    m_From.reset();
  }

  // An after-load hook's fill of `asset` and `holder` for `guid`: from the deserialised cache when
  // a save left the item there, else, when `load`, by a load whose completion is dropped once this
  // keeping was renewed or ended with its reference. What it fills is kept as the owner keeps it.
  template <class T>
  void Fill(OndemandResourceManager& manager, const std::string& guid, bool load, engine::Ref<T>& asset,
            std::shared_ptr<OnDemandAssetHolder>& holder) {
    if (auto item = WeakReferenceDeserializedCache<T>::Get()->Dequeue(guid)) {
      Forget(holder, asset);
      asset = item->asset;
      m_From = item->bundle;
      auto kept = RetainFromCache(guid, item->bundle);
      if (kept) kept->Asset = asset.Lock();
      holder = m_Owner.Keep(std::move(kept));
    } else if (load) {
      // `asset`, `holder` and this keeping live as long as the watched token.
      manager.LoadAssetByGUID(guid)->then([this, &asset, &holder, alive = m_Life.Watch()](std::shared_ptr<OnDemandAssetHolder> loaded) {
        if (alive.expired()) {
          if (loaded) loaded->Dispose();
          return;
        }
        Forget(holder, asset);
        asset = engine::Ref<T>(loaded ? loaded->template GetAsset<T>() : nullptr);
        if (loaded) m_From = loaded->BundleHolder();
        holder = m_Owner.Keep(std::move(loaded));
      });
    }
  }

  // The bundle that keeps the asset shown, for the cache item a save leaves: also when the
  // reference keeps no holder, its asset being one of its own bundle's.
  [[nodiscard]] std::shared_ptr<OnDemandAssetBundleHolder> SourceBundle(const std::shared_ptr<OnDemandAssetHolder>& holder) const {
    if (holder && holder->BundleHolder()) return holder->BundleHolder();
    return m_From.lock();
  }

 private:
  ReferenceOwner m_Owner;
  WeakReferenceLife m_Life;
  std::weak_ptr<OnDemandAssetBundleHolder> m_From;
};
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
  // Names what `other` names and holds nothing; a load this reference asked for is dropped. The
  // record it sits in stays its owner.
  WeakReferenceObjectAsset& operator=(const WeakReferenceObjectAsset& other) {
    if (this != &other) {
      WeakReferenceAsset<T>::operator=(other);
      m_Keeping.Forget(m_Holder, m_Obj);
      m_bCalledDeserialize = false;
      m_Keeping.Renew();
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
    m_Keeping.Fill(*manager, this->m_AssetGUID, !m_Obj && !this->IsNone(), m_Obj, m_Holder);
    m_bCalledDeserialize = true;
  }
  void BeforeSave() override {
    const auto manager = OndemandResourceManager::GetInstance();
    if (!manager || manager->SimulationMode || !m_bCalledDeserialize) return;
    WeakReferenceDeserializedCache<T>::Get()->Enqueue(this->m_AssetGUID, {m_Obj, m_Keeping.SourceBundle(m_Holder)});
  }

  engine::Ref<T> m_Obj;
  std::shared_ptr<OnDemandAssetHolder> m_Holder;
  bool m_bCalledDeserialize = false;

 private:
  internal::ReferenceKeeping m_Keeping;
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
