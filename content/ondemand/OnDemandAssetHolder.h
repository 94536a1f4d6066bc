#pragma once
// One user's handle on one asset loaded from a bundle. It retains its bundle holder from creation;
// Dispose (or destruction, on any thread) hands the release to the main thread, where it runs in
// the dispatcher's next drain (at once when it is disposed on the main thread while no dispatcher
// is there to drain), and lets go of the asset at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/Object.h"

namespace vemlo {

class OnDemandAssetBundleHolder;

class OnDemandAssetHolder final : public std::enable_shared_from_this<OnDemandAssetHolder> {
 public:
  // Called on the main thread with the holder's serial number (the holder may be gone by then).
  using DisposeCallback = std::function<void(std::uint64_t)>;

  OnDemandAssetHolder(std::string assetName, std::shared_ptr<OnDemandAssetBundleHolder> assetBundle,
                      DisposeCallback onDisposeCallBack = nullptr);
  ~OnDemandAssetHolder();
  OnDemandAssetHolder(const OnDemandAssetHolder&) = delete;
  OnDemandAssetHolder& operator=(const OnDemandAssetHolder&) = delete;

  [[nodiscard]] std::shared_ptr<engine::Object> GetAsset() const { return Asset; }
  template <class T>
  [[nodiscard]] std::shared_ptr<T> GetAsset() const {
    return std::dynamic_pointer_cast<T>(Asset);
  }
  [[nodiscard]] const std::string& AssetName() const noexcept { return m_AssetName; }
  [[nodiscard]] bool IsDisposed() const noexcept { return m_Disposed; }
  [[nodiscard]] std::uint64_t SerialNumber() const noexcept { return m_Serial; }
  [[nodiscard]] const std::shared_ptr<OnDemandAssetBundleHolder>& BundleHolder() const noexcept { return m_AssetBundle; }
  void RetainMemoryUsage() {}
  void Dispose();

  std::shared_ptr<engine::Object> Asset;

 private:
  std::string m_AssetName;
  std::shared_ptr<OnDemandAssetBundleHolder> m_AssetBundle;
  DisposeCallback m_DisposeCallback;
  bool m_Disposed = false;
  std::uint64_t m_Serial;
};

}  // namespace vemlo
