#include "content/ondemand/OnDemandResourceHolder.h"

#include "content/ondemand/OndemandResourceManager.h"
#include "engine/Log.h"

namespace vemlo {

OnDemandResourceHolder::OnDemandResourceHolder(std::string name, std::weak_ptr<OndemandResourceManager> manager)
    : m_Name(std::move(name)), m_Manager(std::move(manager)) {
  const auto cut = m_Name.find_last_of('/');
  m_NameWithoutPath = cut == std::string::npos ? m_Name : m_Name.substr(cut + 1);
}

void OnDemandResourceHolder::Release() {
  if (m_ReferenceCounter <= 0) {
    engine::Log::Error("The on-demand resource '" + m_Name + "' was released more often than it was retained.");
    return;
  }
  if (--m_ReferenceCounter == 0) {
    if (const auto manager = m_Manager.lock()) manager->UnloadAssetBundle(shared_from_this());
  }
}

void OnDemandResourceHolder::SetErrorKind(E_DOWNLOAD_ERROR_CODE code) {
  if (code == E_DOWNLOAD_ERROR_CODE::NETWORK_ERROR) m_IsNetworkError = true;
  if (DownloaderErrorCodeUtil::IsHttpError(code)) m_IsHttpError = true;
}

}  // namespace vemlo
