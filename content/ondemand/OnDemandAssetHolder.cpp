#include "content/ondemand/OnDemandAssetHolder.h"

#include <atomic>

#include "content/ondemand/OnDemandAssetBundleHolder.h"
#include "foundation/dispatch/MainthreadCaller.h"

namespace vemlo {
namespace {
std::atomic<std::uint64_t> g_NextSerial{1};
}

OnDemandAssetHolder::OnDemandAssetHolder(std::string assetName, std::shared_ptr<OnDemandAssetBundleHolder> assetBundle,
                                         DisposeCallback onDisposeCallBack)
    : m_AssetName(std::move(assetName)),
      m_AssetBundle(std::move(assetBundle)),
      m_DisposeCallback(std::move(onDisposeCallBack)),
      m_Serial(g_NextSerial.fetch_add(1)) {
  if (m_AssetBundle) m_AssetBundle->Retain();
}

OnDemandAssetHolder::~OnDemandAssetHolder() { Dispose(); }

void OnDemandAssetHolder::Dispose() {
  if (m_Disposed) return;
  m_Disposed = true;
  if (m_AssetBundle) {
    const auto release = [bundle = m_AssetBundle, callback = m_DisposeCallback, serial = m_Serial] {
      if (callback) callback(serial);
      bundle->Release();
    };
    // The release runs on the main thread: this may be any thread (a destructor anywhere). On the
    // main thread with no dispatcher to drain a post (the scene that held it is gone), it runs now.
    if (m_AssetBundle->IsOnMainThread() && !MainthreadCaller::GetInstance())
      release();
    else
      MainthreadCaller::Post(MainthreadCaller::Action(release));
  }
  m_AssetBundle.reset();
  Asset.reset();
}

}  // namespace vemlo
