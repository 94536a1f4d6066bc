/*
 * Joins one scene component to the shared on-demand manager: the configuration calls and queries
 * pass straight through, while batches and load runs are tracked here. A batch made by
 * CreateLoader joins m_AssetLoaders and is advanced by OnFrame until done; StartLoading starts
 * each handle's routine and records its run, so that OnDestroyed can end the runs still open.
 * OnFrame also empties AssetHoldersDelete, which handles fill when their count reaches zero. Code
 * that needs the component goes through Require, which throws rather than returning nothing.
 */
#include "content/assets/AssetBundleSystem.h"

#include <algorithm>
#include <utility>

#include "engine/Entity.h"
#include "engine/scene/SceneLoader.h"

namespace vemlo {

std::shared_ptr<OndemandResourceManager> AssetBundleSystem::Manager() { return OndemandResourceManager::GetInstance(); }

AssetBundleSystem& AssetBundleSystem::Require(const char* what) {
  const auto instance = GetInstance();
  if (!instance)
    throw engine::InvalidOperationError(std::string(what) + " needs an AssetBundleSystem in the scene; there is none.");
  // Listeners raised from OnDestroyed can call back into here while the instance is still found,
  // so presence alone is not enough.
  if (instance->m_Going)
    throw engine::InvalidOperationError(std::string(what) + " was refused: the AssetBundleSystem is being destroyed.");
  return *instance;
}

// --- forwarded

void AssetBundleSystem::Initialize(const std::string& url, bool useWebSerber, std::shared_ptr<IKeyValueLocator> store) {
  Manager()->Initialize(url, useWebSerber, std::move(store));
}
void AssetBundleSystem::SetSavePath(const std::string& path) { Manager()->SetSavePath(path); }
void AssetBundleSystem::SetBasicAuthenticationInfo(const std::string& userName, const std::string& password) {
  Manager()->SetBasicAuthenticationInfo(userName, password);
}
void AssetBundleSystem::SetGoogleAuthenticationInfo(std::shared_ptr<IPriorityTaskCreator<std::shared_ptr<GoogleAuthResult>>> logic) {
  Manager()->SetGoogleAuthenticationInfo(std::move(logic));
}
void AssetBundleSystem::SetCustomUrl(const std::string& url) { Manager()->SetCustomUrl(url); }
void AssetBundleSystem::SetCustomBundleVersion(const std::string& version) { Manager()->SetCustomBundleVersion(version); }
void AssetBundleSystem::ClearCache() { Manager()->ClearCache(); }
std::shared_ptr<SystemExceptionToken> AssetBundleSystem::SubscribeSystemException(SystemExceptionHandler handler) {
  return Manager()->SubscribeSystemException(std::move(handler));
}
bool AssetBundleSystem::IsReady() const { return Manager()->IsReady(); }
bool AssetBundleSystem::IsSimulationMode() const { return Manager()->SimulationMode; }
std::string AssetBundleSystem::GetURL() const { return Manager()->GetURL(); }
std::string AssetBundleSystem::HashFileName() const { return Manager()->HashFileName(); }
std::shared_ptr<std::string> AssetBundleSystem::GetAssetBundleNameForAsset(const std::string& assetName) const {
  return Manager()->GetAssetBundleNameForAsset(assetName);
}

// --- handles and batches

std::shared_ptr<AssetLoader> AssetBundleSystem::CreateLoader() {
  auto& system = Require("AssetBundleSystem::CreateLoader");
  auto loader = std::make_shared<AssetLoader>();
  system.m_AssetLoaders.push_back(loader);
  return loader;
}

std::shared_ptr<IAssetHolder> AssetBundleSystem::LoadAsset(const std::string& assetName) {
  // Neither path adds a reference. Before the manager is ready this falls through to Create, which
  // searches the same registry and so still returns a live handle of that name.
  if (IsReady())
    if (const auto it = AssetHolders.find(assetName); it != AssetHolders.end() && !it->second->IsDestroyed()) return it->second;
  return AssetHolder::Create(assetName);
}

void AssetBundleSystem::StartLoading(const std::shared_ptr<AssetHolder>& holder) {
  // Finished runs are pruned only here, when another load starts, so the list stays bounded by the
  // live runs plus those ended since.
  std::erase_if(m_Loading, [](const Loading& l) { return l.run->ended || l.holder.expired(); });
  auto run = std::make_shared<AssetHolder::LoadRun>();
  // Recorded before the routine starts, since the next line moves the run away. Routine and record
  // share one run, so whichever ends it first makes the other's attempt do nothing; the weak
  // holder keeps no handle alive.
  m_Loading.push_back({holder, run});
  StartRoutine(holder->LoadingAsset(std::move(run)));
}

void AssetBundleSystem::OnDestroyed() {
  // Going before any event is raised: a listener's new load would start on a component that stops.
  m_Going = true;
  // The routines stop with this component: their runs end here, before the batches that wait on them.
  for (const auto& loading : std::exchange(m_Loading, {}))
    if (const auto holder = loading.holder.lock()) holder->EndLoadInError(*loading.run);
  // Swapping the list out first lets listeners touch the member without disturbing this loop. A
  // handle held by its creator, one batch and one routine goes from 3 to 2 when its run ends
  // above, and to 1 here.
  for (const auto& loader : std::exchange(m_AssetLoaders, {})) loader->EndWithoutFacade();
  m_UpdatingAssetLoaders.clear();
  m_AssetLoadersDelete.clear();
}

void AssetBundleSystem::OnFirstFrame() {
  // Only a root can be kept, so the root that carries the façade is.
  auto root = EntityRef();
  while (auto parent = root->Parent()) root = parent;
  GetWorld().Service<engine::SceneLoader>().KeepAcrossLoads(root);
}

void AssetBundleSystem::OnFrame() {
  // Stepping a copy keeps the iteration valid when a listener calls CreateLoader, which appends to
  // m_AssetLoaders.
  m_UpdatingAssetLoaders = m_AssetLoaders;
  for (const auto& loader : m_UpdatingAssetLoaders) {
    loader->UpdateLoading();
    if (loader->IsDone()) m_AssetLoadersDelete.push_back(loader);
  }
  m_UpdatingAssetLoaders.clear();
  for (const auto& done : m_AssetLoadersDelete)
    m_AssetLoaders.erase(std::remove(m_AssetLoaders.begin(), m_AssetLoaders.end(), done), m_AssetLoaders.end());
  m_AssetLoadersDelete.clear();
  // A name made again since its handle was destroyed maps to the new handle, which stays.
  const auto destroyed = std::move(AssetHoldersDelete);
  // A moved-from vector has no guaranteed content, so it is cleared explicitly. The local list
  // keeps the handles alive while their registry entries are erased, and includes those that
  // batches released earlier in this step.
  AssetHoldersDelete.clear();
  for (const auto& holder : destroyed)
    if (const auto it = AssetHolders.find(holder->GetAssetName()); it != AssetHolders.end() && it->second == holder)
      AssetHolders.erase(it);
}

}  // namespace vemlo
