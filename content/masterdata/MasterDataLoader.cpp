/*
 * Drives loaders by polling: Load files a request with the master data system once, then returns
 * false until the task has been marked loaded. Single-row and table loaders share this state
 * machine, and the multi loader combines the results of its row loaders. The store is looked up
 * through the system at each use, so reading before the system has one throws.
 */
#include "content/masterdata/MasterDataLoader.h"

namespace vemlo {

namespace internal {

bool MasterDataLoadTaskBase::Load() {
  if (!m_bLoaded) {
    if (!m_LoadTask) m_LoadTask = MasterDataSystem::RequestLoad(std::static_pointer_cast<MasterDataLoadTaskBase>(shared_from_this()));
    return false;
  }
  // A failure is reported by returning true once, with the request dropped so that the next Load
  // makes a new one. After a success the state stays, and further calls return true without a
  // request.
  if (!m_OK) {
    m_bLoaded = false;
    m_LoadTask = nullptr;
  }
  return true;
}

IKeyValueLocator& MasterDataLoadTaskBase::Store() {
  const auto system = MasterDataSystem::GetInstance();
  if (!system || !system->Locator()) throw engine::InvalidOperationError("The master data system has no store yet.");
  return *system->Locator();
}

// Taking the loader by value keeps it alive while the routine is suspended between steps.
engine::RoutineOf<bool> LoadUntilDone(std::shared_ptr<IMasterDataLoader> loader) {
  while (!loader->Load()) co_yield false;
  co_yield loader->OK();
}

}  // namespace internal

std::shared_ptr<IKeyValueLocator> MasterDataTableLoader::StoreShared() {
  const auto system = MasterDataSystem::GetInstance();
  if (!system || !system->Locator()) throw engine::InvalidOperationError("The master data system has no store yet.");
  return system->Locator();
}

MasterDataMultiLoader::MasterDataMultiLoader(const std::string& ns, const std::vector<std::string>& keys) {
  m_Loaders.reserve(keys.size());
  for (const auto& key : keys) m_Loaders.push_back(std::make_shared<MasterDataLoader>(ns, key));
}

bool MasterDataMultiLoader::Load() {
  bool all = true;
  // Load stands left of && so that a loader still pending does not stop the later ones from being
  // polled.
  for (const auto& loader : m_Loaders) all = loader->Load() && all;
  return all;
}

// With one row loaded and another failed at its first request, OK and Error are both false, so a
// false Error does not mean success.
bool MasterDataMultiLoader::OK() const { return Every(&MasterDataLoader::OK); }
bool MasterDataMultiLoader::NotFoundError() const { return Every(&MasterDataLoader::NotFoundError); }
bool MasterDataMultiLoader::DownloadError() const { return Every(&MasterDataLoader::DownloadError); }
bool MasterDataMultiLoader::Error() const { return Every(&MasterDataLoader::Error); }

std::shared_ptr<MasterDataLoader> MasterDataSystem::CreateLoader(const std::string& ns, const std::string& key) {
  return std::make_shared<MasterDataLoader>(ns, key);
}
std::shared_ptr<MasterDataMultiLoader> MasterDataSystem::CreateMultiLoader(const std::string& ns, const std::vector<std::string>& keys) {
  return std::make_shared<MasterDataMultiLoader>(ns, keys);
}
std::shared_ptr<MasterDataTableLoader> MasterDataSystem::CreateTableLoader(const std::string& ns) {
  return std::make_shared<MasterDataTableLoader>(ns);
}

}  // namespace vemlo
