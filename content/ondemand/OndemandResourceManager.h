#pragma once
// Brings on-demand content from the storage server (or the packaged folder) to local files and
// loads it: the start-up road (key file 5, build information and hash file 20, catalog 20 and its
// index 30), the bundle step of each resource (40), the holder registry with its deferred unload
// (100), cache clearing (999), and the requests by name (42) and identifier (41). Everything runs
// in the manager's own priority-task group; the manager's state is touched on the main thread
// only, and pooled stages get what they read by value.
//
// Index: configuration · start-up road · bundle step · holders · requests · cache

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "content/crypto/VolatilePassword.h"
#include "content/download/BasicAuthSetting.h"
#include "content/download/DownloadStatus.h"
#include "content/download/GoogleAuthResult.h"
#include "content/download/ResumableDownloader.h"
#include "content/ondemand/OnDemandAssetBundleHolder.h"
#include "content/ondemand/OnDemandAssetHolder.h"
#include "content/ondemand/OnDemandBinaryAssetHolder.h"
#include "content/ondemand/OnDemandResourceCatalog.h"
#include "content/store/IKeyValueLocator.h"
#include "engine/io/FileSystem.h"
#include "engine/io/Stream.h"
#include "foundation/errors/SystemExceptionHandlers.h"
#include "foundation/scheduling/PriorityTaskGroup.h"
#include "foundation/scheduling/RegisteredTaskGroup.h"
#include "foundation/singletons/SingletonCS.h"

namespace vemlo {

class OndemandResourceManager final : public SingletonCS<OndemandResourceManager>,
                                      public std::enable_shared_from_this<OndemandResourceManager> {
 public:
  static constexpr int LOAD_LOCAL_DATA_PRIOTITY = 5;
  static constexpr int RE_AUTHNICATION_PRIOTITY = 10;
  static constexpr int META_DOWNLOAD_PRIOTITY = 20;
  static constexpr int CATALOG_PARSE_PRIOTITY = 30;
  static constexpr int ASSET_DOWNLOAD_PRIOTITY = 40;
  static constexpr int ASSET_DEPENDENCY_LOAD_PRIOTITY = 41;
  static constexpr int ASSET_LOAD_PRIOTITY = 42;
  static constexpr int ASSET_UNLOAD_PRIOTITY = 100;
  static constexpr int DEBUG_RESET_PRIOTITY = 999;
  static constexpr int HOLDER_PRIORITY = -1;
  static constexpr int SLEEP_INTERVAL_MS = 100;
  static constexpr std::string_view K_CATALOG_HASH = "catalog_hash_str";
  static constexpr std::string_view K_ASSETBUNDLE_HASH_PREFIX = "cached_ab_hash_";

  using AssetTask = PriorityTask<std::shared_ptr<OnDemandAssetHolder>>;
  using StreamTask = PriorityTask<std::shared_ptr<engine::Stream>>;
  using PathTask = PriorityTask<std::string>;

  OndemandResourceManager();
  ~OndemandResourceManager() override;

  // --- configuration
  void Initialize(const std::string& url, bool useWebSerber, std::shared_ptr<IKeyValueLocator> store);
  void SetCustomUrl(const std::string& u);
  void SetCustomBundleVersion(const std::string& v) { m_CustomBundleVersion = v; }
  [[nodiscard]] bool IsCustomURLEnable() const { return !m_CustomUrl.empty() || !m_CustomBundleVersion.empty(); }
  void SetSavePath(const std::string& path);
  void SetBasicAuthenticationInfo(const std::string& userName, const std::string& password);
  void SetGoogleAuthenticationInfo(std::shared_ptr<IPriorityTaskCreator<std::shared_ptr<GoogleAuthResult>>> logic);
  std::shared_ptr<SystemExceptionToken> SubscribeSystemException(SystemExceptionHandler handler);
  // Retries of a failed catalog download or decode before the next hash-file check; 0 by default.
  void SetCatalogRetryCount(int count) noexcept { m_CatalogRetryCount = count; }
  // The file calls of the catalog decode and the bundle cache (its CRC test and local copies) go
  // through `files`: the local file system unless set (tests hand in doubles that fail a call).
  // Set before any work.
  void SetFileSystem(std::shared_ptr<const engine::FileSystem> files) { m_FileSystem = std::move(files); }
  // The store writes the road depends on (the hashes of cached files, a cache clearing) that the
  // store refused since the manager was made; each is also logged as an error. The catalog index
  // and its hash are one batch whose failure is the catalog's (LastCatalogFailure).
  [[nodiscard]] int FailedStoreWrites() const noexcept { return m_FailedStoreWrites; }

  [[nodiscard]] const std::string& GetURL() const noexcept { return m_URL; }
  [[nodiscard]] const std::string& HashFileName() const noexcept { return m_HashFileName; }
  [[nodiscard]] std::shared_ptr<OnDemandResourceCatalog> Catalog() const { return m_Catalog; }
  [[nodiscard]] bool IsReady() const noexcept { return m_Catalog != nullptr; }
  // Why the catalog of the latest hash-file check could not be fetched or indexed (its download or
  // decode failed and no retry is left, so nothing more happens until the next check); empty
  // otherwise. The failure itself is only logged, not reported to the handlers.
  [[nodiscard]] const std::string& LastCatalogFailure() const noexcept { return m_LastCatalogFailure; }
  [[nodiscard]] const std::shared_ptr<PriorityTaskGroup>& TaskGroup() const noexcept { return m_TaskGroup.Group(); }
  [[nodiscard]] VolatilePassword::Ptr Password() const noexcept { return m_Password; }
  [[nodiscard]] const std::string& SavePath() const noexcept { return m_SavePath; }
  [[nodiscard]] const std::string& CatalogHash() const noexcept { return m_CatalogHash; }
  bool SimulationMode = false;
  [[nodiscard]] bool IsLoadingAssetByGUID(const std::string& guid) const { return m_LoadingAssetGUID.contains(guid); }
  [[nodiscard]] bool IsLoadingAnyAssetByGUID() const noexcept { return !m_LoadingAssetGUID.empty(); }
  [[nodiscard]] std::shared_ptr<std::string> GetAssetBundleNameForAsset(const std::string& assetName) const;
  // Writes a warning: the error's text, then "/" and the wrapped error's message when there is one.
  static void LogError(const std::exception_ptr& error);
  [[nodiscard]] static std::string ErrorText(const std::exception_ptr& error);

  // Indexes a decoded catalog into the store with the hash that names it under "catalog_hash_str",
  // in one batch: both land or neither does, and the index before stays whole (the store's
  // StorageError). It holds the store's index update lock to the commit, and, holding it, asks
  // `stillWanted` (when given) whether the catalog is still the one to index: when not, it writes
  // nothing and raises CatalogSupersededError. The catalog decode stage runs it on a pooled thread.
  static std::shared_ptr<OnDemandResourceCatalog> IndexCatalog(const OnDemandResourceCatalogData& data,
                                                               std::shared_ptr<IKeyValueLocator> store, const std::string& hash,
                                                               const std::function<bool()>& stillWanted = nullptr);
  // A decoded catalog that a newer one replaced before it was indexed.
  class CatalogSupersededError : public engine::InvalidOperationError {
   public:
    using engine::InvalidOperationError::InvalidOperationError;
  };

  // --- bundle step (used by the holders)
  // Whether the bundle step reuses the cached file: its stored hash is the entry's, and the file
  // is there with the entry's CRC-32. Any thread.
  [[nodiscard]] static bool IsCacheHit(IKeyValueLocator& store, const OnDemandResourceEntry& entry, const std::string& cachePath,
                                       const engine::FileSystem& files = engine::FileSystem::Local());
  // Where the bundle step keeps an entry's file (InvalidOperationError without a save folder).
  [[nodiscard]] std::string CachePathOf(const std::string& entryName) const;
  void EnqueueOnDemandResourceDonwload(const std::string& entryName, std::function<void(const std::string&)> onCompleted,
                                       std::function<void(E_DOWNLOAD_ERROR_CODE)> onFailed);

  // --- holders
  std::shared_ptr<OnDemandAssetBundleHolder> GetAndCreateAssetBundleHolder(const std::string& name, VolatilePassword::Ptr password,
                                                                           bool streamLoad, bool isSimulationMode);
  std::shared_ptr<OnDemandBinaryAssetHolder> GetAndCreateOnDemandBinaryAssetHolder(const std::string& name,
                                                                                   VolatilePassword::Ptr password, bool streamLoad,
                                                                                   bool isSimulationMode);
  void UnloadAssetBundle(std::shared_ptr<OnDemandResourceHolder> holder);
  // Queues (once until it ran) the pass at the unload priority that disposes the bundle holders
  // nothing from outside keeps: those retained only by each other, through dependencies and the
  // weak references of their records (a mutual pair, a ring). A holder is kept from outside while
  // it has a retain that is not such an edge: a user's asset holder, a request in flight, a copy's
  // reference. Release queues it whenever a count stays above zero.
  void QueueUnreachableSweep();
  [[nodiscard]] std::shared_ptr<OnDemandResourceHolder> FindHolder(const std::string& name) const;
  // The bundle holder whose engine bundle of that name is open (or, not yet open, is loading under
  // that name); null when the manager holds none.
  [[nodiscard]] std::shared_ptr<OnDemandAssetBundleHolder> HolderOfOpenBundle(const std::string& bundleName) const;
  [[nodiscard]] std::size_t HolderCount() const noexcept { return m_AssetBundleHolders.size(); }
  // Whether the caller runs on the thread that made (or last initialised) the manager: the main
  // thread, where counts change.
  [[nodiscard]] bool IsMainThread() const noexcept { return std::this_thread::get_id() == m_MainThread.load(std::memory_order_relaxed); }

  // --- requests
  std::shared_ptr<AssetTask> LoadAsset(const std::string& assetName);
  std::shared_ptr<AssetTask> LoadAssetByGUID(const std::string& guid);
  std::shared_ptr<AssetTask> LoadAssetAndStore(const std::string& assetName);
  std::shared_ptr<StreamTask> LoadResource(const std::string& assetName);
  std::shared_ptr<PathTask> LoadResourcePath(const std::string& assetName);
  std::shared_ptr<PathTask> LoadResourcePathByGUID(const std::string& guid);

  // The identifiers whose requests started after `sequence` and are still in flight (for the
  // weak-reference wait of asset loads), and the sequence number of the latest request start.
  [[nodiscard]] bool IsLoadingAnyOfSince(const std::vector<std::string>& guids, std::uint64_t sequence, bool anyGuid) const;
  [[nodiscard]] std::uint64_t RequestSequence() const noexcept { return m_RequestSequence; }
  // A chain waiting on other requests does not take a parallel slot while it waits.
  void BeginWaiting();
  void EndWaiting();

  // --- cache
  void ClearCache();

  // Adds work run each time a manager is disposed, for state kept above the road that belongs to
  // a manager's loads (the weak references' caches enrol here). Enrolments last for the process.
  // Main thread.
  static void AddDisposeHook(std::function<void()> hook) { DisposeHooks().push_back(std::move(hook)); }

 protected:
  void OnDispose() override;

 private:
  static std::vector<std::function<void()>>& DisposeHooks() {
    static std::vector<std::function<void()>> hooks;
    return hooks;
  }
  struct CacheHit {
    std::string path;
    std::shared_ptr<OnDemandResourceEntry> entry;
    bool hashKept = true;  // the store kept the hash of a file the step copied
  };
  using StepValue = std::shared_ptr<TaskReturnValue<CacheHit>>;

  static engine::RoutineOf<bool> UnloadRoutine(std::weak_ptr<OndemandResourceManager> manager, std::shared_ptr<OnDemandResourceHolder> holder);
  static engine::RoutineOf<bool> SweepRoutine(std::weak_ptr<OndemandResourceManager> manager);
  void DisposeUnreachable();
  void OnHashDownloaded(const std::shared_ptr<DownloadStatus>& status);
  void OnCatalogDownloaded(const std::shared_ptr<DownloadStatus>& status, VolatilePassword::Ptr password, std::string hash);
  void CatalogFailed(const std::string& message, const std::string& hash);
  // Counts and logs a store write the road depended on and lost.
  void LostWrite(const std::string& what);
  void RunBuildInfoStep();
  void DownloadHashFile(const std::string& name);
  void ReloadCatalog(const std::string& hash);
  // The catalog served from now on is `hash`: a decode of any other that is still running writes
  // no index.
  void ServeCatalog(const std::string& hash);
  std::shared_ptr<ResumableDownloader> CreateDownloadTask(const std::string& fileName);
  // Adds the token refresh when it is needed; the running refresh, or null.
  std::shared_ptr<PriorityTaskBase> RefreshTokenIfNeeded();
  void ConfigureDownloader(ResumableDownloader& downloader) const;
  void Report(const VemloSystemException& exception);
  [[nodiscard]] std::string RequireSavePath() const;
  template <class Holder>
  std::shared_ptr<Holder> GetAndCreate(const std::string& name, VolatilePassword::Ptr password, bool streamLoad, bool simulation);
  // The routine stage shared by the asset requests: holder, then the asset-loading routine.
  std::shared_ptr<AssetTask> StartAssetLoad(std::shared_ptr<PriorityTask<std::pair<std::string, std::shared_ptr<OnDemandResourceEntry>>>> lookup,
                                            OnDemandAssetHolder::DisposeCallback onDispose);
  std::shared_ptr<PriorityTask<std::shared_ptr<OnDemandBinaryAssetHolder>>> StartRawLoad(const std::string& key, bool byGuid,
                                                                                           int priority);
  void TrackGuidStart(const std::string& guid, std::uint64_t& serial);
  void TrackGuidEnd(const std::string& guid, std::uint64_t serial);

  VolatilePassword::Ptr m_Password;
  RegisteredTaskGroup m_TaskGroup;
  std::shared_ptr<PriorityTaskBase> m_HashDownloadTask;
  std::shared_ptr<PriorityTaskBase> m_CatalogDownloadTask;
  std::string m_URL;
  std::shared_ptr<BasicAuthSetting> m_BasicAuthSetting;
  std::shared_ptr<GoogleAuthResult> m_GoogleAuthSetting;
  std::shared_ptr<IPriorityTaskCreator<std::shared_ptr<GoogleAuthResult>>> m_GoogleAuthReAuthenticationLogic;
  bool m_IsWebServer = false;
  std::string m_CatalogHash;
  // Counts the catalogs served; a decode indexes only while the count it started under is current
  // (read on pooled threads).
  std::shared_ptr<std::atomic<std::uint64_t>> m_CatalogServed = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<SystemExceptionHandlers> m_ExceptionHandler = std::make_shared<SystemExceptionHandlers>();
  std::map<std::string, std::shared_ptr<OnDemandResourceHolder>> m_AssetBundleHolders;
  std::map<std::string, std::shared_ptr<OnDemandAssetHolder>> m_AssetHolderCache;
  std::map<std::string, std::shared_ptr<AssetTask>> m_AssetLoaderCache;
  std::map<std::string, int> m_LoadingAssetGUID;
  // Identifier requests in flight by their start number, for the weak-reference wait.
  std::map<std::uint64_t, std::string> m_GuidRequestsInFlight;
  std::uint64_t m_RequestSequence = 0;
  std::string m_CustomBundleVersion;
  std::string m_CustomUrl;
  std::shared_ptr<OnDemandResourceCatalog> m_Catalog;
  std::string m_HashFileName;
  std::string m_LastCatalogFailure;
  std::string m_SavePath;
  std::shared_ptr<IKeyValueLocator> m_AssetBundleLocater;
  int m_CatalogRetryCount = 0;
  int m_CatalogRetriesLeft = 0;
  int m_WaitingChains = 0;
  bool m_CatalogRetryPending = false;
  bool m_SweepQueued = false;
  int m_FailedStoreWrites = 0;
  std::shared_ptr<const engine::FileSystem> m_FileSystem{std::shared_ptr<const engine::FileSystem>(), &engine::FileSystem::Local()};
  std::atomic<std::thread::id> m_MainThread{std::this_thread::get_id()};  // read by disposals on any thread
};

}  // namespace vemlo
