/*
 * Provides the local path of a raw file from the catalog rather than an opened bundle. Normally
 * Start requests the bundle step, and the download reports fill in the path and the flags. In
 * simulation mode nothing is downloaded: a queued catalog lookup leads to the authored file on
 * disk, whose presence decides the outcome. LoadWait polls the same flags.
 */
#include "content/ondemand/OnDemandBinaryAssetHolder.h"

#include <filesystem>

#include "content/ondemand/OnDemandPaths.h"
#include "content/ondemand/OndemandResourceManager.h"
#include "engine/World.h"
#include "engine/bundles/AssetBundles.h"

namespace vemlo {

OnDemandBinaryAssetHolder::OnDemandBinaryAssetHolder(std::string name, bool simulationMode, VolatilePassword::Ptr password,
                                                     std::weak_ptr<OndemandResourceManager> manager)
    : OnDemandResourceHolder(std::move(name), std::move(manager)), m_SimulationMode(simulationMode), m_Password(std::move(password)) {}

void OnDemandBinaryAssetHolder::Start() {
  if (!m_SimulationMode) {
    RequestBundleStep();
    return;
  }
  const auto manager = m_Manager.lock();
  if (!manager) {
    OnDownloadFailed(E_DOWNLOAD_ERROR_CODE::UNKNOWN);
    return;
  }
  const std::weak_ptr<OnDemandBinaryAssetHolder> weak = std::static_pointer_cast<OnDemandBinaryAssetHolder>(shared_from_this());
  const auto catalog = manager->Catalog();
  const auto name = m_Name;
  // The task has its own copies of the catalog pointer and the name, so it runs without the
  // holder. A missing catalog gives a null entry, which ends as a failure.
  auto lookup = manager->TaskGroup()->AddTask(
      [catalog, name]() -> std::shared_ptr<OnDemandResourceEntry> {
        return catalog ? catalog->FindAssetBundleByAssetBundleName(name) : nullptr;
      },
      OndemandResourceManager::HOLDER_PRIORITY);
  lookup->then([weak](std::shared_ptr<OnDemandResourceEntry> entry) {
    const auto holder = weak.lock();
    if (!holder || holder->m_Disposed) return;
    auto* world = engine::World::CurrentOrNull();
    const std::string root = world ? world->Service<engine::AssetBundles>().AuthoringRoot() : std::string();
    // Failure is assumed first, so a missing entry, an asset bundle, an empty path list or a throw
    // ends as failed without a branch of its own.
    holder->m_IsFailed = true;
    if (entry && !entry->IsAssetBundle() && !entry->m_AssetPaths.empty()) {
      try {
        holder->m_SavedPath = root.empty() ? entry->m_AssetPaths[0] : OnDemandPaths::Join(root, entry->m_AssetPaths[0]);
        std::error_code error;
        // With the error_code overload, a file that is missing or cannot be queried gives false
        // instead of a throw.
        holder->m_IsSucess = std::filesystem::is_regular_file(holder->m_SavedPath, error);
        holder->m_IsFailed = !holder->m_IsSucess || entry->m_AssetPaths.size() > 1;
      } catch (const std::exception&) {
        holder->m_SavedPath.clear();
      }
    }
    // Set last, so the path and outcome are in place once IsDone can be seen.
    holder->m_IsDone = true;
  });
  lookup->failed([weak](Exception) {
    if (const auto holder = weak.lock()) holder->OnDownloadFailed(E_DOWNLOAD_ERROR_CODE::UNKNOWN);
  });
}

void OnDemandBinaryAssetHolder::OnDownloadSucess(const std::string& path) {
  if (m_Disposed) return;
  m_SavedPath = path;
  m_IsDone = true;
  m_IsSucess = true;
}

void OnDemandBinaryAssetHolder::OnDownloadFailed(E_DOWNLOAD_ERROR_CODE code) {
  if (m_Disposed) return;
  m_IsFailed = true;
  SetErrorKind(code);
  m_IsDone = true;
}

namespace {
// The shared pointer in the routine keeps the holder alive during the wait. A failed holder is
// yielded too, so the caller must check the outcome.
engine::RoutineOf<std::shared_ptr<OnDemandBinaryAssetHolder>> WaitFor(std::shared_ptr<OnDemandBinaryAssetHolder> holder) {
  while (!holder->IsDone()) co_yield nullptr;
  co_yield holder;
}
}  // namespace

engine::RoutineOf<std::shared_ptr<OnDemandBinaryAssetHolder>> OnDemandBinaryAssetHolder::LoadWait() {
  return WaitFor(std::static_pointer_cast<OnDemandBinaryAssetHolder>(shared_from_this()));
}

// Once m_Disposed is set, late download reports and lookup results are ignored.
void OnDemandBinaryAssetHolder::Dispose() {
  if (m_Disposed) return;
  m_IsDone = m_IsSucess = m_IsFailed = false;
  m_Disposed = true;
}

}  // namespace vemlo
