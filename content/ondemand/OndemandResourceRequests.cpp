// The request operations of the on-demand manager: assets by name or identifier, shared assets,
// and raw files as streams or paths.
#include "content/crypto/EncryptFileStream.h"
#include "content/ondemand/OndemandResourceManager.h"
#include "engine/LogQuote.h"
#include "engine/io/FileStream.h"
#include "engine/io/IoErrors.h"

namespace vemlo {
namespace {

constexpr const char* kNoCatalog = "LoadAsset Failed. Catalog not loaded.";
constexpr const char* kNotFound = "LoadAsset Failed. Related assetbundle is not found.";
constexpr const char* kNotBundle = "LoadAsset Failed. Related assetbundle is not marked as assetbundle.";
// Differs from kNotFound only in the case of one letter. LookUpRaw uses this text for a failed
// name and kNotFound for a failed identifier, so the two texts are not interchangeable.
constexpr const char* kRawNotFound = "LoadAsset Failed. related assetbundle is not found.";

using Found = std::pair<std::string, std::shared_ptr<OnDemandResourceEntry>>;
using EntryPtr = std::shared_ptr<OnDemandResourceEntry>;
using BinaryHolderPtr = std::shared_ptr<OnDemandBinaryAssetHolder>;

// The entry of an asset, by name or identifier, checked to be a bundle.
Found LookUpBundle(const std::shared_ptr<OnDemandResourceCatalog>& catalog, const std::string& key, bool byGuid) {
  // The three checks raise distinct errors: no catalog is an InvalidOperationError, an unknown key
  // a KeyNotFoundError, and an entry that exists but is a raw file an InvalidOperationError again,
  // told apart by its text.
  if (!catalog) throw engine::InvalidOperationError(kNoCatalog);
  auto entry = byGuid ? catalog->FindAssetBundleByAssetGUID(key) : catalog->FindAssetBundleByAssetName(key);
  if (!entry) throw engine::KeyNotFoundError(kNotFound);
  if (!entry->IsAssetBundle()) throw engine::InvalidOperationError(kNotBundle);
  return {key, std::move(entry)};
}

// The entry of a raw file, by name or identifier.
EntryPtr LookUpRaw(const std::shared_ptr<OnDemandResourceCatalog>& catalog, const std::string& key, bool byGuid) {
  if (!catalog) throw engine::InvalidOperationError(kNoCatalog);
  auto entry = byGuid ? catalog->FindAssetBundleByAssetGUID(key) : catalog->FindAssetBundleByAssetName(key);
  // Unlike LookUpBundle, an entry of the wrong kind is reported as missing: asking for a bundle's
  // asset here raises the same KeyNotFoundError as an unknown key.
  if (!entry || entry->IsAssetBundle()) throw engine::KeyNotFoundError(byGuid ? kNotFound : kRawNotFound);
  return entry;
}

// Turns a wait that ended without a usable file into an IoError. The wait hands over its holder,
// not a verdict, so the stages that use SavedPath call this first.
void RequireFetched(const OnDemandBinaryAssetHolder& holder) {
  if (!holder.IsSucess() || holder.SavedPath().empty())
    throw engine::IoError("The on-demand resource " + engine::QuoteForLog(holder.OnDemandResourceName()) + " could not be fetched.");
}

}  // namespace

std::shared_ptr<OndemandResourceManager::AssetTask> OndemandResourceManager::StartAssetLoad(std::shared_ptr<PriorityTask<Found>> lookup,
                                                                                           OnDemandAssetHolder::DisposeCallback onDispose) {
  // Weak, so a queued chain does not keep the manager alive. shared_from_this also means the
  // manager must already be owned by a shared_ptr.
  const std::weak_ptr<OndemandResourceManager> weak = shared_from_this();
  auto load = lookup->next([weak, onDispose](Found found) {
    const auto self = weak.lock();
    if (!self) throw engine::InvalidOperationError("The on-demand manager is gone.");
    // The holder is requested under the entry's name, not the asset key, so two assets of one
    // bundle ask for the same name. The password and simulation flag are read when this stage
    // runs, not when the request was made.
    const auto holder = self->GetAndCreateAssetBundleHolder(found.second->m_Name, self->m_Password, false, self->SimulationMode);
    return holder->LoadAsset(std::make_shared<OnDemandAssetHolder>(found.first, holder, onDispose));
  });
  return load->ToOneStageTask();
}

std::shared_ptr<OndemandResourceManager::AssetTask> OndemandResourceManager::LoadAsset(const std::string& assetName) {
  // The catalog is captured at the time of the call. A request made before any catalog is ready
  // fails with kNoCatalog even if one arrives before the lookup runs, and a later catalog does not
  // affect requests already queued.
  auto lookup = m_TaskGroup->AddTask([catalog = m_Catalog, assetName]() { return LookUpBundle(catalog, assetName, false); },
                                     ASSET_LOAD_PRIOTITY);
  return StartAssetLoad(lookup, nullptr);
}

std::shared_ptr<OndemandResourceManager::AssetTask> OndemandResourceManager::LoadAssetByGUID(const std::string& guid) {
  std::uint64_t serial = 0;
  // Fills `serial`, which the finished callback below hands back to TrackGuidEnd, so that each
  // start is paired with its own end even when the same identifier is requested twice at once.
  TrackGuidStart(guid, serial);
  auto lookup = m_TaskGroup->AddTask([catalog = m_Catalog, guid]() { return LookUpBundle(catalog, guid, true); },
                                     ASSET_DEPENDENCY_LOAD_PRIOTITY);
  auto task = StartAssetLoad(lookup, nullptr);
  const std::weak_ptr<OndemandResourceManager> weak = shared_from_this();
  task->finished([weak, guid, serial] {
    if (const auto self = weak.lock()) self->TrackGuidEnd(guid, serial);
  });
  return task;
}

// Answers from three places in turn: the task still in flight for this name, the stored holder if
// it is not disposed, then a new load. Two calls in a row for the same name thus get one task, and
// a call after it finished gets the stored holder wrapped in a task of its own.
std::shared_ptr<OndemandResourceManager::AssetTask> OndemandResourceManager::LoadAssetAndStore(const std::string& assetName) {
  if (const auto it = m_AssetLoaderCache.find(assetName); it != m_AssetLoaderCache.end()) return it->second;
  if (const auto it = m_AssetHolderCache.find(assetName); it != m_AssetHolderCache.end()) {
    if (!it->second->IsDisposed()) {
      const auto holder = it->second;
      return m_TaskGroup->AddTask([holder]() { return holder; }, HOLDER_PRIORITY);
    }
    m_AssetHolderCache.erase(it);  // never hand out a disposed holder
  }
  const std::weak_ptr<OndemandResourceManager> weak = shared_from_this();
  const auto onDispose = [weak, assetName](std::uint64_t serial) {
    const auto self = weak.lock();
    if (!self) return;
    // The serial check protects a successor: if holder 7 is disposed after holder 8 was stored
    // under the same name, 7 does not equal 8 and the newer holder stays.
    if (const auto it = self->m_AssetHolderCache.find(assetName); it != self->m_AssetHolderCache.end() && it->second->SerialNumber() == serial)
      self->m_AssetHolderCache.erase(it);
  };
  auto lookup = m_TaskGroup->AddTask([catalog = m_Catalog, assetName]() { return LookUpBundle(catalog, assetName, false); },
                                     ASSET_LOAD_PRIOTITY);
  auto task = StartAssetLoad(lookup, onDispose);
  // Weak because the callback is kept by the task itself; a strong pointer there would make the
  // task own itself.
  const std::weak_ptr<AssetTask> weak_task = task;
  task->then([weak, assetName](std::shared_ptr<OnDemandAssetHolder> holder) {
    // A holder disposed before this callback runs is not stored, since its dispose callback has
    // already passed and would not remove it.
    if (const auto self = weak.lock(); self && holder && !holder->IsDisposed()) self->m_AssetHolderCache[assetName] = holder;
  });
  task->finished([weak, assetName, weak_task] {
    const auto self = weak.lock();
    if (!self) return;
    // Removes the entry only if it still is this very task, so a newer load registered under the
    // name is left alone.
    if (const auto it = self->m_AssetLoaderCache.find(assetName); it != self->m_AssetLoaderCache.end() && it->second == weak_task.lock())
      self->m_AssetLoaderCache.erase(it);
  });
  m_AssetLoaderCache[assetName] = task;
  return task;
}

std::shared_ptr<PriorityTask<std::shared_ptr<OnDemandBinaryAssetHolder>>> OndemandResourceManager::StartRawLoad(const std::string& key,
                                                                                                              bool byGuid, int priority) {
  const std::weak_ptr<OndemandResourceManager> weak = shared_from_this();
  auto lookup = m_TaskGroup->AddTask([catalog = m_Catalog, key, byGuid]() { return LookUpRaw(catalog, key, byGuid); }, priority);
  // The reference the request adds is let go once, on the main thread, when the chain ends.
  auto retained = std::make_shared<BinaryHolderPtr>();
  // `retained` is a shared box between this stage and the finished callback. If the lookup fails,
  // this stage does not run, the box stays empty and nothing is released.
  auto wait = lookup->next([weak, retained](EntryPtr entry) {
    const auto self = weak.lock();
    if (!self) throw engine::InvalidOperationError("The on-demand manager is gone.");
    auto holder = self->GetAndCreateOnDemandBinaryAssetHolder(entry->m_Name, self->m_Password, false, self->SimulationMode);
    // Taken before the wait starts, so the request holds its own reference while the file is being
    // fetched.
    holder->Retain();
    *retained = holder;
    return holder->LoadWait();
  });
  auto result = wait->ToOneStageTask();
  // The exchange empties the box as it reads it, so a second run would find null and could not
  // release twice.
  result->finished([retained] {
    if (const auto holder = std::exchange(*retained, nullptr)) holder->Release();
  });
  return result;
}

std::shared_ptr<OndemandResourceManager::StreamTask> OndemandResourceManager::LoadResource(const std::string& assetName) {
  auto wait = StartRawLoad(assetName, false, ASSET_LOAD_PRIOTITY);
  // Catalog and password are captured in the same call that queued the lookup, so the second
  // LookUpRaw below searches the same catalog. It is needed because the wait passes on only the
  // holder, while the cipher choice and salt are in the entry.
  auto open = wait->next([catalog = m_Catalog, password = m_Password, assetName](BinaryHolderPtr holder) -> std::shared_ptr<engine::Stream> {
    RequireFetched(*holder);
    const auto entry = LookUpRaw(catalog, assetName, false);
    if (entry->IsPlainRawFile()) return std::shared_ptr<engine::Stream>(engine::FileStream::OpenContent(holder->SavedPath()));
    // Checked only after the plain case, so plain raw files open without a password.
    if (!password) throw engine::ArgumentNullError("The resource cannot be deciphered without the on-demand password.");
    return std::make_shared<EncryptFileStream>(holder->SavedPath(), engine::FileMode::Existing, engine::OpenFor::Reading, *password,
                                               entry->GetEntrySalt());
  });
  return open->ToOneStageTask();
}

// Gives the path of the saved file as it is. For an entry that is not plain, this is the file
// LoadResource reads through EncryptFileStream, so a caller opening the path directly gets the
// enciphered bytes.
std::shared_ptr<OndemandResourceManager::PathTask> OndemandResourceManager::LoadResourcePath(const std::string& assetName) {
  auto wait = StartRawLoad(assetName, false, ASSET_LOAD_PRIOTITY);
  return wait->next([](BinaryHolderPtr holder) {
               RequireFetched(*holder);
               return holder->SavedPath();
             })
      ->ToOneStageTask();
}

std::shared_ptr<OndemandResourceManager::PathTask> OndemandResourceManager::LoadResourcePathByGUID(const std::string& guid) {
  std::uint64_t serial = 0;
  TrackGuidStart(guid, serial);
  auto wait = StartRawLoad(guid, true, ASSET_DEPENDENCY_LOAD_PRIOTITY);
  // The identifier counts as loading until this last stage ends, not merely until the file is
  // fetched, because the end is tracked on the flattened task.
  auto task = wait->next([](BinaryHolderPtr holder) {
                    RequireFetched(*holder);
                    return holder->SavedPath();
                  })
                  ->ToOneStageTask();
  const std::weak_ptr<OndemandResourceManager> weak = shared_from_this();
  task->finished([weak, guid, serial] {
    if (const auto self = weak.lock()) self->TrackGuidEnd(guid, serial);
  });
  return task;
}

}  // namespace vemlo
