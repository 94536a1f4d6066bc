#pragma once
// The scene component through which a host uses on-demand content: it forwards configuration to
// the on-demand resource manager, keeps the registry of named asset handles (AssetHolder) and
// steps the batches of asset loads (AssetLoader) once per frame. From its first frame on it keeps
// the root of its entity across scene loads.
//
// Frame step: the batches there at its start are stepped (those made meanwhile wait a frame), the
// finished ones dropped; then the handles destroyed since the last step leave the registry — each
// name only while it still maps to that destroyed handle, so a handle made again under the name is
// kept.
//
// When the façade is destroyed, the loads still running end in error (their handles raise their
// finished events) and so do the batches not yet done: nothing would step them any more. It is
// marked as going before it raises any of those events, so a listener's new load is refused
// (InvalidOperationError) instead of starting a load that nothing would end.
//
// Main thread only.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "content/assets/AssetHolder.h"
#include "content/assets/AssetLoader.h"
#include "content/ondemand/OndemandResourceManager.h"
#include "foundation/errors/SystemExceptionHandlers.h"
#include "foundation/singletons/Singleton.h"

namespace vemlo {

class AssetBundleSystem final : public Singleton<AssetBundleSystem>, public ISystemExceptionThrower {
 public:
  // The listener types of the batch and handle events.
  using ON_ASSET_LOADER_UPDATE = engine::Delegate<void(IAssetLoader&)>;
  using ON_ASSET_LOADER_FINSIHED = engine::Delegate<void(IAssetLoader&)>;
  using ON_ASSET_HOLDER_LOAD_STARTED = engine::Delegate<void(IAssetHolder&)>;
  using ON_ASSET_HOLDER_LOAD_FINSIHED = engine::Delegate<void(IAssetHolder&)>;

  // --- forwarded to the manager
  void Initialize(const std::string& url, bool useWebSerber, std::shared_ptr<IKeyValueLocator> store);
  void SetSavePath(const std::string& path);
  void SetBasicAuthenticationInfo(const std::string& userName, const std::string& password);
  void SetGoogleAuthenticationInfo(std::shared_ptr<IPriorityTaskCreator<std::shared_ptr<GoogleAuthResult>>> logic);
  void SetCustomUrl(const std::string& url);
  void SetCustomBundleVersion(const std::string& version);
  void ClearCache();
  std::shared_ptr<SystemExceptionToken> SubscribeSystemException(SystemExceptionHandler handler) override;
  [[nodiscard]] bool IsReady() const;
  [[nodiscard]] bool IsSimulationMode() const;
  [[nodiscard]] std::string GetURL() const;
  [[nodiscard]] std::string HashFileName() const;
  // The name of the catalog entry that holds the asset; null without catalog or entry.
  [[nodiscard]] std::shared_ptr<std::string> GetAssetBundleNameForAsset(const std::string& assetName) const;

  // --- handles and batches
  // A new batch, stepped from the façade's next frame step; without a façade an
  // InvalidOperationError.
  static std::shared_ptr<AssetLoader> CreateLoader();
  // The registered handle when the manager is ready and has it; else AssetHolder::Create. Starts no
  // load.
  std::shared_ptr<IAssetHolder> LoadAsset(const std::string& assetName);

  // The façade in the scene, or an InvalidOperationError naming what needed it (also while the
  // façade is going).
  static AssetBundleSystem& Require(const char* what);
  // Whether the façade is being destroyed: its loads are ending and new ones are refused.
  [[nodiscard]] bool IsGoing() const noexcept { return m_Going; }
  // Starts a run of the handle's loading routine on this component.
  void StartLoading(const std::shared_ptr<AssetHolder>& holder);

  // --- state, for the handles and batches (and tests)
  std::vector<std::shared_ptr<AssetLoader>> m_AssetLoaders;
  std::vector<std::shared_ptr<AssetLoader>> m_AssetLoadersDelete;
  std::vector<std::shared_ptr<AssetLoader>> m_UpdatingAssetLoaders;
  std::map<std::string, std::shared_ptr<AssetHolder>> AssetHolders;
  std::vector<std::shared_ptr<AssetHolder>> AssetHoldersDelete;

 protected:
  void OnFirstFrame() override;
  void OnFrame() override;
  void OnDestroyed() override;

 private:
  static std::shared_ptr<OndemandResourceManager> Manager();

  struct Loading {
    std::weak_ptr<AssetHolder> holder;
    std::shared_ptr<AssetHolder::LoadRun> run;
  };
  std::vector<Loading> m_Loading;
  bool m_Going = false;
};

}  // namespace vemlo
