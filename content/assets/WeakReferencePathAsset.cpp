/*
 * Resolves a weak reference to the path of a raw file. After loading, the path comes from a value
 * cached under the same GUID or, failing that, from an asynchronous request to the manager. Before
 * saving, an object that has been through AfterLoad puts its path into that cache for a later
 * AfterLoad to take up.
 */
#include "content/assets/WeakReferenceObjectAsset.h"

namespace vemlo {

bool WeakReferencePathAsset::IsDone() const {
  const auto manager = OndemandResourceManager::GetInstance();
  return !manager || !manager->IsLoadingAssetByGUID(m_AssetGUID);
}

std::vector<std::string> WeakReferencePathAsset::TakeAllReferenceGUID() const {
  if (IsNone()) return {};
  return {m_AssetGUID};
}

void WeakReferencePathAsset::AfterLoad() {
  // Raw files have no simulation form to skip: the path is asked for in every mode.
  auto cache = WeakReferenceDeserializedCache<std::string>::Get();
  if (auto item = cache->Dequeue(m_AssetGUID)) {
    m_path = item->asset;
  } else if (m_path.empty() && !IsNone()) {
    if (const auto manager = OndemandResourceManager::GetInstance())
      manager->LoadResourcePathByGUID(m_AssetGUID)->then([this, alive = m_Life.Watch()](std::string path) {
        // The request may finish after this object is gone, so the watch is tested before the
        // member is touched.
        if (!alive.expired()) m_path = std::move(path);
      });
  }
  m_bCalledDeserialize = true;
}

void WeakReferencePathAsset::BeforeSave() {
  if (!m_bCalledDeserialize) return;
  WeakReferenceDeserializedCache<std::string>::Get()->Enqueue(m_AssetGUID, {m_path});
}

}  // namespace vemlo
