/*
 * Brings on-demand resources from a server or the app package into a local cache, and keeps the
 * registry of the holders in use. Start-up is a chain of tasks: the build info names the hash
 * file, the hash names the catalog, and the decoded catalog is indexed into the key-value store. A
 * bundle step then looks a name up in that catalog and answers from the cache, the package or a
 * download. Initialize has to come first, as it registers the task group and takes over the store,
 * and the save folder has to be set before anything is downloaded. Callbacks hold the manager
 * weakly and do nothing for it once it is gone.
 */
#include "content/ondemand/OndemandResourceManager.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <unordered_set>

#include "content/buildinfo/BuildInfo.h"
#include "content/buildinfo/OnDemandResource.h"
#include "content/buildinfo/PackagedFileReader.h"
#include "content/crypto/SecurityHashCrc32.h"
#include "content/download/GoogleAuthRefresh.h"
#include "content/ondemand/OnDemandPaths.h"
#include "content/store/KeyValueLocatorList.h"
#include "content/store/KeyValueLocatorUtil.h"
#include "content/store/LocatorBatch.h"
#include "engine/Log.h"
#include "engine/LogQuote.h"
#include "engine/io/IoErrors.h"
#include "engine/io/FileStream.h"
#include "engine/io/FileSystem.h"
#include "engine/io/HostFolders.h"
#include "engine/storage/KeyValueStore.h"
#include "foundation/util/Utilities.h"

namespace vemlo {
namespace {

// Base number of tasks the group runs side by side; BeginWaiting and EndWaiting move the real
// limit above it.
constexpr int kParallelLimit = 4;
constexpr const char* kAssetBundleFolder = "AssetBundle";

std::string CodeName(E_DOWNLOAD_ERROR_CODE code) { return DownloaderErrorCodeUtil::Name(code); }

// Accepts the URL with or without its last slash: "root" and "root/" give the same result, which
// itself ends in a slash so that file names can be appended.
std::string BaseUrl(std::string url) {
  if (!url.ends_with('/')) url += '/';
  return url + std::string(OnDemandResource::DIR_PREFIX_Android) + "/";
}

// The bundle step writes this key, IsCacheHit reads it and ClearCache empties it, so all of them
// have to build it here.
std::string CachedHashKey(const std::string& name) { return std::string(OndemandResourceManager::K_ASSETBUNDLE_HASH_PREFIX) + name; }

// Copies beside the destination (making its folders), flushes the copy, renames it into place and
// flushes the folder (the rename is durable only then), so a reader never sees half a file and a
// failure before the rename leaves the destination as it was. A copy whose CRC-32 is not `crc` is
// not put in place (false).
bool CopyIntoPlace(const engine::FileSystem& files, const std::string& source, const std::string& destination, std::uint32_t crc) {
  const auto folder = std::filesystem::path(destination).parent_path().string();
  files.MakeFolders(folder);
  // The random suffix makes it unlikely that two copies to one destination share a partial file.
  // The partial lies in the destination's own folder, so the rename does not have to cross file
  // systems.
  const auto partial = destination + ".copy-" + std::to_string(std::random_device{}());
  try {
    // The running value starts at all ones and is compared as Update leaves it, just as in
    // FileCrcMatches. The two have to stay alike, or a copy accepted here would fail the next
    // cache test.
    std::uint32_t value = 0xFFFFFFFFu;
    {
      // Both streams go out of scope before the copy is renamed or removed.
      const auto from = files.OpenContent(source);
      const auto to = files.OpenStream(partial, engine::FileMode::NewOnly, engine::OpenFor::Writing);
      std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
      while (const auto got = from->Read(buffer)) {
        const auto piece = engine::ByteSpan(buffer).first(got);
        value = SecurityHashCrc32::Update(value, piece);
        to->Write(piece);
      }
      // A copy that fails the check is deleted next, so flushing it would be wasted.
      if (value == crc) to->FlushToDisk();
    }
    if (value != crc) {
      std::error_code ignored;
      std::filesystem::remove(partial, ignored);
      return false;
    }
    files.Replace(partial, destination);
    files.FlushFolder(folder);
    return true;
  } catch (...) {
    // The error code keeps a failed removal from throwing and so from replacing the exception that
    // is being passed on.
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    throw;
  }
}

// Whether the file's CRC-32 is `crc`, read in large pieces (the cache test of every bundle step).
bool FileCrcMatches(const engine::FileSystem& files, const std::string& path, std::uint32_t crc) {
  const auto file = files.OpenContent(path);
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  std::uint32_t value = 0xFFFFFFFFu;
  while (const auto got = file->Read(buffer)) value = SecurityHashCrc32::Update(value, engine::ByteSpan(buffer).first(got));
  return value == crc;
}

// A store write the road depends on: false when the store refused it (or failed).
bool Kept(IKeyValueLocator& store, const std::string& key, std::string_view text) {
  try {
    return KeyValueLocatorUtil::Put(store, key, text);
  } catch (const std::exception&) {
    return false;
  }
}

// Yields empty values until `wait` is done, then `value`, which is what the next link works with.
// A null `wait` lets the value through at the first step. Only IsDone is asked, not success, so a
// failed wait does not hold the value back.
template <class T>
engine::RoutineOf<T> PassAfter(std::shared_ptr<PriorityTaskBase> wait, T value) {
  while (wait && !wait->IsDone()) co_yield T{};
  co_yield value;
}

}  // namespace

OndemandResourceManager::OndemandResourceManager() : m_TaskGroup(kParallelLimit) {}

OndemandResourceManager::~OndemandResourceManager() = default;

void OndemandResourceManager::OnDispose() {
  m_TaskGroup.Unregister();
  // What the layers above keep of this manager's loads goes with it.
  for (const auto& hook : DisposeHooks()) hook();
}

// --- configuration

void OndemandResourceManager::Initialize(const std::string& url, bool useWebSerber, std::shared_ptr<IKeyValueLocator> store) {
  // The calling thread is recorded as the main thread, so Initialize has to be called from it.
  m_MainThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  if (!m_TaskGroup.Register()) throw engine::InvalidOperationError("The on-demand resource manager found no task pump to register its group with.");
  m_AssetBundleLocater = std::move(store);
  m_IsWebServer = useWebSerber;
  const std::weak_ptr<OndemandResourceManager> weak = shared_from_this();
  // ReloadCatalog copies m_Password when it starts a catalog download, so the password has to be
  // there by then. A failure to create it is only logged and leaves m_Password as it was.
  auto password = VolatilePassword::Create(OnDemandResource::OnDemandResourcePasswordPath());
  m_TaskGroup->AddTask(password, LOAD_LOCAL_DATA_PRIOTITY);
  password->then([weak](VolatilePassword::Ptr result) {
    if (const auto self = weak.lock()) self->m_Password = std::move(result);
  });
  password->failed([](Exception error) { LogError(error); });
  // A custom URL set before Initialize wins over the one passed in.
  m_URL = BaseUrl(m_CustomUrl.empty() ? url : m_CustomUrl);
  if (m_IsWebServer) {
    engine::Log::Warning("[AssetBundleSystem] Hash form WebServer is not implimented !!");
    return;
  }
  RunBuildInfoStep();
}

// A custom URL also switches Google authentication off: RefreshTokenIfNeeded then returns at once
// and ConfigureDownloader leaves the setting out. Basic authentication still applies.
void OndemandResourceManager::SetCustomUrl(const std::string& u) {
  m_CustomUrl = u;
  if (!u.empty()) m_URL = BaseUrl(u);
}

// The cache gets a folder of its own ("data" becomes "data/ab"), because ClearCache removes the
// whole folder and would otherwise take the caller's other files with it.
void OndemandResourceManager::SetSavePath(const std::string& path) { m_SavePath = (std::filesystem::path(path) / "ab").string(); }

void OndemandResourceManager::SetBasicAuthenticationInfo(const std::string& userName, const std::string& password) {
  m_BasicAuthSetting = std::make_shared<BasicAuthSetting>(userName, password);
}

void OndemandResourceManager::SetGoogleAuthenticationInfo(std::shared_ptr<IPriorityTaskCreator<std::shared_ptr<GoogleAuthResult>>> logic) {
  // The result object is created once and then kept, since the refresh and the downloaders are
  // both given it; a second call only exchanges the logic that obtains a token.
  if (!m_GoogleAuthSetting) m_GoogleAuthSetting = std::make_shared<GoogleAuthResult>();
  m_GoogleAuthReAuthenticationLogic = std::move(logic);
}

std::shared_ptr<SystemExceptionToken> OndemandResourceManager::SubscribeSystemException(SystemExceptionHandler handler) {
  return m_ExceptionHandler->Subscribe(std::move(handler));
}

// Null means either that no catalog is in use yet or that the catalog does not know the asset; the
// caller cannot tell which.
std::shared_ptr<std::string> OndemandResourceManager::GetAssetBundleNameForAsset(const std::string& assetName) const {
  const auto entry = m_Catalog ? m_Catalog->FindAssetBundleByAssetName(assetName) : nullptr;
  return entry ? std::make_shared<std::string>(entry->m_Name) : nullptr;
}

std::string OndemandResourceManager::ErrorText(const std::exception_ptr& error) {
  auto text = engine::DescribeError(error);
  // An exception_ptr has to be rethrown to learn its type. An AggregateError gives "outer/inner";
  // other types, and a null pointer, leave the text as DescribeError made it.
  try {
    if (error) std::rethrow_exception(error);
  } catch (const engine::AggregateError& aggregate) {
    if (const auto inner = aggregate.InnerError()) text += "/" + engine::DescribeError(inner);
  } catch (...) {
  }
  return text;
}

void OndemandResourceManager::LogError(const std::exception_ptr& error) { engine::Log::Warning(ErrorText(error)); }

void OndemandResourceManager::Report(const VemloSystemException& exception) { m_ExceptionHandler->CallAll(exception); }

// DownloadHashFile and ReloadCatalog catch this throw, which reaches them through
// CreateDownloadTask, and turn it into a report or a catalog failure.
std::string OndemandResourceManager::RequireSavePath() const {
  if (m_SavePath.empty()) throw engine::InvalidOperationError("The on-demand save folder is not set (SetSavePath).");
  return m_SavePath;
}

// --- start-up road

void OndemandResourceManager::RunBuildInfoStep() {
  const std::weak_ptr<OndemandResourceManager> weak = shared_from_this();
  // This step also runs again after ClearCache, so it must not rely on being the first run.
  auto reader = std::make_shared<PackagedFileReader>(std::string(BuildInfo::BUILD_INFO_FILENAME));
  m_TaskGroup->AddTask(reader, META_DOWNLOAD_PRIOTITY);
  auto parse = reader->next([](PackagedFileReader::Result bytes) { return BuildInfo::FromBytes(bytes); });
  parse->then([weak](BuildInfo info) {
    const auto self = weak.lock();
    if (!self) return;
    // The custom version has to be in place before the hash file's name is generated from the
    // info.
    if (!self->m_CustomBundleVersion.empty()) info.bundleVersion = self->m_CustomBundleVersion;
    self->DownloadHashFile(info.GenerateHashFileName());
  });
  parse->failed([weak](Exception error) {
    if (const auto self = weak.lock()) self->Report(VemloSystemException::CreateUnRecoverbleError(error));
  });
}

std::shared_ptr<PriorityTaskBase> OndemandResourceManager::RefreshTokenIfNeeded() {
  // Null tells PassAfter that there is nothing to wait for. A failed refresh is only logged here;
  // the download that waited for it still goes out and gets its own answer from the server.
  if (!m_CustomUrl.empty()) return nullptr;
  auto refresh = GoogleAuthRefresh::RefreshIfExpired(*m_TaskGroup, m_GoogleAuthReAuthenticationLogic.get(), m_GoogleAuthSetting);
  if (refresh) refresh->failed([](Exception) { engine::Log::Error("Google Authnication Failed"); });
  return refresh;
}

void OndemandResourceManager::ConfigureDownloader(ResumableDownloader& downloader) const {
  downloader.SetBasicAuthnication(m_BasicAuthSetting);
  if (m_CustomUrl.empty()) downloader.SetGoogleAuthnication(m_GoogleAuthSetting);
}

std::shared_ptr<ResumableDownloader> OndemandResourceManager::CreateDownloadTask(const std::string& fileName) {
  auto downloader = std::make_shared<ResumableDownloader>(OnDemandPaths::Url(m_URL, fileName), OnDemandPaths::Join(RequireSavePath(), fileName));
  ConfigureDownloader(*downloader);
  (void)RefreshTokenIfNeeded();
  m_TaskGroup->AddTask(downloader, META_DOWNLOAD_PRIOTITY);
  return downloader;
}

void OndemandResourceManager::DownloadHashFile(const std::string& name) {
  // While a hash download runs, a further call is dropped, whatever name it brings.
  if (m_HashDownloadTask) return;
  m_HashFileName = name;
  // The retry budget is refilled here, once per hash check, and not in ReloadCatalog: that runs
  // again for each retry and would never use the budget up.
  m_CatalogRetriesLeft = m_CatalogRetryCount;
  m_LastCatalogFailure.clear();
  std::shared_ptr<ResumableDownloader> downloader;
  try {
    downloader = CreateDownloadTask(name);
  } catch (const std::exception& e) {
    Report(VemloSystemException::CreateRebootRequiredError(std::string("download hash file failed ") + e.what()));
    return;
  }
  // Stored before the finished handler is attached, as that handler clears it; the other way round
  // a finished task could stay here and block later checks.
  m_HashDownloadTask = downloader;
  const std::weak_ptr<OndemandResourceManager> weak = shared_from_this();
  downloader->then([weak](ResumableDownloader::Result status) {
    if (const auto self = weak.lock()) self->OnHashDownloaded(status);
  });
  downloader->finished([weak] {
    if (const auto self = weak.lock()) self->m_HashDownloadTask.reset();
  });
}

void OndemandResourceManager::OnHashDownloaded(const std::shared_ptr<DownloadStatus>& status) {
  // An unsuccessful download can arrive here as well, with its reason in the status; a missing
  // status is reported as UNKNOWN.
  if (!status || !status->OK) {
    Report(VemloSystemException::CreateRebootRequiredError("downloading hash file failed " +
                                                           CodeName(status ? status->Code : E_DOWNLOAD_ERROR_CODE::UNKNOWN)));
    return;
  }
  std::string hash;
  try {
    const auto bytes = PackagedFileReader::ReadFile(status->SavePath);
    // A null result becomes an exception, so that a missing file and a failed read share one
    // report.
    if (!bytes) throw engine::FileNotFoundError(status->SavePath);
    hash = engine::ToText(*bytes);
  } catch (const std::exception& e) {
    Report(VemloSystemException::CreateRebootRequiredError(std::string("download hash file failed ") + e.what()));
    return;
  }
  // Without a store there is no hash to compare with and nowhere to index, so the check ends and
  // the catalog stays as it was.
  if (!m_AssetBundleLocater) return;
  std::string stored;
  try {
    stored = KeyValueLocatorUtil::GetString(*m_AssetBundleLocater, K_CATALOG_HASH);
  } catch (const std::exception& e) {
    Report(VemloSystemException::CreateRebootRequiredError(std::string("download hash file failed ") + e.what()));
    return;
  }
  // With "a1" stored and "b2" fetched, the catalog named after "b2" is wanted; with "a1" fetched,
  // the index already in the store is opened without a download.
  if (hash != stored) {
    ReloadCatalog(hash);
  } else {
    // The stored index is the catalog in use: a later reload of the same hash has nothing to fetch.
    ServeCatalog(hash);
    m_Catalog = OnDemandResourceCatalog::Create(m_AssetBundleLocater);
  }
}

// Names the catalog now wanted and moves the counter on, which makes older decodes give up: one
// started at 3 finds 4 and is superseded. A counter does what the hash alone could not, since a
// retry serves the same hash again. It is atomic because the decode task reads it while this may
// run.
void OndemandResourceManager::ServeCatalog(const std::string& hash) {
  m_CatalogHash = hash;
  m_CatalogServed->fetch_add(1, std::memory_order_acq_rel);
}

void OndemandResourceManager::ReloadCatalog(const std::string& hash) {
  // Stops when this hash is already the one served, or while any catalog download runs.
  // CatalogFailed therefore clears m_CatalogHash before it retries.
  if (hash == m_CatalogHash || m_CatalogDownloadTask) return;
  // The hash changes when the download starts, not when the catalog is ready, so m_Catalog may
  // still be the earlier catalog for a while.
  ServeCatalog(hash);
  std::shared_ptr<ResumableDownloader> downloader;
  try {
    downloader = CreateDownloadTask("catalog_" + hash + std::string(OnDemandResource::ENCRYPTED_FILE_EXTENSION));
  } catch (const std::exception& e) {
    // No download task is stored yet, so CatalogFailed retries at once by calling back into this
    // method; the retry budget bounds the depth.
    CatalogFailed(std::string("catalog download failed: ") + e.what(), hash);
    return;
  }
  m_CatalogDownloadTask = downloader;
  const std::weak_ptr<OndemandResourceManager> weak = shared_from_this();
  downloader->then([weak, password = m_Password, hash](ResumableDownloader::Result status) {
    if (const auto self = weak.lock()) self->OnCatalogDownloaded(status, password, hash);
  });
  downloader->finished([weak, hash] {
    const auto self = weak.lock();
    if (!self) return;
    // Cleared before the retry, because ReloadCatalog returns at once while a task is set. The
    // exchange takes the flag down with the same step, so one failure leads to one retry.
    self->m_CatalogDownloadTask.reset();
    if (std::exchange(self->m_CatalogRetryPending, false)) self->ReloadCatalog(hash);
  });
}

void OndemandResourceManager::OnCatalogDownloaded(const std::shared_ptr<DownloadStatus>& status, VolatilePassword::Ptr password,
                                                  std::string hash) {
  if (!status || !status->OK) {
    CatalogFailed("catalog download failed " + CodeName(status ? status->Code : E_DOWNLOAD_ERROR_CODE::UNKNOWN), hash);
    return;
  }
  const std::weak_ptr<OndemandResourceManager> weak = shared_from_this();
  // Decodes may overlap (a second check asks for a newer catalog while one runs): the one that
  // indexes last must be the catalog served, so each indexes only while it still is.
  const auto served = m_CatalogServed;
  // Read before the decode is queued. Read inside the task, it could already include a newer
  // ServeCatalog, and the decode would take itself for the current one.
  const auto serving = served->load(std::memory_order_acquire);
  auto decode = m_TaskGroup->AddTask(
      [path = status->SavePath, password, hash, store = m_AssetBundleLocater, files = m_FileSystem, served, serving]() {
        if (!store) throw engine::InvalidOperationError("The on-demand manager has no store to index the catalog into.");
        const auto data = OnDemandResourceCatalogData::CreateFromFile(path, password, hash, *files);
        // An empty catalog counts as a failed decode; indexing it would replace a working index
        // with one that finds nothing.
        if (!data || data->m_AssetBundleList.empty()) throw engine::FormatError("catalog decode failed");
        return IndexCatalog(*data, store, hash, [&] { return served->load(std::memory_order_acquire) == serving; });
      },
      CATALOG_PARSE_PRIOTITY);
  decode->then([weak, hash](std::shared_ptr<OnDemandResourceCatalog> catalog) {
    const auto self = weak.lock();
    // A newer catalog may have been served between the end of the indexing and this handler; its
    // hash differs, and this result is dropped.
    if (!self || self->m_CatalogHash != hash) return;
    self->m_Catalog = std::move(catalog);
  });
  decode->failed([weak, hash](Exception error) {
    const auto self = weak.lock();
    if (!self) return;
    // A catalog no longer served is neither retried nor reported: the one served now has its own road.
    if (self->m_CatalogHash != hash) {
      engine::Log::Warning("A catalog was replaced by a newer one before it was indexed: its index was not written.");
      return;
    }
    self->CatalogFailed("catalog decode failed: " + ErrorText(error), hash);
  });
}

std::shared_ptr<OnDemandResourceCatalog> OndemandResourceManager::IndexCatalog(const OnDemandResourceCatalogData& data,
                                                                               std::shared_ptr<IKeyValueLocator> store,
                                                                               const std::string& hash,
                                                                               const std::function<bool()>& stillWanted) {
  if (!store) throw engine::ArgumentNullError("The catalog needs a store to index into.");
  // One update of the store's index at a time, to the commit of the hash with it.
  const OnDemandResourceCatalog::IndexUpdateLock held(*store);
  // Asked under the lock on purpose. Asked before it, a newer catalog could be indexed while this
  // one waits for the lock, and would then be overwritten by the older.
  if (stillWanted && !stillWanted()) throw CatalogSupersededError("The catalog was replaced by a newer one before it was indexed.");
  // The index and the hash that names it land together, or neither does and the catalog in use
  // stays as it was.
  LocatorBatch batch(*store);
  auto catalog = OnDemandResourceCatalog::CreateFromCatalogData(data, store, held);
  if (!KeyValueLocatorUtil::Put(*store, K_CATALOG_HASH, std::string_view(hash))) throw engine::StorageError("The store refused the catalog hash.");
  batch.Commit();
  return catalog;
}

// Logs a failure, then retries the same hash or, with the budget used up, keeps the message in
// m_LastCatalogFailure. With a retry count of 2, the first and second failures lower the budget to
// 1 and 0 and retry, and the third gives up: three attempts in all.
void OndemandResourceManager::CatalogFailed(const std::string& message, const std::string& hash) {
  engine::Log::Error(message);
  // Forgotten so that ReloadCatalog lets the same hash through again. If a newer hash has been
  // served meanwhile, it is left alone.
  if (m_CatalogHash == hash) m_CatalogHash.clear();
  if (m_CatalogRetriesLeft <= 0) {
    m_LastCatalogFailure = message;
    return;
  }
  --m_CatalogRetriesLeft;
  // During a download's own handler the task is still set and ReloadCatalog would refuse, so the
  // retry is left to the finished handler. With no task set, as after a failed decode, it can
  // start directly.
  if (m_CatalogDownloadTask)
    m_CatalogRetryPending = true;  // retried once the failed download has finished
  else
    ReloadCatalog(hash);
}

// --- bundle step

bool OndemandResourceManager::IsCacheHit(IKeyValueLocator& store, const OnDemandResourceEntry& entry, const std::string& cachePath,
                                         const engine::FileSystem& files) {
  // The tests run from cheap to dear: the CRC reads the whole file, so it comes last and only once
  // the stored hash matches. With "h1" stored and "h2" in the catalog, the answer is a miss
  // without opening the file. The error code makes a file that cannot be examined a miss too, not
  // an exception.
  const auto key = CachedHashKey(entry.m_Name);
  std::error_code error;
  return KeyValueLocatorUtil::HasKey(store, key) && std::filesystem::is_regular_file(cachePath, error) &&
         KeyValueLocatorUtil::GetString(store, key) == entry.m_Hash && FileCrcMatches(files, cachePath, entry.m_Crc);
}

// Records a lost write without stopping the caller. A lost file hash costs only another copy or
// fetch, since the next IsCacheHit misses.
void OndemandResourceManager::LostWrite(const std::string& what) {
  ++m_FailedStoreWrites;
  engine::Log::Error("The store refused an on-demand write: " + what + ".");
}

// Has to give the same path as the bundle step, which joins it from its own copy of the save
// folder.
std::string OndemandResourceManager::CachePathOf(const std::string& entryName) const {
  return OnDemandPaths::Join(RequireSavePath(), entryName + std::string(OnDemandResource::CACHED_FILE_EXTENSION));
}

// Works in up to three links: the stage finds the entry and answers from the cache or the package,
// the wait holds a download back until a token refresh is over, and the download fetches the file.
// TaskToEnd ends the chain at the stage, so the later links serve remote entries that missed the
// cache. On success the user gets the path of the cached file, not of its source.
void OndemandResourceManager::EnqueueOnDemandResourceDonwload(const std::string& entryName,
                                                              std::function<void(const std::string&)> onCompleted,
                                                              std::function<void(E_DOWNLOAD_ERROR_CODE)> onFailed) {
  const std::weak_ptr<OndemandResourceManager> weak = shared_from_this();
  // The task takes copies of what it needs and not the manager, so it neither keeps the manager
  // alive nor sees the catalog or save folder change while it is queued.
  auto stage = m_TaskGroup->AddTask(
      [name = entryName, save = m_SavePath, catalog = m_Catalog, store = m_AssetBundleLocater, files = m_FileSystem,
       packaged = engine::HostFolders::PackagedFolder()]() -> StepValue {
        if (save.empty()) throw engine::InvalidOperationError("The on-demand save folder is not set (SetSavePath).");
        const auto cache = OnDemandPaths::Join(save, name + std::string(OnDemandResource::CACHED_FILE_EXTENSION));
        // The catalog is the one in use when the step was requested; a step requested before there
        // is one fails and has to be requested again.
        if (!catalog) {
          std::this_thread::sleep_for(std::chrono::milliseconds(SLEEP_INTERVAL_MS));
          throw engine::InvalidOperationError("Waiting Catalog Timeout");
        }
        auto entry = catalog->FindAssetBundleByAssetBundleName(name);
        if (!entry) throw engine::KeyNotFoundError("The catalog has no entry " + engine::QuoteForLog(name) + ".");
        // Without a store there is no hash to test, so even a file already in the cache is a miss.
        if (store && IsCacheHit(*store, *entry, cache, *files)) return PriorityTask<CacheHit>::TaskToEnd(CacheHit{cache, entry});
        // A plain value, unlike TaskToEnd, lets the chain go on; it carries the entry and the
        // target path to the download.
        if (entry->m_IsRemote) return std::make_shared<TaskReturnValue<CacheHit>>(CacheHit{cache, entry});
        // The package names files with their hash, while the cache uses the entry's plain name, so
        // a new version takes the old one's place in the cache.
        const auto file = entry->m_AssetBundleNameWithHash + std::string(OnDemandResource::ENCRYPTED_FILE_EXTENSION);
        const auto source = OnDemandPaths::Join(OnDemandPaths::Join(packaged, kAssetBundleFolder), file);
        std::error_code error;
        if (!std::filesystem::is_regular_file(source, error)) throw engine::IoError("Local AssetBundle Not Found. " + file);
        // A damaged packaged file would otherwise load damaged content, once, before the next
        // cache test finds it out: its copy is checked before it takes the cache's place.
        if (!CopyIntoPlace(*files, source, cache, entry->m_Crc)) throw engine::FormatError("Local AssetBundle CRC Mismatch. " + file);
        // Written only after the file is in place. A refusal does not fail the step, as the file
        // can be used now; it travels in the result as hashKept.
        const bool kept = !store || Kept(*store, CachedHashKey(entry->m_Name), entry->m_Hash);
        return PriorityTask<CacheHit>::TaskToEnd(CacheHit{cache, entry, kept});
      },
      ASSET_DOWNLOAD_PRIOTITY);
  stage->then([weak, onCompleted](StepValue value) {
    // A value that does not end the chain belongs to a file still to be downloaded; completing
    // here would announce it too early.
    if (!value || !value->ToEnd()) return;
    // Told here and not in the task, because LostWrite changes the manager's count and the task
    // has no manager.
    if (!value->Value.hashKept)
      if (const auto self = weak.lock()) self->LostWrite("the hash of the cached file of " + engine::QuoteForLog(value->Value.entry->m_Name));
    onCompleted(value->Value.path);
  });
  // A download that needs a fresh token waits for it here: the running chain is not held back by
  // the refresh's level, and would otherwise send the expired token.
  auto wait = stage->next([weak](StepValue value) {
    // With the manager gone there is nothing to refresh, so the value passes straight on and the
    // next link throws.
    const auto self = weak.lock();
    return PassAfter<StepValue>(self ? self->RefreshTokenIfNeeded() : nullptr, std::move(value));
  });
  auto download = wait->next([weak, onCompleted, onFailed](StepValue value) -> std::shared_ptr<PriorityTask<ResumableDownloader::Result>> {
    const auto self = weak.lock();
    // The throw leads to the failed handler below, which answers the user with UNKNOWN.
    if (!self || !value) throw engine::InvalidOperationError("The on-demand manager is gone.");
    const auto hit = value->Value;
    auto downloader = std::make_shared<ResumableDownloader>(
        OnDemandPaths::Url(self->m_URL, hit.entry->m_AssetBundleNameWithHash + std::string(OnDemandResource::ENCRYPTED_FILE_EXTENSION)),
        hit.path);
    self->ConfigureDownloader(*downloader);
    // The same value that later cache tests check the file against.
    downloader->SetFileCRC(hit.entry->m_Crc);
    downloader->then([weak, onCompleted, onFailed, hit](ResumableDownloader::Result status) {
      if (status && status->OK) {
        // The user is told before the hash is stored, so a refused write cannot turn a finished
        // download into a failure. The manager is locked only afterwards, in case the callback let
        // go of it.
        onCompleted(hit.path);
        if (const auto owner = weak.lock(); owner && owner->m_AssetBundleLocater &&
                                            !Kept(*owner->m_AssetBundleLocater, CachedHashKey(hit.entry->m_Name), hit.entry->m_Hash))
          owner->LostWrite("the hash of the cached file of " + engine::QuoteForLog(hit.entry->m_Name));
      } else {
        onFailed(status ? status->Code : E_DOWNLOAD_ERROR_CODE::UNKNOWN);
      }
    });
    return downloader;
  });
  // An exception carries no download code, so the user gets UNKNOWN and the reason goes to the log
  // alone.
  download->failed([onFailed](Exception error) {
    LogError(error);
    onFailed(E_DOWNLOAD_ERROR_CODE::UNKNOWN);
  });
}

// --- holders

template <class Holder>
std::shared_ptr<Holder> OndemandResourceManager::GetAndCreate(const std::string& name, VolatilePassword::Ptr password, bool streamLoad,
                                                              bool simulation) {
  // There is one holder per name. A second request gets the registered holder with the password
  // and flags of the first request; its own are ignored.
  if (const auto it = m_AssetBundleHolders.find(name); it != m_AssetBundleHolders.end()) {
    auto typed = std::dynamic_pointer_cast<Holder>(it->second);
    if (!typed) throw engine::InvalidCastError("The on-demand resource " + engine::QuoteForLog(name) + " is held as another kind.");
    return typed;
  }
  std::shared_ptr<Holder> holder;
  if constexpr (std::is_same_v<Holder, OnDemandAssetBundleHolder>)
    holder = std::make_shared<Holder>(name, streamLoad, simulation, std::move(password), weak_from_this());
  else
    holder = std::make_shared<Holder>(name, simulation, std::move(password), weak_from_this());
  // Registered before Start, so that a request for the same name made during Start finds this
  // holder and does not create a second.
  m_AssetBundleHolders.emplace(name, holder);
  holder->Start();
  // Nothing has been retained here for the caller; whoever keeps using the holder has to call
  // Retain.
  return holder;
}

std::shared_ptr<OnDemandAssetBundleHolder> OndemandResourceManager::GetAndCreateAssetBundleHolder(const std::string& name,
                                                                                                 VolatilePassword::Ptr password,
                                                                                                 bool streamLoad, bool isSimulationMode) {
  return GetAndCreate<OnDemandAssetBundleHolder>(name, std::move(password), streamLoad, isSimulationMode);
}

std::shared_ptr<OnDemandBinaryAssetHolder> OndemandResourceManager::GetAndCreateOnDemandBinaryAssetHolder(const std::string& name,
                                                                                                         VolatilePassword::Ptr password,
                                                                                                         bool streamLoad,
                                                                                                         bool isSimulationMode) {
  return GetAndCreate<OnDemandBinaryAssetHolder>(name, std::move(password), streamLoad, isSimulationMode);
}

// Only looks up and does not create. A holder whose count has reached zero is still found until
// its queued unload has run.
std::shared_ptr<OnDemandResourceHolder> OndemandResourceManager::FindHolder(const std::string& name) const {
  const auto it = m_AssetBundleHolders.find(name);
  return it == m_AssetBundleHolders.end() ? nullptr : it->second;
}

engine::RoutineOf<bool> OndemandResourceManager::UnloadRoutine(std::weak_ptr<OndemandResourceManager> manager,
                                                              std::shared_ptr<OnDemandResourceHolder> holder) {
  // A holder retained again meanwhile stays; one already disposed (by an earlier unload) is left
  // alone, and the name is only forgotten while it still maps to this holder.
  if (holder->Disposed() || !holder->IsReferenceCountZero()) co_return;
  holder->Dispose();
  // The routine's own pointer keeps the holder alive while the registry drops its one.
  if (const auto self = manager.lock()) {
    if (const auto it = self->m_AssetBundleHolders.find(holder->OnDemandResourceName());
        it != self->m_AssetBundleHolders.end() && it->second == holder)
      self->m_AssetBundleHolders.erase(it);
  }
  co_yield true;
}

// Only queues; the count is looked at when the routine runs, so a Retain in between saves the
// holder. A count that goes 1, 0, 1, 0 queues two unloads: the first to run disposes the holder,
// the second finds it disposed and returns.
void OndemandResourceManager::UnloadAssetBundle(std::shared_ptr<OnDemandResourceHolder> holder) {
  if (!holder) return;
  std::weak_ptr<OndemandResourceManager> weak = shared_from_this();
  m_TaskGroup->AddTask([weak, holder]() { return UnloadRoutine(weak, holder); }, ASSET_UNLOAD_PRIOTITY);
}

// An opened bundle's own name may differ from the name its holder is registered under, so open
// bundles are searched first. Only then is the registered name tried, and only for a holder that
// has no bundle open yet: one already open under another name is no match.
std::shared_ptr<OnDemandAssetBundleHolder> OndemandResourceManager::HolderOfOpenBundle(const std::string& bundleName) const {
  if (bundleName.empty()) return nullptr;
  for (const auto& [name, holder] : m_AssetBundleHolders) {
    auto bundle = std::dynamic_pointer_cast<OnDemandAssetBundleHolder>(holder);
    if (bundle && !bundle->Disposed() && bundle->Bundle() && bundle->Bundle()->Name() == bundleName) return bundle;
  }
  const auto it = m_AssetBundleHolders.find(bundleName);
  auto loading = it == m_AssetBundleHolders.end() ? nullptr : std::dynamic_pointer_cast<OnDemandAssetBundleHolder>(it->second);
  return loading && !loading->Disposed() && !loading->Bundle() ? loading : nullptr;
}

void OndemandResourceManager::QueueUnreachableSweep() {
  // One queued sweep covers all releases made before it runs, since it reads the counts at that
  // time.
  if (m_SweepQueued) return;
  m_SweepQueued = true;
  std::weak_ptr<OndemandResourceManager> weak = shared_from_this();
  m_TaskGroup->AddTask([weak]() { return SweepRoutine(weak); }, ASSET_UNLOAD_PRIOTITY);
}

engine::RoutineOf<bool> OndemandResourceManager::SweepRoutine(std::weak_ptr<OndemandResourceManager> manager) {
  if (const auto self = manager.lock()) {
    // Lowered before the sweep, so that a release made during it can queue another.
    self->m_SweepQueued = false;
    self->DisposeUnreachable();
  }
  co_return;
}

// Finds bundle holders that no user reaches any more, by marking from those with retains from
// outside. If A and B retain each other, both counts are 1 and both inner counts are 1, so neither
// is a starting point and both are disposed. If a user also retains A, its count of 2 exceeds 1, B
// is reached through A, and both stay.
void OndemandResourceManager::DisposeUnreachable() {
  using Bundle = OnDemandAssetBundleHolder;
  // These pointers keep the holders alive while the last loop erases them from the registry, and
  // spare that loop from walking a map it changes.
  std::vector<std::shared_ptr<Bundle>> nodes;
  for (const auto& [name, holder] : m_AssetBundleHolders)
    if (auto bundle = std::dynamic_pointer_cast<Bundle>(holder); bundle && !bundle->Disposed()) nodes.push_back(std::move(bundle));
  // Retains that are edges between holders; every other retain keeps its holder from outside.
  std::unordered_map<const Bundle*, std::vector<std::shared_ptr<Bundle>>> edges;
  std::unordered_map<const Bundle*, int> inner;
  for (const auto& node : nodes) {
    // The list has to match the retains really made. One missing makes an inner retain look like a
    // user and keeps an unused group; one too many can dispose a holder still in use.
    auto& out = edges[node.get()] = node->RetainedBundles();
    for (const auto& target : out) ++inner[target.get()];
  }
  std::unordered_set<const Bundle*> kept;
  std::vector<const Bundle*> stack;
  for (const auto& node : nodes)
    if (node->ReferenceCounter() > inner[node.get()] && kept.insert(node.get()).second) stack.push_back(node.get());
  // A target is pushed only when it is new in `kept`, so the walk ends even when holders retain
  // each other in a circle.
  while (!stack.empty()) {
    const auto* node = stack.back();
    stack.pop_back();
    if (const auto it = edges.find(node); it != edges.end())
      for (const auto& target : it->second)
        if (kept.insert(target.get()).second) stack.push_back(target.get());
  }
  // A holder at zero has its own deferred unload queued.
  for (const auto& node : nodes) {
    if (kept.contains(node.get()) || node->IsReferenceCountZero()) continue;
    node->Dispose();
    if (const auto it = m_AssetBundleHolders.find(node->OnDemandResourceName()); it != m_AssetBundleHolders.end() && it->second == node)
      m_AssetBundleHolders.erase(it);
  }
}

// --- cache

void OndemandResourceManager::ClearCache() {
  if (SimulationMode) {
    engine::Log::Warning("ClearCache dose not work on SimulationMode");
    return;
  }
  // The whole tree is deleted below, so an unset or root folder is refused. The canonical form
  // also catches a root that is written in a roundabout way, such as "/x/..".
  std::error_code error;
  const std::filesystem::path save(m_SavePath);
  if (m_SavePath.empty() || save == save.root_path() || std::filesystem::weakly_canonical(save, error) == save.root_path() ||
      std::filesystem::weakly_canonical(save, error) == std::filesystem::path("/")) {
    engine::Log::Error("ClearCache refuses to delete the save folder '" + m_SavePath + "': it is not set, or it is a root folder.");
    return;
  }
  const std::weak_ptr<OndemandResourceManager> weak = shared_from_this();
  auto clear = m_TaskGroup->AddTask(
      [save = m_SavePath, catalog = m_Catalog, store = m_AssetBundleLocater]() {
        std::error_code ignored;
        // A file that cannot be deleted does not stop the clear; once its stored hash is emptied
        // below, the cache test no longer accepts it.
        if (std::filesystem::exists(save, ignored)) std::filesystem::remove_all(save, ignored);
        if (!store) return true;
        // The emptied hashes land together: a partial clear would leave stale hashes beside
        // files that are gone, which only costs a fetch, but the failure is still told.
        LocatorBatch batch(*store);
        bool kept = KeyValueLocatorUtil::Put(*store, K_CATALOG_HASH, std::string_view());
        // Put stands before `kept`, so that it still runs for the remaining names after a refusal.
        // Without a catalog the names are unknown, and only the catalog hash is emptied.
        if (catalog)
          for (const auto& name : catalog->GetAllAssetBundleNames()) kept = KeyValueLocatorUtil::Put(*store, CachedHashKey(name), std::string_view()) && kept;
        if (!kept) throw engine::StorageError("The store refused to empty the cached hashes.");
        batch.Commit();
        return true;
      },
      DEBUG_RESET_PRIOTITY);
  clear->failed([weak](Exception error) {
    if (const auto self = weak.lock()) self->LostWrite("emptying the stored hashes (" + ErrorText(error) + ")");
  });
  clear->finished([weak] {
    if (const auto self = weak.lock()) self->RunBuildInfoStep();
  });
}

// --- the weak-reference wait

void OndemandResourceManager::TrackGuidStart(const std::string& guid, std::uint64_t& serial) {
  // Serials rise with each request, so the map is in request order and one GUID requested twice
  // has two entries. Each start needs one TrackGuidEnd with the same GUID and serial, or the
  // request counts as loading for good.
  serial = ++m_RequestSequence;
  m_GuidRequestsInFlight.emplace(serial, guid);
  DictionaryUtil::CountUp(m_LoadingAssetGUID, guid);
}

void OndemandResourceManager::TrackGuidEnd(const std::string& guid, std::uint64_t serial) {
  m_GuidRequestsInFlight.erase(serial);
  DictionaryUtil::CountDownAndRemove(m_LoadingAssetGUID, guid);
}

bool OndemandResourceManager::IsLoadingAnyOfSince(const std::vector<std::string>& guids, std::uint64_t sequence, bool anyGuid) const {
  // The given serial itself is left out: with 5, 6 and 7 in flight and a sequence of 5, only 6 and
  // 7 are looked at. With anyGuid one such request is enough; without it an empty list gives
  // false.
  for (auto it = m_GuidRequestsInFlight.upper_bound(sequence); it != m_GuidRequestsInFlight.end(); ++it) {
    if (anyGuid) return true;
    for (const auto& guid : guids)
      if (guid == it->second) return true;
  }
  return false;
}

// Adds one place per waiting chain, so that chains which only wait do not use up the places of
// other work: with two of them the limit is 4 + 2 = 6. Each call needs its EndWaiting, or the
// limit stays raised.
void OndemandResourceManager::BeginWaiting() { m_TaskGroup->SetPararelExecuteNum(kParallelLimit + ++m_WaitingChains); }

void OndemandResourceManager::EndWaiting() {
  // The test keeps a surplus call from taking the limit below kParallelLimit.
  if (m_WaitingChains > 0) --m_WaitingChains;
  m_TaskGroup->SetPararelExecuteNum(kParallelLimit + m_WaitingChains);
}

}  // namespace vemlo
