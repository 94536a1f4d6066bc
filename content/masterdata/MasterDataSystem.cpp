/*
 * Keeps a local store of master data in step with a server. A small hash file, decrypted with the
 * RSA public key, names the current catalog and carries its password; the catalog, fetched only
 * when that hash differs from the stored one or its keys are missing, lists the data files; each
 * data file is fetched when a loader asks for its namespace. Steps are task chains: a stage works
 * on captured copies and writes the store, then handlers update the system's members and answer
 * loaders. A generation number drops results that a restart has made old. Init must come first,
 * and loads are served only once the catalog is ready.
 */
#include "content/masterdata/MasterDataSystem.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "content/download/GoogleAuthRefresh.h"
#include "content/download/ResumableDownloader.h"
#include "content/masterdata/MasterDataDefine.h"
#include "content/masterdata/MasterDataInflateBudget.h"
#include "content/masterdata/MasterDataLoader.h"
#include "content/masterdata/MasterDataRows.h"
#include "content/masterdata/MasterDataUtil.h"
#include "content/store/KeyValueLocatorUtil.h"
#include "content/store/LocatorBatch.h"
#include "engine/ContentFile.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/LogQuote.h"
#include "engine/crypto/Aes.h"
#include "engine/crypto/Compression.h"
#include "engine/crypto/Digest.h"
#include "engine/crypto/SecureWipe.h"
#include "engine/io/IoErrors.h"
#include "engine/io/HostFolders.h"
#include "engine/storage/KeyValueStore.h"
#include "engine/web/UrlParts.h"

namespace vemlo {

namespace {

// One value for the whole process. A stage copies it when its chain is built, so a change reaches
// later downloads only; the shared budget, in contrast, is read while a data stage runs.
std::size_t g_MaxInflatedSize = MasterDataSystem::DEFAULT_MAX_INFLATED_SIZE;

// The whole downloaded file, from a regular file only (see ContentFile).
engine::Bytes ReadWholeFile(const std::string& path) {
  try {
    engine::ContentFile file(path);
    auto bytes = file.ReadBytes();
    // A short read would otherwise surface later as a decryption or checksum failure. Thrown
    // inside the try, it gets the same prefix as the other read errors.
    if (bytes.size() != file.Size()) throw engine::IoError("it shrank while it was read");
    return bytes;
  } catch (const engine::IoError& error) {
    throw engine::IoError(std::string("The downloaded file cannot be read: ") + error.what());
  }
}

void RemoveIfExists(const std::string& path) {
  // A failed removal is dropped on purpose: the callers have their result by then, and a leftover
  // temporary file must not turn it into a failure.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

std::string CatalogFileName(const std::string& hash) {
  // With the hash "ab12" the name is the prefix, then "-ab12", then the extension. The same name
  // is used on the server and in the temporary folder.
  return std::string(MasterDataSystem::CATALOG_FILENAME_PREFIX) + "-" + hash + MasterDataSystem::ENCRYPTED_FILE_EXT;
}

// The folder (a path or a URL) joined with a server-given file name, which must be one plain segment
// that stays in the folder (SafeJoin's checks, and no "/"); ArgumentError otherwise.
std::string JoinFileName(const std::string& folder, const std::string& name) {
  auto joined = engine::SafeJoin(folder, name);
  // SafeJoin accepts a name with folders in it, so "a/b" would pass the line above; only this
  // check holds the name to one segment.
  if (name.find('/') != std::string::npos) throw engine::ArgumentError("The file name " + engine::QuoteForLog(name) + " is not one segment.");
  return joined;
}

// The message of a failure, looking through the wrapper of pooled work.
std::string MessageOf(const Exception& error) {
  try {
    std::rethrow_exception(error);
  } catch (const engine::AggregateError& aggregate) {
    // The inner error says what went wrong in the stage; the aggregate's own text is used only
    // when it holds none.
    if (const auto inner = aggregate.InnerError()) return engine::DescribeError(inner);
    return aggregate.what();
  } catch (...) {
    return engine::DescribeError(error);
  }
}

// A loader that is still there, with the flags of one outcome; SetLoaded comes last.
void Answer(const std::weak_ptr<IMasterDataLoadTask>& weak, bool ok, bool notFound, bool downloadError) {
  // The loader is held weakly so that a request does not keep it alive; one that is gone is simply
  // not answered. A false notFound or downloadError is not written, so this call does not clear a
  // flag that is already set.
  const auto loader = weak.lock();
  if (!loader) return;
  loader->SetOK(ok);
  if (notFound) loader->SetNotFoundError(true);
  if (downloadError) loader->SetDownloadError(true);
  loader->SetLoaded(true);
}

}  // namespace

// --- construction and hooks

MasterDataSystem::MasterDataSystem()
    : m_ExceptionHandler(std::make_shared<SystemExceptionHandlers>()),
      m_CustomLocator(std::make_shared<engine::CheckedList<std::shared_ptr<ICustomMasterDataSplitter>>>()) {}

MasterDataSystem::~MasterDataSystem() {
  // Both buffers hold key material, and freeing memory does not overwrite it, so they are wiped
  // before the members are destroyed.
  engine::SecureWipe(m_MasterDataPassword);
  engine::SecureWipe(m_CurrentCatalogPassword);
}

void MasterDataSystem::OnFirstFrame() {
  if (!m_TaskGroup.Register()) engine::Log::Error("The master data system found no task pump to register with.");
}

void MasterDataSystem::OnDestroyed() {
  // The group leaves the pump before its chains are let go, and the download maps are emptied
  // together, since ServeEntry looks up in one map the name it found in the other.
  m_TaskGroup.Unregister();
  m_DownloadDebugManifest = m_DownloadCatalog = m_DownloadHash = nullptr;
  m_DataDownloadTasks.clear();
  m_NamespaceDownloads.clear();
  m_TaskGroup.Renew();  // the old group goes with the chains it holds
}

MasterDataSystem& MasterDataSystem::Instance() {
  const auto instance = GetInstance();
  if (!instance) throw engine::InvalidOperationError("There is no master data system.");
  return *instance;
}

// --- set-up and restart operations

void MasterDataSystem::Init(std::shared_ptr<IKeyValueLocator> store, std::string tmpFolder, std::shared_ptr<MasterDataServerSetting> setting,
                            engine::RsaPublicParameters publicKey) {
  // Checked before anything is assigned, so a null setting leaves an earlier Init in force. The
  // URL, repository and branch are copied out of the setting: ChangeBranch and SetMasterDataPath
  // alter these copies, never the asset. A null store is accepted here; the methods that need one
  // check for it themselves.
  if (!setting) throw engine::ArgumentNullError("The master-data server setting cannot be null.");
  auto& self = Instance();
  self.m_Locator = std::move(store);
  self.m_Setting = std::move(setting);
  self.m_TmpFolderPath = std::move(tmpFolder);
  self.m_RSAPublicKey = std::move(publicKey);
  self.m_CurrentUrl = self.m_Setting->ServerUrl;
  self.m_DefaultRepo = self.m_Setting->RepositoryPath;
  self.m_DefaultBranch = self.m_Setting->DefaultBranch;
}

void MasterDataSystem::SetGoogleAuthenticationInfo(AuthCreator* refreshLogic) {
  auto& self = Instance();
  // Created once and kept over later calls, so the downloaders and the callers of
  // GoogleAuthSetting that hold the pointer go on sharing one object.
  if (!self.m_GoogleAuthSetting) self.m_GoogleAuthSetting = std::make_shared<GoogleAuthResult>();
  self.m_GoogleAuthReAuthenticationLogic = refreshLogic;
}

std::shared_ptr<GoogleAuthResult> MasterDataSystem::GoogleAuthSetting() { return Instance().m_GoogleAuthSetting; }

void MasterDataSystem::Restart() {
  // Loads are turned away until a catalog is ready again. This does not touch the generation: a
  // caller must also start the hash step or raise the number itself, or a pending chain could
  // still deliver its old result.
  m_ErrorCounter = 0;
  m_bCatalogReady = false;
}

void MasterDataSystem::LoadInit() {
  Restart();
  StartHashStep();
}

void MasterDataSystem::LoadCatalogFromCache() {
  Restart();
  ++m_Generation;  // what a pending chain finds from here on is not asked for any more
  LoadLocalCatalog(false);
}

void MasterDataSystem::ClearCache() {
  const auto instance = GetInstance();
  if (!instance) return;
  auto& self = *instance;
  // With the stored hash blanked, CompareHash finds a difference for the next non-empty hash and
  // the catalog is downloaded again. The rows and their namespace hashes stay, so only namespaces
  // whose hash has changed are fetched anew.
  if (self.m_Locator) KeyValueLocatorUtil::Put(*self.m_Locator, STORE_CATALOG_HASH_KEY, "");
  self.Restart();
  self.StartHashStep();
}

void MasterDataSystem::ChangeBranch(const std::string& branch) {
  auto& self = Instance();
  // The branch changes in memory even without a store; saving it and asking for the new branch's
  // hash need one. If the new branch has the same catalog hash, CompareHash goes on with the
  // stored catalog.
  self.m_DefaultBranch = branch;
  if (!self.m_Locator) return;
  KeyValueLocatorUtil::Put(*self.m_Locator, STORE_SELECTED_BRANCH, branch);
  self.Restart();
  self.StartHashStep();
}

bool MasterDataSystem::ResetSavedBranch() {
  auto& self = Instance();
  if (!self.m_Locator) throw engine::InvalidOperationError("The master data system has no store yet.");
  // Clears the saved choice only: the branch in use stays as it is, and nothing is downloaded
  // again. The result tells whether the store took the write.
  return KeyValueLocatorUtil::Put(*self.m_Locator, STORE_SELECTED_BRANCH, "");
}

std::string MasterDataSystem::GetCurrentBranch() { return Instance().m_DefaultBranch; }
std::string MasterDataSystem::GetURL() { return Instance().m_CurrentUrl; }
std::string MasterDataSystem::GetRepo() { return Instance().m_DefaultRepo; }
// Used by chains built from now on; a pending one has its URL already. The next Init puts the
// setting's URL back.
void MasterDataSystem::SetMasterDataPath(const std::string& url) { Instance().m_CurrentUrl = url; }
void MasterDataSystem::SetCurrentManifestHash(const std::string& hash) { Instance().m_APIHash = hash; }

void MasterDataSystem::SetOnDevelopManifestUpdated(DebugManifestListener callback) {
  auto& self = Instance();
  // A listener that comes after the manifest was loaded is called at once, inside this call, with
  // the stored copy. Before that it is only kept, and StartManifestDevelopDownloadTask calls it
  // when the download ends.
  if (self.m_bDevManifestReady && callback && self.m_Locator)
    callback(MasterDataDebugManifest::Parse(KeyValueLocatorUtil::GetString(*self.m_Locator, STORE_DEVELOP_MANIFEST_KEY)));
  self.m_OnLoadDebugManifest = std::move(callback);
}

std::shared_ptr<MasterDataSystem::SplitterToken> MasterDataSystem::AddCustomSplitter(std::shared_ptr<ICustomMasterDataSplitter> splitter) {
  if (!splitter) throw engine::ArgumentNullError("The splitter cannot be null.");
  // A data job copies the list when its download is built, so a splitter added now does not take
  // part in files already on their way.
  m_CustomLocator->Add(splitter);
  return std::make_shared<SplitterToken>(m_CustomLocator, std::move(splitter));
}

std::shared_ptr<SystemExceptionToken> MasterDataSystem::SubscribeSystemException(SystemExceptionHandler handler) {
  return m_ExceptionHandler->Subscribe(std::move(handler));
}

void MasterDataSystem::SetMaxInflatedSize(std::size_t bytes) { g_MaxInflatedSize = bytes; }
void MasterDataSystem::SetInflatedBudget(std::size_t bytes) { MasterDataInflateBudget::SetLimit(bytes); }
std::size_t MasterDataSystem::InflatedBudget() noexcept { return MasterDataInflateBudget::Limit(); }
std::size_t MasterDataSystem::MaxInflatedSize() noexcept { return g_MaxInflatedSize; }

MasterDataManifestFile MasterDataSystem::GetCatalog(IKeyValueLocator& store) {
  // Parses the stored text anew on each call, so a caller gets its own object and should keep it
  // rather than ask once per lookup.
  return MasterDataManifestFile::Parse(KeyValueLocatorUtil::GetString(store, STORE_CATALOG_KEY));
}

MasterDataManifestFile MasterDataSystem::GetCatalog() {
  if (!m_Locator) throw engine::InvalidOperationError("The master data system has no store yet.");
  return GetCatalog(*m_Locator);
}

// --- codec

engine::Bytes MasterDataSystem::Decrypt(engine::ByteSpan data, std::string_view iv, engine::ByteSpan key) {
  // An MD5 digest is 16 bytes, just the size of the AES block that CBC needs as its iv, so a name
  // of whatever length will do. The catalog uses its file name prefix here, a data file its full
  // name; another text gives a wrong first block.
  const auto ivBytes = engine::Md5(engine::AsBytes(iv));
  auto plain = engine::AesCbcDecrypt(key, ivBytes, data);
  // The first 16 decrypted bytes are not content. A plain text of 48 bytes gives 32, one of
  // exactly 16 gives an empty result, and a shorter one must fail here because the erase below
  // would run past its end.
  if (plain.size() < 16) throw engine::FormatError("The decrypted file is shorter than its 16 leading bytes.");
  plain.erase(plain.begin(), plain.begin() + 16);  // in place: no second copy of a large file
  return plain;
}

engine::Bytes MasterDataSystem::UnCompress(engine::ByteSpan data, std::size_t maxOutput) { return engine::RawInflate(data, maxOutput); }

// --- the road's steps

std::string MasterDataSystem::BaseUrl() const { return m_CurrentUrl + "/" + m_DefaultRepo + "/" + m_DefaultBranch + "/"; }

std::shared_ptr<ResumableDownloader> MasterDataSystem::MakeDownloader(const std::string& url, const std::string& savePath) {
  // Asked for before the downloader is made, and both get the same shared result object, so a
  // refresh that updates it is not lost on this download.
  GoogleAuthRefresh::RefreshIfExpired(*m_TaskGroup, m_GoogleAuthReAuthenticationLogic, m_GoogleAuthSetting);
  auto downloader = std::make_shared<ResumableDownloader>(url, savePath);
  downloader->SetGoogleAuthnication(m_GoogleAuthSetting);
  return downloader;
}

void MasterDataSystem::LogFailure(const Exception& error) const { engine::Log::Error("MasterData: " + MessageOf(error)); }

void MasterDataSystem::IncrementError() {
  // Counts failures in a row: a finished hash, catalog or data download and each Restart set it
  // back to zero. The comparison is strict, so the handlers are called on the failure after the
  // limit, and on each further one until a reset.
  ++m_ErrorCounter;
  if (m_ErrorCounter > ERROR_COUNT_MAX) m_ExceptionHandler->CallAll(VemloSystemException::CreateRebootRequiredError(REBOOT_MESSAGE));
}

template <class R>
void MasterDataSystem::RunRoadChain(const std::shared_ptr<ResumableDownloader>& downloader,
                                    const std::shared_ptr<PriorityTask<std::shared_ptr<DownloadStatus>, R>>& stage, int priority,
                                    std::shared_ptr<PriorityTaskBase>& pending, bool& again, void (MasterDataSystem::*rerun)(),
                                    std::function<void(R)> succeeded) {
  // The number is taken when the chain is built and compared when it ends. A chain built at 3 that
  // ends after a restart made it 4 neither delivers its result nor counts its failure; the
  // finished handler still runs, so the rerun is built at 4.
  const auto generation = m_Generation;
  stage->then([this, generation, succeeded = std::move(succeeded)](R result) {
    if (generation == m_Generation) succeeded(std::move(result));
  });
  stage->failed([this, generation](Exception error) {
    if (generation != m_Generation) return;
    LogFailure(error);
    IncrementError();
  });
  stage->finished([this, &pending, &again, rerun] {
    // Cleared before the rerun, since StartCatalogStep would otherwise see its own finished chain
    // as pending and only set the flag again. The pending pointer and the flag are taken by
    // reference and so must be members of the system, which outlive this call.
    pending = nullptr;
    if (again) {
      again = false;
      (this->*rerun)();
    }
  });
  pending = stage;
  m_TaskGroup->AddTask(downloader, priority);
}

void MasterDataSystem::StartHashStep() {
  ++m_Generation;
  // Only one hash chain runs at a time, as they all save to the same temporary file. Several
  // restarts during one chain lead to a single rerun, which builds its URL from the branch set by
  // then.
  if (m_DownloadHash) {
    m_HashAgain = true;  // the newest hash decides: asked again once the pending chain ends
    return;
  }
  StartHashChain();
}

void MasterDataSystem::StartHashChain() {
  const std::string base = BaseUrl();
  const std::string url = base + HASH_FILENAME;
  std::string savePath;
  try {
    savePath = engine::SafeJoin(m_TmpFolderPath, HASH_FILENAME);
  } catch (const engine::ArgumentError&) {
    LogFailure(std::current_exception());
    // No chain exists yet, so no failed handler will run: the error is logged and counted by hand.
    // StartCatalogStep does the same.
    IncrementError();
    return;
  }
  auto downloader = MakeDownloader(url, savePath);
  // The stage takes copies of the key, URL and path, so a change of branch or a new Init while it
  // is on its way cannot mix two set-ups.
  auto parse = downloader->next([key = m_RSAPublicKey, url, base, savePath](std::shared_ptr<DownloadStatus> status) -> HashFile {
    if (!status || !status->OK) throw MasterDataError(engine::UrlForLog(url) + " download failed");
    auto file = ParseHashFile(engine::ToText(ReadWholeFile(savePath)));
    if (!file.IsValid()) throw MasterDataError("Invalid Hash");
    // H becomes a file name and a URL: a name that leaves its folder, or that a URL cannot carry
    // as it is, fails like a bad download.
    (void)JoinFileName(base, CatalogFileName(file.H));
    if (!MasterDataUtil::IsFetchableName(file.H)) throw engine::ArgumentError("The catalog hash is not a plain URL segment.");
    file.DecryptedCP = MasterDataUtil::RSAPublicKeyDecryption(key, file.CP);
    RemoveIfExists(savePath);
    return file;
  });
  RunRoadChain<HashFile>(downloader, parse, PRIORITY_DOWNLOAD_HASH, m_DownloadHash, m_HashAgain, &MasterDataSystem::StartHashChain,
                         [this](HashFile file) {
                           // The hash and password must be in place before CompareHash, which may
                           // start the catalog step at once, and that step copies both into its
                           // stage.
                           m_CurrentCatalogHash = file.H;
                           engine::SecureWipe(m_CurrentCatalogPassword);
                           m_CurrentCatalogPassword = std::move(file.DecryptedCP);
                           m_ErrorCounter = 0;
                           CompareHash();
                         });
}

void MasterDataSystem::CompareHash() {
  if (!m_Locator) return;
  // Equal hashes mean the stored catalog is current, so only its keys are read back. Otherwise
  // loads stop until the new catalog is stored, as the old one may list files that have been
  // replaced.
  if (KeyValueLocatorUtil::GetString(*m_Locator, STORE_CATALOG_HASH_KEY) == m_CurrentCatalogHash) {
    LoadLocalCatalog(true);
  } else {
    m_bCatalogReady = false;
    StartCatalogStep();
  }
}

void MasterDataSystem::LoadLocalCatalog(bool afterComparison) {
  if (!m_Locator) throw engine::InvalidOperationError("The master data system has no store yet.");
  auto& store = *m_Locator;
  std::string k1 = KeyValueLocatorUtil::GetString(store, STORE_MASTER_K1);
  std::string k2 = KeyValueLocatorUtil::GetString(store, STORE_MASTER_K2);
  std::string k3 = KeyValueLocatorUtil::GetString(store, STORE_MASTER_K3);
  // The key is made from all three parts, so one empty part counts as no key at all.
  const bool missing = k1.empty() || k2.empty() || k3.empty();
  if (!missing) {
    engine::SecureWipe(m_MasterDataPassword);
    m_MasterDataPassword = MasterDataUtil::PasswordMakeLogic(k1, k2, k3);
    m_bCatalogReady = true;
  }
  engine::SecureWipe(k1);
  engine::SecureWipe(k2);
  engine::SecureWipe(k3);
  if (!missing) return;
  // The hash is already known to match after a comparison: only the catalog brings the keys back.
  if (afterComparison) {
    // Going back to the hash step here would find the same match and return to this point without
    // end. The catalog stage writes the three key texts again.
    StartCatalogStep();
  } else {
    StartHashStep();
  }
}

void MasterDataSystem::StartCatalogStep() {
  // The rerun builds the file name from the hash known at that time, so only the newest catalog is
  // fetched after the pending one.
  if (m_DownloadCatalog) {
    m_CatalogAgain = true;
    return;
  }
  const std::string name = CatalogFileName(m_CurrentCatalogHash);
  std::string url, savePath;
  try {
    url = JoinFileName(BaseUrl(), name);
    savePath = JoinFileName(m_TmpFolderPath, name);
  } catch (const engine::ArgumentError&) {
    LogFailure(std::current_exception());
    IncrementError();
    return;
  }
  auto downloader = MakeDownloader(url, savePath);
  auto stage = downloader->next([store = m_Locator, password = m_CurrentCatalogPassword, hash = m_CurrentCatalogHash, url, savePath,
                                 lock = m_HashKeyLock, catalogs = m_Catalogs,
                                 maxInflated = g_MaxInflatedSize](std::shared_ptr<DownloadStatus> status) -> CatalogResult {
    if (!status || !status->OK) throw MasterDataError(engine::UrlForLog(url) + " download error");
    auto key = MasterDataUtil::CatalogKey(password);
    const auto plain = Decrypt(ReadWholeFile(savePath), CATALOG_FILENAME_PREFIX, key);
    engine::SecureWipe(key);
    // Declared before the text so that it is destroyed after it: the share of the budget is given
    // back only once the text's memory is free.
    std::optional<MasterDataInflateBudget::Hold> held;
    std::string json = MasterDataInflateBudget::InflateWhole(plain, maxInflated, held);
    auto catalog = MasterDataManifestFile::Parse(json);
    CatalogResult result;
    {
      // One batch: a reader finds the old catalog with its markers and hash, or the new one with
      // its own, never the text of one under the hash of the other. The batch is opened before
      // the lock is taken, as data stages do.
      LocatorBatch batch(*store);
      // Data jobs get this same mutex. Without it a data file could find itself listed, the
      // catalog change, and the old file's rows then be committed under the new catalog.
      const std::lock_guard<std::mutex> hold(*lock);
      try {
        bool kept = KeyValueLocatorUtil::Put(*store, STORE_CATALOG_KEY, json);
        // The write stands left of the && so that it is tried even after an earlier one failed;
        // the result is checked once, below.
        kept = KeyValueLocatorUtil::Put(*store, STORE_MASTER_K1, catalog.K1) && kept;
        kept = KeyValueLocatorUtil::Put(*store, STORE_MASTER_K2, catalog.K2) && kept;
        kept = KeyValueLocatorUtil::Put(*store, STORE_MASTER_K3, catalog.K3) && kept;
        if (!kept) throw MasterDataError("LDB error");
        for (const auto& entry : catalog.Files) {
          const auto hashKey = entry.StoreHashKey();
          // A namespace stored under "a1" and now listed as "b2" gets the update marker, which
          // sends its next load to the download; one still listed as "a1" keeps its hash and its
          // rows. The rows themselves are not touched here.
          if (KeyValueLocatorUtil::GetString(*store, hashKey) != entry.H && !KeyValueLocatorUtil::Put(*store, hashKey, STORE_UPDATE_NEED))
            throw MasterDataError("LDB error");
        }
        if (!KeyValueLocatorUtil::Put(*store, STORE_CATALOG_HASH_KEY, hash)) throw MasterDataError("LDB error");
      } catch (...) {
        batch.RollBack();  // the stage's failure is logged as its own
        throw;
      }
      try {
        batch.Commit();
      } catch (const engine::StorageError&) {
        throw MasterDataError("LDB error");
      }
    }
    // Wiped only now because the commit had to come first; the parsed catalog, not this text, is
    // what later lookups use.
    engine::SecureWipe(json);  // it holds the key texts
    result.dataKey = catalogs->Keep(hash, std::move(catalog))->DataKey();
    RemoveIfExists(savePath);
    return result;
  });
  RunRoadChain<CatalogResult>(downloader, stage, PRIORITY_DOWNLOAD_CATALOG, m_DownloadCatalog, m_CatalogAgain, &MasterDataSystem::StartCatalogStep,
                              [this](CatalogResult result) {
                                engine::SecureWipe(m_MasterDataPassword);
                                m_MasterDataPassword = std::move(result.dataKey);
                                m_bCatalogReady = true;
                                m_ErrorCounter = 0;
                              });
}

void MasterDataSystem::StartManifestDevelopDownloadTask() {
  // The pointer is cleared by a failure or by OnDestroyed but not by a success, so once the
  // manifest has arrived further calls do nothing.
  if (m_DownloadDebugManifest) return;
  // The manifest lies beside the branches, not in one, so BaseUrl does not fit. A bad temporary
  // folder throws to the caller here, where the hash step logs and counts it.
  const std::string url = m_CurrentUrl + "/" + m_DefaultRepo + "/" + MANIFEST_FILENAME;
  const std::string savePath = engine::SafeJoin(m_TmpFolderPath, MANIFEST_FILENAME);
  auto downloader = MakeDownloader(url, savePath);
  auto stage = downloader->next([store = m_Locator, savePath](std::shared_ptr<DownloadStatus> status) -> MasterDataDebugManifest {
    if (!status || !status->OK) throw MasterDataError("download development manifest failed");
    const auto bytes = ReadWholeFile(savePath);
    if (!store || !KeyValueLocatorUtil::Put(*store, STORE_DEVELOP_MANIFEST_KEY, bytes)) throw MasterDataError("LDB error");
    return MasterDataDebugManifest::Parse(engine::ToText(bytes));
  });
  // The listener is the host's code: it runs here, on the main thread.
  stage->then([this](MasterDataDebugManifest manifest) {
    if (m_OnLoadDebugManifest) m_OnLoadDebugManifest(manifest);
    m_bDevManifestReady = true;
  });
  stage->failed([this](Exception error) {
    LogFailure(error);
    m_DownloadDebugManifest = nullptr;
  });
  m_DownloadDebugManifest = stage;
  m_TaskGroup->AddTask(downloader, PRIORITY_DOWNLOAD_MANIFEST);
}

// --- load requests

namespace {

// What the local check of a load request found: the catalog comes with its entry, so the file is
// fetched and decrypted under the catalog that lists it.
struct LocalCheck {
  // Current: the rows are in the store. NotListed: the catalog has no such namespace. Entry: the
  // file must be fetched, and only then are the entry and catalog filled.
  enum class Kind { Current, NotListed, Entry };
  Kind kind = Kind::NotListed;
  MasterDataManifestEntry entry;
  std::shared_ptr<const MasterDataParsedCatalog> catalog;
};

// The reason a data file cannot be fetched under its name, or "" when it can.
std::string UnfetchableReason(const std::string& base, const std::string& folder, const MasterDataManifestEntry& entry) {
  if (!MasterDataUtil::IsFetchableName(entry.NS)) return "the namespace is not a plain URL segment";
  if (!MasterDataUtil::IsFetchableName(entry.H)) return "its hash is not a plain URL segment";
  // Counted in bytes: a name of 255 passes, one of 256 does not. Found here, it costs no download
  // that could not be saved.
  if (entry.BuildMasterDataFileName().size() > 255) return "its file name is longer than a file system allows";
  try {
    (void)JoinFileName(base, entry.BuildMasterDataFileName());
    (void)JoinFileName(folder, entry.BuildMasterDataFileName());
  } catch (const engine::ArgumentError&) {
    return "its file name leaves its folder";
  }
  return {};
}

// Whether a stage ended with the refusal of a file past the inflate cap or budget; its message,
// with the setting that would let the file in.
bool IsRefusal(const Exception& error, std::string& message) {
  try {
    std::rethrow_exception(error);
  } catch (const engine::AggregateError& aggregate) {
    // A refusal thrown in pooled work arrives wrapped, so the inner error is tried the same way.
    // The message is written only when the answer is true.
    return aggregate.InnerError() && IsRefusal(aggregate.InnerError(), message);
  } catch (const MasterDataRefusedError& refused) {
    const bool cap = refused.RefusedBy() == MasterDataRefusedError::Bound::Cap;
    message = std::string(refused.what()) + " (set with MasterDataSystem::" + (cap ? "SetMaxInflatedSize" : "SetInflatedBudget") + ")";
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::shared_ptr<PriorityTaskBase> MasterDataSystem::RequestLoad(const std::shared_ptr<IMasterDataLoadTask>& task) {
  if (!task) throw engine::ArgumentNullError("The load task cannot be null.");
  auto& self = Instance();
  if (!self.m_bCatalogReady) {
    // StartHashStep raises the generation even when a chain is pending. A host that asks every
    // frame would thus make each result old before it came, so the step is started only when
    // neither chain is under way. The null returned means the loader was not answered and must ask
    // again.
    if (self.m_Locator && !self.m_DownloadHash && !self.m_DownloadCatalog) self.StartHashStep();
    return nullptr;
  }
  return self.StartLocalCheck(task, task);
}

std::shared_ptr<PriorityTaskBase> MasterDataSystem::StartLocalCheck(const std::weak_ptr<IMasterDataLoadTask>& loader,
                                                                   const std::shared_ptr<IMasterDataLoadTask>& task) {
  // The store keys and namespace are copied from the loader now, so the check needs neither the
  // loader nor the system while it runs.
  auto check = std::make_shared<PriorityTask<LocalCheck>>([store = m_Locator, catalogs = m_Catalogs, hashKey = task->StoreHashKey(),
                                                           storeKey = task->StoreKey(), ns = task->Namespace()]() -> LocalCheck {
    const auto h = KeyValueLocatorUtil::GetString(*store, hashKey);
    // All three must hold: a hash was stored, the catalog step has not marked it, and the
    // namespace's own key exists. Then the answer comes without reading the catalog.
    if (!h.empty() && h != STORE_UPDATE_NEED && KeyValueLocatorUtil::HasKey(*store, storeKey)) return {LocalCheck::Kind::Current, {}, nullptr};
    auto catalog = catalogs->Current(*store);
    const auto* entry = catalog->Find(ns);
    if (!entry) return {LocalCheck::Kind::NotListed, {}, nullptr};
    return {LocalCheck::Kind::Entry, *entry, std::move(catalog)};
  });
  MasterDataSystem* system = this;
  check->then([system, loader](LocalCheck result) {
    switch (result.kind) {
      case LocalCheck::Kind::Current:
        Answer(loader, true, false, false);
        break;
      case LocalCheck::Kind::NotListed:
        Answer(loader, false, true, false);
        break;
      case LocalCheck::Kind::Entry:
        system->ServeEntry(loader, result.entry, result.catalog);
        break;
    }
  });
  // A check that throws (no stored catalog, a broken store) ends the request, so the next Load
  // asks again instead of waiting for ever.
  check->failed([system, loader](Exception error) {
    system->LogFailure(error);
    Answer(loader, false, false, true);
  });
  m_TaskGroup->AddTask(check, PRIORITY_DOWNLOAD_DATA);
  return check;
}

void MasterDataSystem::CheckAgain(const std::weak_ptr<IMasterDataLoadTask>& loader) {
  // A loader that has gone away ends the repeated checks here.
  if (const auto task = loader.lock()) (void)StartLocalCheck(loader, task);
}

void MasterDataSystem::AttachLoader(const std::shared_ptr<DataTask>& download, const std::weak_ptr<IMasterDataLoadTask>& loader) {
  download->then([this, loader](bool kept) {
    const auto task = loader.lock();
    if (!task) return;
    // A file that a newer catalog replaced on its way wrote nothing: the loader asks the current
    // catalog again.
    if (!kept) {
      CheckAgain(loader);
      return;
    }
    // Several loaders can wait on one file, each with its own store key, so each looks for its key
    // itself: a file that was kept but did not write that key is answered as not found.
    const bool present = m_Locator && KeyValueLocatorUtil::HasKey(*m_Locator, task->StoreKey());
    Answer(loader, present, !present, false);
  });
  download->failed([loader](Exception) { Answer(loader, false, false, true); });
}

void MasterDataSystem::ServeEntry(const std::weak_ptr<IMasterDataLoadTask>& loader, const MasterDataManifestEntry& entry,
                                  const std::shared_ptr<const MasterDataParsedCatalog>& catalog) {
  const auto name = entry.BuildMasterDataFileName();
  // A second request for the same file joins the pending download, so it is fetched once and every
  // waiting loader is answered.
  if (const auto pending = m_DataDownloadTasks.find(name); pending != m_DataDownloadTasks.end()) {
    AttachLoader(pending->second, loader);
    return;
  }
  // Another version of the namespace is being fetched: this one waits until that one has ended,
  // so two files never fill one namespace at once, and then reads the catalog again, since the
  // entry it found may be older than the one that was being fetched.
  if (const auto other = m_NamespaceDownloads.find(entry.NS); other != m_NamespaceDownloads.end()) {
    // The lookup relies on both maps being filled together in DownloadMasterData and cleared
    // together in its finished handler; a name in only one of them would throw here.
    m_DataDownloadTasks.at(other->second)->finished([this, loader] { CheckAgain(loader); });
    return;
  }
  // DownloadMasterData makes the same joins without a catch, so this check must come before it.
  if (const auto reason = UnfetchableReason(BaseUrl(), m_TmpFolderPath, entry); !reason.empty()) {
    engine::Log::Warning("MasterData: the data file of namespace " + engine::QuoteForLog(entry.NS) + " cannot be fetched: " + reason);
    Answer(loader, false, false, true);
    IncrementError();
    return;
  }
  AttachLoader(DownloadMasterData(entry, name, *catalog), loader);
}

std::shared_ptr<MasterDataSystem::DataTask> MasterDataSystem::DownloadMasterData(const MasterDataManifestEntry& entry, const std::string& name,
                                                                                 const MasterDataParsedCatalog& catalog) {
  const auto url = JoinFileName(BaseUrl(), name);
  const auto savePath = JoinFileName(m_TmpFolderPath, name);
  MasterDataRowJob job;
  job.store = m_Locator;
  job.entry = entry;
  job.name = name;
  // The key comes from the catalog that listed this entry, not from the system's current password:
  // a newer catalog may have brought another key since the check.
  job.dataKey = catalog.DataKey();
  job.decrypt = &MasterDataSystem::Decrypt;
  job.splitters.assign(m_CustomLocator->begin(), m_CustomLocator->end());
  job.maxInflated = g_MaxInflatedSize;
  job.catalogHashKey = STORE_CATALOG_HASH_KEY;
  job.catalogHash = catalog.Hash();
  job.catalogs = m_Catalogs;
  job.hashKeyLock = m_HashKeyLock;
  auto downloader = MakeDownloader(url, savePath);
  auto stage = downloader->next([job = std::move(job), url, savePath](std::shared_ptr<DownloadStatus> status) mutable -> bool {
    struct WipeKey {
      engine::Bytes& key;
      // Wipes the job's key on every way out of the stage, exceptions included.
      ~WipeKey() { engine::SecureWipe(key); }
    } wipe{job.dataKey};
    if (!status || !status->OK) throw MasterDataError(engine::UrlForLog(url) + " download error");
    // The file is held twice (as read and decrypted) with its rows: one that alone cannot fit
    // the budget is refused before it is read.
    std::error_code unknown;
    const auto size = std::filesystem::file_size(savePath, unknown);
    // Half the limit is compared, not twice the size, so a huge size cannot overflow the test.
    // With a limit of 100, a file of 50 goes on and one of 51 is refused, reported as 102. If the
    // size cannot be read, the check is skipped and ReadWholeFile reports the trouble.
    if (const auto limit = MasterDataInflateBudget::Limit(); !unknown && size > limit / 2)
      throw MasterDataRefusedError::PastTheBudget(static_cast<std::size_t>(2 * size), limit, true);
    const bool kept = MasterDataRows::StoreFile(job, ReadWholeFile(savePath));
    // Removed also when the file was not kept: a newer catalog has replaced it, so its bytes are
    // of no more use.
    RemoveIfExists(savePath);
    return kept;
  });
  stage->then([this](bool) { m_ErrorCounter = 0; });
  stage->failed([this, ns = entry.NS](Exception error) {
    // A refused file is worth a line of its own: nothing else tells the host why its rows never
    // come. The message names sizes only, never a row.
    std::string message;
    if (IsRefusal(error, message)) engine::Log::Warning("MasterData: the data file of namespace " + engine::QuoteForLog(ns) + " is refused: " + message);
    IncrementError();
  });
  stage->finished([this, name, ns = entry.NS] {
    m_DataDownloadTasks.erase(name);
    // The name is compared so that this download removes only its own record, never that of
    // another file of the namespace.
    if (const auto it = m_NamespaceDownloads.find(ns); it != m_NamespaceDownloads.end() && it->second == name) m_NamespaceDownloads.erase(it);
  });
  // Both records are made before the task is added, so a request that comes while the file is on
  // its way finds it and does not start a second download.
  m_DataDownloadTasks[name] = stage;
  m_NamespaceDownloads[entry.NS] = name;
  m_TaskGroup->AddTask(downloader, PRIORITY_DOWNLOAD_DATA);
  return stage;
}

}  // namespace vemlo
