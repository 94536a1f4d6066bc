#pragma once
// Setup assets: data assets holding several labelled weak references of which one is used.
//
//   WeakReferenceAssetSetup<T>, <T, U>   pick one when loaded: the last reference that is set and
//                                        whose label passes FilterOnDeserialize (text labels, or
//                                        LabelEnum of U), else GetDefaultGuid; then load it (or take
//                                        it from the cache) and keep its holder
//   WeakReferenceManualLoadSetup<T>,     load on request: Load(label) asks for the first set
//   WeakReferenceManualAssetSetup<T, U>  reference with that label, else the default identifier
//   WeakReferenceEntityManualLoadSetup   the scene-entity form of the manual setup, with m_Assets
//
// A host derives its concrete setups and registers their fields with the run-time type facility
// (their references are records the loader reads and hooks). Main thread only.

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "content/assets/WeakReferenceObjectAsset.h"
#include "engine/Disposable.h"
#include "engine/assets/DataAsset.h"

namespace vemlo {

namespace internal {
template <class T, class U>
using WeakReferenceOf = std::conditional_t<std::is_void_v<U>, WeakReferenceAsset<T>, WeakReferenceAsset<T, U>>;
template <class T, class U>
struct WeakReferenceLabelOf {
  using Type = U;
  static U Of(const WeakReferenceAsset<T, U>& reference) { return reference.LabelEnum(); }
};
template <class T>
struct WeakReferenceLabelOf<T, void> {
  using Type = std::string;
  static std::string Of(const WeakReferenceAsset<T>& reference) { return reference.Label(); }
};
}  // namespace internal

template <class T, class U>
class WeakReferenceAssetSetup : public engine::DataAsset,
                                public WeakReferenceAssetSetup<>,
                                public engine::Disposable,
                                public IAsyncCompleted,
                                public engine::RecordHooks {
 public:
  using Reference = internal::WeakReferenceOf<T, U>;
  using LabelType = typename internal::WeakReferenceLabelOf<T, U>::Type;

  ~WeakReferenceAssetSetup() override {
    if (m_Holder) m_Holder->Dispose();
  }

  [[nodiscard]] std::vector<std::string> TakeAllReferenceGUID() const override {
    std::vector<std::string> guids;
    for (const auto& reference : TakeAllReferenceAsset())
      if (reference && !reference->IsNone()) guids.push_back(reference->AssetGUID());
    return guids;
  }
  void BeforeSave() override {
    OnInitAsset();
    const auto manager = OndemandResourceManager::GetInstance();
    if (!manager || manager->SimulationMode || !m_bCalledDeserialize) return;
    WeakReferenceDeserializedCache<T>::Get()->Enqueue(m_SelectedGuid, {m_Asset, m_Keeping.SourceBundle(m_Holder)});
  }
  void AfterLoad() override {
    OnInitAsset();
    const auto manager = OndemandResourceManager::GetInstance();
    if (!manager || manager->SimulationMode) return;
    m_SelectedGuid = GetDefaultGuid();
    for (const auto& reference : TakeAllReferenceAsset()) {
      if (!reference || reference->IsNone()) continue;
      if (!FilterOnDeserialize(internal::WeakReferenceLabelOf<T, U>::Of(*reference))) continue;
      m_SelectedGuid = reference->AssetGUID();
    }
    m_Keeping.Fill(*manager, m_SelectedGuid, !m_SelectedGuid.empty(), m_Asset, m_Holder);
    m_bCalledDeserialize = true;
  }
  // Gives back what the setup holds, and drops a load it still waits for.
  void Dispose() override {
    m_Keeping.Forget(m_Holder, m_Asset);
    m_Keeping.Renew();
  }
  [[nodiscard]] bool IsDone() const override {
    const auto manager = OndemandResourceManager::GetInstance();
    return !manager || !manager->IsLoadingAssetByGUID(m_SelectedGuid);
  }
  [[nodiscard]] virtual bool FilterOnDeserialize(const LabelType& label) const = 0;
  [[nodiscard]] virtual std::vector<std::shared_ptr<Reference>> TakeAllReferenceAsset() const = 0;
  virtual void OnInitAsset() = 0;
  [[nodiscard]] virtual std::string GetDefaultGuid() const { return {}; }

  [[nodiscard]] engine::Ref<T> Asset() const { return m_Asset; }

  std::shared_ptr<OnDemandAssetHolder> m_Holder;
  engine::Ref<T> m_Asset;
  std::string m_SelectedGuid;
  bool m_bCalledDeserialize = false;

 private:
  internal::ReferenceKeeping m_Keeping;
};

namespace internal {
// The manual setups' shared body: hooks that only initialise, and Load by label.
template <class T, class U>
class WeakReferenceManualSetup : public engine::DataAsset, public WeakReferenceAssetSetup<>, public engine::RecordHooks {
 public:
  using Reference = WeakReferenceOf<T, U>;
  using LabelType = typename WeakReferenceLabelOf<T, U>::Type;

  void BeforeSave() override { OnInitAsset(); }
  void AfterLoad() override { OnInitAsset(); }
  [[nodiscard]] std::vector<std::string> TakeAllReferenceGUID() const override {
    std::vector<std::string> guids;
    for (const auto& reference : TakeAllReferenceAsset())
      if (reference && !reference->IsNone()) guids.push_back(reference->AssetGUID());
    return guids;
  }
  [[nodiscard]] virtual std::string GetDefaultGuid() const { return {}; }
  [[nodiscard]] virtual std::vector<std::shared_ptr<Reference>> TakeAllReferenceAsset() const = 0;
  virtual void OnInitAsset() = 0;

  // The request for the first set reference labelled `label`, else for the default identifier;
  // none when neither exists. The caller owns the holder the task gives.
  std::shared_ptr<OndemandResourceManager::AssetTask> Load(const LabelType& label) {
    const auto manager = OndemandResourceManager::GetInstance();
    for (const auto& reference : TakeAllReferenceAsset())
      if (reference && !reference->IsNone() && WeakReferenceLabelOf<T, U>::Of(*reference) == label)
        return manager->LoadAssetByGUID(reference->AssetGUID());
    const auto fallback = GetDefaultGuid();
    if (fallback.empty()) return nullptr;
    return manager->LoadAssetByGUID(fallback);
  }
};
}  // namespace internal

template <class T>
class WeakReferenceManualLoadSetup : public internal::WeakReferenceManualSetup<T, void> {};

template <class T, class U>
class WeakReferenceManualAssetSetup : public internal::WeakReferenceManualSetup<T, U> {};

class WeakReferenceEntityManualLoadSetup : public WeakReferenceManualLoadSetup<engine::Entity> {
 public:
  [[nodiscard]] std::vector<std::shared_ptr<WeakReferenceAsset<engine::Entity>>> TakeAllReferenceAsset() const override {
    return {m_Assets.begin(), m_Assets.end()};
  }
  void OnInitAsset() override {}
  void ReadFields(const engine::AssetReader& reader) override { ReadRegisteredFields(reader); }

  std::vector<std::shared_ptr<WeakReferenceAssetEntity>> m_Assets;
};

}  // namespace vemlo
