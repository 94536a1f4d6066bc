/*
 * Counts the users of one on-demand resource and links it to its manager: the last release hands
 * the holder over for a deferred unload, and a requested bundle step reports back through one of
 * two callbacks. The manager is held weakly, so code that needs it locks it first and has an
 * answer for when it is gone.
 */
#include "content/ondemand/OnDemandResourceHolder.h"

#include "content/ondemand/OndemandResourceManager.h"
#include "engine/Log.h"
#include "engine/LogQuote.h"

namespace vemlo {

OnDemandResourceHolder::OnDemandResourceHolder(std::string name, std::weak_ptr<OndemandResourceManager> manager)
    : m_Name(std::move(name)), m_Manager(std::move(manager)) {
  // "a/b/c" gives "c"; a name without a slash is its own short name.
  const auto cut = m_Name.find_last_of('/');
  m_NameWithoutPath = cut == std::string::npos ? m_Name : m_Name.substr(cut + 1);
}

bool OnDemandResourceHolder::IsOnMainThread() const {
  const auto manager = m_Manager.lock();
  return manager && manager->IsMainThread();
}

void OnDemandResourceHolder::Release() {
  if (m_ReferenceCounter <= 0) {
    engine::Log::Error("The on-demand resource " + engine::QuoteForLog(m_Name) + " was released more often than it was retained.");
    return;
  }
  const auto manager = m_Manager.lock();
  if (!manager) {
    // No registry or unload queue is left to tell, so only the count is kept right.
    --m_ReferenceCounter;
    return;
  }
  if (--m_ReferenceCounter == 0)
    manager->UnloadAssetBundle(shared_from_this());
  else
    manager->QueueUnreachableSweep();  // what is left may be retains of holders that keep each other
}

void OnDemandResourceHolder::RequestBundleStep() {
  const auto manager = m_Manager.lock();
  if (!manager) {
    OnDownloadFailed(E_DOWNLOAD_ERROR_CODE::UNKNOWN);
    return;
  }
  // Held weakly, so that a queued step does not keep the holder alive.
  const std::weak_ptr<OnDemandResourceHolder> weak = shared_from_this();
  manager->EnqueueOnDemandResourceDonwload(
      m_Name,
      [weak](const std::string& path) {
        if (const auto holder = weak.lock()) holder->OnDownloadSucess(path);
      },
      [weak](E_DOWNLOAD_ERROR_CODE code) {
        if (const auto holder = weak.lock()) holder->OnDownloadFailed(code);
      });
}

void OnDemandResourceHolder::SetErrorKind(E_DOWNLOAD_ERROR_CODE code) {
  if (code == E_DOWNLOAD_ERROR_CODE::NETWORK_ERROR) m_IsNetworkError = true;
  if (DownloaderErrorCodeUtil::IsHttpError(code)) m_IsHttpError = true;
}

}  // namespace vemlo
