#pragma once
// One on-demand resource (one catalog entry) while something uses it. Who keeps what alive: the
// manager's registry keeps each holder until its deferred unload disposes it; users count
// themselves in with Retain and out with Release, and the last Release queues that unload. Bundle
// holders that only retain each other (OndemandResourceManager::QueueUnreachableSweep) are
// disposed too. Counts change on the main thread only, and never go below zero.

#include <cstdint>
#include <memory>
#include <string>

#include "content/download/DownloadStatus.h"

namespace vemlo {

class OndemandResourceManager;

class OnDemandResourceHolder : public std::enable_shared_from_this<OnDemandResourceHolder> {
 public:
  OnDemandResourceHolder(std::string name, std::weak_ptr<OndemandResourceManager> manager);
  virtual ~OnDemandResourceHolder() = default;
  OnDemandResourceHolder(const OnDemandResourceHolder&) = delete;
  OnDemandResourceHolder& operator=(const OnDemandResourceHolder&) = delete;

  [[nodiscard]] const std::string& OnDemandResourceName() const noexcept { return m_Name; }
  [[nodiscard]] const std::string& OnDemandResourceNameWithoutPath() const noexcept { return m_NameWithoutPath; }
  [[nodiscard]] std::int64_t LoadedAssetMemoryUsage() const noexcept { return 0; }
  [[nodiscard]] int ReferenceCounter() const noexcept { return m_ReferenceCounter; }
  [[nodiscard]] bool Disposed() const noexcept { return m_Disposed; }
  [[nodiscard]] const std::string& SavedPath() const noexcept { return m_SavedPath; }
  [[nodiscard]] bool IsHttpError() const noexcept { return m_IsHttpError; }
  [[nodiscard]] bool IsNetworkError() const noexcept { return m_IsNetworkError; }
  [[nodiscard]] bool IsReferenceCountZero() const noexcept { return m_ReferenceCounter == 0; }

  // Whether the caller is on the manager's main thread (false once the manager is gone).
  [[nodiscard]] bool IsOnMainThread() const;

  void Retain() { ++m_ReferenceCounter; }
  // Count − 1; at zero the manager's deferred unload is queued. A release at zero is refused with
  // an error in the log: a count below zero would keep the next user from unloading it.
  void Release();

  [[nodiscard]] virtual bool IsDone() const = 0;
  [[nodiscard]] virtual bool IsSucess() const = 0;
  [[nodiscard]] virtual bool IsFailed() const = 0;
  [[nodiscard]] virtual float Progress() const = 0;
  virtual void Dispose() = 0;

  // The outcomes of the bundle step.
  virtual void OnDownloadSucess(const std::string& path) = 0;
  virtual void OnDownloadFailed(E_DOWNLOAD_ERROR_CODE code) = 0;

 protected:
  // Queues the manager's bundle step for this resource; its outcome reaches the holder while the
  // holder lives. Without a manager the step fails at once (UNKNOWN).
  void RequestBundleStep();
  // Sets the error kind of a failed bundle step.
  void SetErrorKind(E_DOWNLOAD_ERROR_CODE code);

  std::string m_Name;
  std::string m_NameWithoutPath;
  std::weak_ptr<OndemandResourceManager> m_Manager;
  int m_ReferenceCounter = 0;
  bool m_Disposed = false;
  std::string m_SavedPath;
  bool m_IsHttpError = false;
  bool m_IsNetworkError = false;
};

}  // namespace vemlo
