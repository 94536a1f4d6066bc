#pragma once
// The holder of an engine asset bundle: after its bundle step it retains the bundles it depends
// on, loads its own (deciphering the cache file in memory, or while streaming for dependencies),
// and serves asset loads from it. Disposing it unloads the bundle, which destroys its assets, and
// disposes the asset holders that the weak references of its records hold.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "content/crypto/EncryptStream.h"
#include "content/crypto/VolatilePassword.h"
#include "content/ondemand/OnDemandResourceHolder.h"
#include "engine/RoutineOf.h"
#include "engine/bundles/AssetBundle.h"
#include "engine/io/Stream.h"

namespace vemlo {

class OnDemandAssetHolder;

class OnDemandAssetBundleHolder final : public OnDemandResourceHolder {
 public:
  static constexpr int FILE_BUFFER_SIZE = 16384;

  // The loaded bundle and the streams it reads from while open.
  struct AssetBundleStream {
    std::shared_ptr<engine::AssetBundle> AssetBundle;
    std::shared_ptr<engine::Stream> AssetBundleFileStream;
    std::shared_ptr<EncryptStream> AesStream;
    void Dispose();
  };

  OnDemandAssetBundleHolder(std::string name, bool streamLoad, bool simulationMode, VolatilePassword::Ptr password,
                            std::weak_ptr<OndemandResourceManager> manager);
  // Starts the bundle step; called once, after creation.
  void Start();

  void OnDownloadSucess(const std::string& path) override;
  void OnDownloadFailed(E_DOWNLOAD_ERROR_CODE code) override;

  // The asset-loading routine: waits for the bundle, loads the asset holder's asset by its name
  // (or identifier), then waits for the weakly referenced identifiers in flight. Its last value is
  // the asset holder; a failure raises.
  engine::RoutineOf<std::shared_ptr<OnDemandAssetHolder>> LoadAsset(std::shared_ptr<OnDemandAssetHolder> assetHolder);

  [[nodiscard]] std::shared_ptr<std::vector<std::string>> GetDependencies() const;
  static void CorrectWeakReferencedGUIDsFromDependencies(std::vector<std::string>& guids, const OnDemandAssetBundleHolder& holder);

  [[nodiscard]] bool IsDone() const override;
  [[nodiscard]] bool IsSucess() const override;
  [[nodiscard]] bool IsFailed() const override;
  [[nodiscard]] float Progress() const override { return m_Progress; }
  void Dispose() override;

  [[nodiscard]] const std::vector<std::shared_ptr<OnDemandAssetBundleHolder>>& DependAssetBundles() const noexcept {
    return m_DependAssetBundles;
  }
  [[nodiscard]] std::shared_ptr<engine::AssetBundle> Bundle() const noexcept { return m_AssetBundle.AssetBundle; }
  // How many engine bundles the holders have unloaded in this process: each unload destroys the
  // assets the bundle built, so what keeps such assets by handle looks again when it changed.
  // Main thread.
  [[nodiscard]] static std::uint64_t BundlesUnloaded() noexcept { return UnloadCount(); }

  // Keeps track of an asset holder that a weak reference in one of this bundle's records holds:
  // it is disposed when this bundle is (at once when it already was).
  void AdoptReferenceHolder(const std::shared_ptr<OnDemandAssetHolder>& holder);
  // The bundles this one retains: its dependencies, then the bundles of the asset holders its
  // records' weak references hold (one item per retain).
  [[nodiscard]] std::vector<std::shared_ptr<OnDemandAssetBundleHolder>> RetainedBundles() const;

 private:
  static std::uint64_t& UnloadCount() noexcept {
    static std::uint64_t count = 0;
    return count;
  }
  void LoadDependencies(std::set<std::string> history);
  void FinishLoad(std::shared_ptr<engine::AssetBundle> bundle);
  void Fail();
  // Every dependency ended (a loop counts as ended where it comes back).
  [[nodiscard]] bool DependenciesDone(std::set<const OnDemandAssetBundleHolder*>& seen) const;

  AssetBundleStream m_AssetBundle;
  float m_Progress = 0.0f;
  bool m_SimulationMode;
  bool m_StreamLoad;
  std::vector<std::shared_ptr<OnDemandAssetBundleHolder>> m_DependAssetBundles;
  std::vector<std::string> m_WeakReferencedGUIDs;
  std::vector<std::weak_ptr<OnDemandAssetHolder>> m_ReferenceHolders;
  std::size_t m_PruneReferencesAt = 16;
  VolatilePassword::Ptr m_Password;
  bool m_StepEnded = false;
  bool m_Done = false;
  bool m_Sucess = false;
  bool m_Failed = false;
};

}  // namespace vemlo
