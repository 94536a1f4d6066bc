#pragma once
// The master data system: keeps the application's master data (rows of key and value text, grouped
// in namespaces) in the host's key-value store and refreshes it from a master-data server.
//
// The road: LoadInit -> "hash.json" (catalog hash H and the RSA-encrypted catalog key CP) -> the
// catalog "catalog-H.enc" (AES-256 CBC, raw DEFLATE JSON: the three key texts and one entry per
// namespace) -> the data key -> load requests fetch "NS-H.enc" for namespaces out of date and store
// their rows (see MasterDataRows.h) -> loaders read the rows from the store.
//
// Index: constants · set-up and restart operations · loaders · codec · hooks · the road's steps
//
// Threads: routines, handlers and every public operation run on the main thread; the stages that
// read files, decrypt, decompress, parse and write the store run on pool threads and take what they
// need by value when their chain is built. Lifetime: a scene singleton; destroying it disposes its
// registration with the pump and drops its chains (pooled work in flight ends on its own and
// reaches nothing of it).
//
// A data file is fetched and decrypted under the catalog that lists it (its entry and the data key
// of its K1..K3), and its rows are kept only while the stored catalog still lists it.
//
// Behaviour kept on purpose: an entry with a non-empty PX is never current for a loader (loaders
// read "_HASH__" + NS), so it is fetched on every request; error flags of loaders are never
// cleared; rows may name keys of other namespaces. Anyone with the public key can make a valid
// hash file (the RSA step is a public-key power): only a verified TLS connection guards it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "content/download/DownloadStatus.h"
#include "content/download/GoogleAuthResult.h"
#include "content/masterdata/IMasterDataLoader.h"
#include "content/masterdata/MasterDataCatalogCache.h"
#include "content/masterdata/MasterDataInflateBudget.h"
#include "content/masterdata/MasterDataRecords.h"
#include "content/masterdata/MasterDataServerSetting.h"
#include "content/store/IKeyValueLocator.h"
#include "engine/ContentLimits.h"
#include "engine/crypto/Rsa.h"
#include "foundation/errors/SystemExceptionHandlers.h"
#include "foundation/scheduling/IAsyncTask.h"
#include "foundation/scheduling/PriorityTask.h"
#include "foundation/scheduling/PriorityTaskGroup.h"
#include "foundation/scheduling/RegisteredTaskGroup.h"
#include "foundation/singletons/Singleton.h"
#include "foundation/util/Unsubscriber.h"

namespace vemlo {

class MasterDataLoader;
class MasterDataMultiLoader;
class MasterDataTableLoader;
class ResumableDownloader;

class MasterDataSystem : public Singleton<MasterDataSystem>, public ISystemExceptionThrower {
 public:
  // --- constants
  static constexpr int FILE_BUFFER_SIZE = 262144;
  static constexpr const char* HASH_FILENAME = "hash.json";
  static constexpr const char* MANIFEST_FILENAME = "Manifest.bin";
  static constexpr const char* CATALOG_FILENAME_PREFIX = "catalog";
  static constexpr const char* ENCRYPTED_FILE_EXT = ".enc";
  static constexpr const char* STORE_CATALOG_HASH_KEY = "vemlokey_Manifest_CHash";
  static constexpr const char* STORE_CATALOG_KEY = "vemlokey_Mst_Cataslog";
  static constexpr const char* STORE_MASTER_K1 = "vemlokey__MST_K1";
  static constexpr const char* STORE_MASTER_K2 = "vemlokey__MST_K2";
  static constexpr const char* STORE_MASTER_K3 = "vemlokey__MST_K3";
  static constexpr const char* STORE_UPDATE_NEED = "vemlokey__NEED_UPDATE";
  static constexpr const char* STORE_SELECTED_BRANCH = "vemlokey__SELECTED_BRANCH";
  static constexpr const char* STORE_DEVELOP_MANIFEST_KEY = "vemlokey_devManifest_ALL";
  static constexpr int PRIORITY_LOCAL = 5;
  static constexpr int PRIORITY_GOOGLE_AUTH = 10;
  static constexpr int PRIORITY_DOWNLOAD_MANIFEST = 20;
  static constexpr int PRIORITY_DOWNLOAD_HASH = 30;
  static constexpr int PRIORITY_DOWNLOAD_CATALOG = 40;
  static constexpr int PRIORITY_DOWNLOAD_DATA = 50;
  static constexpr int ERROR_COUNT_MAX = 5;
  static constexpr const char* REBOOT_MESSAGE = "MSTD DL REACHED TH";
  // The largest catalog or data file text an inflate may make, unless set otherwise.
  static constexpr std::size_t DEFAULT_MAX_INFLATED_SIZE = engine::ContentLimits::kMaxInflatedBytes;
  // The memory running stages may hold together for what they inflated, unless set otherwise.
  static constexpr std::size_t DEFAULT_INFLATED_BUDGET = MasterDataInflateBudget::DEFAULT_BYTES;

  using AuthCreator = IPriorityTaskCreator<std::shared_ptr<GoogleAuthResult>>;
  using DebugManifestListener = std::function<void(const MasterDataDebugManifest&)>;
  using SplitterList = std::vector<std::shared_ptr<ICustomMasterDataSplitter>>;
  using SplitterToken = Unsubscriber<std::shared_ptr<ICustomMasterDataSplitter>>;

  MasterDataSystem();
  ~MasterDataSystem() override;

  // --- set-up and restart operations (static: on the instance, which must exist, else
  // InvalidOperationError)
  static void Init(std::shared_ptr<IKeyValueLocator> store, std::string tmpFolder, std::shared_ptr<MasterDataServerSetting> setting,
                   engine::RsaPublicParameters publicKey);
  // Keeps the refresh logic (not owned: the host keeps it alive) and makes the shared token record.
  static void SetGoogleAuthenticationInfo(AuthCreator* refreshLogic);
  [[nodiscard]] static std::shared_ptr<GoogleAuthResult> GoogleAuthSetting();
  void LoadInit();
  void LoadCatalogFromCache();
  static void ClearCache();
  static void ChangeBranch(const std::string& branch);
  static bool ResetSavedBranch();
  [[nodiscard]] static std::string GetCurrentBranch();
  [[nodiscard]] static std::string GetBranch() { return GetCurrentBranch(); }
  [[nodiscard]] static std::string GetURL();
  [[nodiscard]] static std::string GetRepo();
  static void SetMasterDataPath(const std::string& url);
  static void SetCurrentManifestHash(const std::string& hash);
  static void SetOnDevelopManifestUpdated(DebugManifestListener callback);
  // Starts the development-manifest step unless one is pending or has succeeded.
  void StartManifestDevelopDownloadTask();
  std::shared_ptr<SplitterToken> AddCustomSplitter(std::shared_ptr<ICustomMasterDataSplitter> splitter);
  std::shared_ptr<SystemExceptionToken> SubscribeSystemException(SystemExceptionHandler handler) override;
  // The cap on what one catalog or data file may inflate to (a small file must not make the road
  // store without end), and the budget of memory that the running stages hold together for what
  // they inflated (see MasterDataInflateBudget.h: a stage waits for room). A file past the cap, or
  // one that alone needs more than the budget, is refused: counted as a failed stage and logged
  // as a warning naming its namespace and the setting that refused it (a catalog: as the
  // catalog's error). A data file whose size alone, read and decrypted, passes the budget is
  // refused before it is read.
  static void SetMaxInflatedSize(std::size_t bytes);
  [[nodiscard]] static std::size_t MaxInflatedSize() noexcept;
  static void SetInflatedBudget(std::size_t bytes);
  [[nodiscard]] static std::size_t InflatedBudget() noexcept;

  // The catalog text stored under "vemlokey_Mst_Cataslog", parsed (errors as
  // MasterDataManifestFile::Parse; an empty store value is not JSON).
  [[nodiscard]] static MasterDataManifestFile GetCatalog(IKeyValueLocator& store);
  [[nodiscard]] MasterDataManifestFile GetCatalog();

  // --- loaders (see MasterDataLoader.h)
  [[nodiscard]] static std::shared_ptr<MasterDataLoader> CreateLoader(const std::string& ns, const std::string& key);
  [[nodiscard]] static std::shared_ptr<MasterDataMultiLoader> CreateMultiLoader(const std::string& ns, const std::vector<std::string>& keys);
  [[nodiscard]] static std::shared_ptr<MasterDataTableLoader> CreateTableLoader(const std::string& ns);
  // One load request of a loader; none when the catalog is not ready (a hash step is then started
  // unless a hash or catalog chain is pending).
  static std::shared_ptr<PriorityTaskBase> RequestLoad(const std::shared_ptr<IMasterDataLoadTask>& task);
  // A generic loader's LoadRequest, converted to T (defined in MasterDataLoader.h): an unregistered
  // chain for a task group of the caller's.
  template <class T>
  static std::shared_ptr<PriorityTask<T>> Load(const std::string& ns, const std::string& key);
  template <class T>
  static std::shared_ptr<PriorityTask<T>> Load(const std::string& ns, const std::string& key, std::shared_ptr<ICustomMasterDataSplitter> splitter);
  template <class T>
  static std::shared_ptr<PriorityTask<std::vector<T>>> LoadMulti(const std::string& ns, const std::vector<std::string>& keys);
  template <class T>
  static std::shared_ptr<PriorityTask<std::vector<T>>> LoadMulti(const std::string& ns, std::shared_ptr<ICustomMasterDataSplitter> splitter,
                                                               const std::vector<std::string>& keys);
  template <class T>
  static std::shared_ptr<PriorityTask<std::map<std::string, T>>> LoadTable(const std::string& ns);
  template <class T>
  static std::shared_ptr<PriorityTask<std::map<std::string, T>>> LoadTable(const std::string& ns, std::shared_ptr<ICustomMasterDataSplitter> splitter);

  // --- codec
  // AES-256 CBC with PKCS#7 padding under the key, IV := MD5 of the UTF-8 iv text; the first 16
  // plaintext bytes are dropped. CryptoError on a wrong key or damaged data; FormatError when the
  // plaintext is shorter than 16 bytes.
  [[nodiscard]] static engine::Bytes Decrypt(engine::ByteSpan data, std::string_view iv, engine::ByteSpan key);
  // The whole raw DEFLATE stream, inflated to its end; CompressionError when it ends early, is
  // damaged, or inflates past `maxOutput` bytes.
  [[nodiscard]] static engine::Bytes UnCompress(engine::ByteSpan data, std::size_t maxOutput);

  // --- state, for the host's status screens and for tests
  [[nodiscard]] bool IsCatalogReady() const noexcept { return m_bCatalogReady; }
  [[nodiscard]] int ErrorCount() const noexcept { return m_ErrorCounter; }
  [[nodiscard]] bool IsHashPending() const noexcept { return m_DownloadHash != nullptr; }
  [[nodiscard]] bool IsCatalogPending() const noexcept { return m_DownloadCatalog != nullptr; }
  [[nodiscard]] std::size_t PendingDataDownloads() const noexcept { return m_DataDownloadTasks.size(); }
  [[nodiscard]] const std::shared_ptr<IKeyValueLocator>& Locator() const noexcept { return m_Locator; }
  [[nodiscard]] const std::shared_ptr<PriorityTaskGroup>& TaskGroup() const noexcept { return m_TaskGroup.Group(); }
  // How many times a stored catalog text was parsed for the road (its catalog step and the checks
  // of load requests): once per catalog while the stored catalog stays the same.
  [[nodiscard]] std::size_t CatalogParses() const noexcept { return m_Catalogs->Parses(); }

 protected:
  void OnFirstFrame() override;
  void OnDestroyed() override;

 private:
  using DataTask = PriorityTask<std::shared_ptr<DownloadStatus>, bool>;
  struct CatalogResult {
    engine::Bytes dataKey;
  };

  [[nodiscard]] static MasterDataSystem& Instance();
  [[nodiscard]] std::string BaseUrl() const;
  [[nodiscard]] std::shared_ptr<ResumableDownloader> MakeDownloader(const std::string& url, const std::string& savePath);
  void Restart();
  void StartHashStep();
  // The hash chain of the current generation.
  void StartHashChain();
  void StartCatalogStep();
  // Registers a hash or catalog chain: its result counts only while its generation is the newest
  // (success: `succeeded`; failure: logged and counted); when it ends, `pending` is freed and a step
  // asked for meanwhile (`again`) runs again through `rerun`.
  template <class R>
  void RunRoadChain(const std::shared_ptr<ResumableDownloader>& downloader, const std::shared_ptr<PriorityTask<std::shared_ptr<DownloadStatus>, R>>& stage,
                    int priority, std::shared_ptr<PriorityTaskBase>& pending, bool& again, void (MasterDataSystem::*rerun)(),
                    std::function<void(R)> succeeded);
  void CompareHash();
  // Reads the three stored keys; with one missing, runs the catalog step after a hash comparison
  // and the hash step otherwise.
  void LoadLocalCatalog(bool afterComparison);
  void IncrementError();
  void LogFailure(const Exception& error) const;
  // Adds the local check of a load task (current rows, a catalog entry to fetch, or none) to the
  // group; its answer reaches the loader on the main thread.
  std::shared_ptr<PriorityTaskBase> StartLocalCheck(const std::weak_ptr<IMasterDataLoadTask>& loader, const std::shared_ptr<IMasterDataLoadTask>& task);
  void CheckAgain(const std::weak_ptr<IMasterDataLoadTask>& loader);
  // The loader's answer once its local check found a catalog entry in `catalog`.
  void ServeEntry(const std::weak_ptr<IMasterDataLoadTask>& loader, const MasterDataManifestEntry& entry,
                  const std::shared_ptr<const MasterDataParsedCatalog>& catalog);
  std::shared_ptr<DataTask> DownloadMasterData(const MasterDataManifestEntry& entry, const std::string& name, const MasterDataParsedCatalog& catalog);
  void AttachLoader(const std::shared_ptr<DataTask>& download, const std::weak_ptr<IMasterDataLoadTask>& loader);

  std::string m_CurrentUrl;
  std::string m_DefaultRepo;
  std::string m_DefaultBranch;
  DebugManifestListener m_OnLoadDebugManifest;
  std::string m_APIHash;
  std::shared_ptr<IKeyValueLocator> m_Locator;
  std::shared_ptr<MasterDataServerSetting> m_Setting;
  std::string m_TmpFolderPath;
  std::shared_ptr<PriorityTaskBase> m_DownloadDebugManifest, m_DownloadCatalog, m_DownloadHash;
  std::map<std::string, std::shared_ptr<DataTask>> m_DataDownloadTasks;
  // The data file each namespace is being fetched as: one download per namespace at a time.
  std::map<std::string, std::string> m_NamespaceDownloads;
  std::string m_CurrentCatalogHash;
  engine::Bytes m_CurrentCatalogPassword;
  bool m_bCatalogReady = false;
  engine::Bytes m_MasterDataPassword;
  bool m_bDevManifestReady = false;
  std::shared_ptr<GoogleAuthResult> m_GoogleAuthSetting;
  AuthCreator* m_GoogleAuthReAuthenticationLogic = nullptr;
  engine::RsaPublicParameters m_RSAPublicKey;
  int m_ErrorCounter = 0;
  std::shared_ptr<SystemExceptionHandlers> m_ExceptionHandler;
  RegisteredTaskGroup m_TaskGroup{4};
  std::shared_ptr<engine::CheckedList<std::shared_ptr<ICustomMasterDataSplitter>>> m_CustomLocator;
  // Every hash step bumps the road's generation; a chain's result counts only while the generation
  // it was started in is the newest. A step asked for while its chain is pending runs again once
  // that chain ends.
  std::uint64_t m_Generation = 0;
  bool m_HashAgain = false;
  bool m_CatalogAgain = false;
  // Held by a catalog stage while it writes the catalog and its update markers, and by a data stage
  // while it checks the stored catalog and commits its rows with their final hash.
  std::shared_ptr<std::mutex> m_HashKeyLock = std::make_shared<std::mutex>();
  // The stored catalog, parsed once per catalog hash for the pool stages that read it.
  std::shared_ptr<MasterDataCatalogCache> m_Catalogs = std::make_shared<MasterDataCatalogCache>(STORE_CATALOG_KEY, STORE_CATALOG_HASH_KEY);
};

}  // namespace vemlo
