/*
 * Turns a downloaded cache file into an open engine bundle and loads assets from it, with the
 * outcome kept in flags that routines poll. A success report first retains the bundles this one
 * depends on, then queues either a whole read into memory or a streamed open, and a live holder
 * gets the result through FinishLoad or Fail. The public state counts as ended only when the
 * holder's own work and that of its retained dependencies have ended. Dispose gives those
 * dependencies back before it unloads the bundle.
 */
#include "content/ondemand/OnDemandAssetBundleHolder.h"

#include <algorithm>
#include <utility>

#include "content/ondemand/OnDemandAssetHolder.h"
#include "content/ondemand/OndemandResourceManager.h"
#include "engine/Errors.h"
#include "engine/World.h"
#include "engine/bundles/AssetBundles.h"
#include "engine/io/FileStream.h"

namespace vemlo {
namespace {

using BundlePtr = std::shared_ptr<engine::AssetBundle>;

// A cache file read and deciphered, with the MD5 of its bundle body taken on the way.
struct DecipheredBundle {
  engine::BundleBuffer bytes;
  engine::BundleHash bodyHash{};
};
using DecipheredPtr = std::shared_ptr<DecipheredBundle>;

engine::AssetBundles& Bundles() { return engine::World::Current().Service<engine::AssetBundles>(); }

// Bytes read and deciphered at a time: each piece is read, deciphered and hashed while it is still
// in the processor's cache, so the file's bytes cross memory once.
constexpr std::size_t kReadPiece = std::size_t{16} * OnDemandAssetBundleHolder::FILE_BUFFER_SIZE;

// The whole deciphered cache file, read straight into a buffer that is not filled first, to the
// file's end (a file that grew meanwhile is read to its new end).
DecipheredPtr ReadDeciphered(const std::string& path, const VolatilePassword::Ptr& password, const engine::Bytes& salt) {
  // Without a password the read ends before the file is opened. The throw happens inside the
  // queued task, so it surfaces as that task's failure and not in OnDownloadSucess.
  if (!password) throw engine::ArgumentNullError("The bundle cannot be deciphered without the on-demand password.");
  const auto file = std::shared_ptr<engine::Stream>(engine::FileStream::OpenContent(path));
  // Only the keystream is used: the bytes are read from the file and deciphered in place.
  EncryptStream cipher(file, *password, salt);
  auto out = std::make_shared<DecipheredBundle>();
  // The length only sets the first size of the buffer: a negative one is taken as 0, and the
  // second loop below then reads everything.
  out->bytes = engine::BundleBuffer::ForOverwrite(static_cast<std::size_t>(std::max<std::int64_t>(file->Length(), 0)));
  engine::BundleBodyHasher hasher;
  // Each piece is deciphered at its own offset in the file and only then hashed, so the hash sees
  // plain bytes. It runs on from piece to piece, so pieces must be passed in file order without
  // gaps.
  const auto take = [&](engine::MutableByteSpan piece, std::size_t at) {
    cipher.Transform(piece, static_cast<std::int64_t>(at));
    hasher.Update(piece);
  };
  const auto span = out->bytes.Span();
  std::size_t filled = 0;
  // Read may return less than asked, so the next piece starts at what was really filled. With
  // pieces of 16 * 16384 = 262144 bytes, a file of 300000 takes at least two reads: at most
  // 262144, then the 37856 left. A return of 0 before the buffer is full means the file ended
  // early, and Shrink cuts the buffer to the bytes read.
  while (filled < span.size()) {
    const auto got = file->Read(span.subspan(filled, std::min(kReadPiece, span.size() - filled)));
    if (got == 0) break;
    take(span.subspan(filled, got), filled);
    filled += got;
  }
  out->bytes.Shrink(filled);
  engine::Bytes more(OnDemandAssetBundleHolder::FILE_BUFFER_SIZE);
  engine::Bytes grown;
  // For a file of unchanged length the first read gives 0 and the loop ends at once. The piece is
  // added to grown after take, so filled + grown.size() is still the offset at which it starts.
  while (const auto got = file->Read(more)) {
    take(engine::MutableByteSpan(more).first(got), filled + grown.size());
    grown.insert(grown.end(), more.begin(), more.begin() + static_cast<std::ptrdiff_t>(got));
  }
  // Only a file that grew pays for copying both parts into a new buffer.
  if (!grown.empty()) {
    engine::Bytes whole(out->bytes.Span().begin(), out->bytes.Span().end());
    whole.insert(whole.end(), grown.begin(), grown.end());
    out->bytes = engine::BundleBuffer(std::move(whole));
  }
  out->bodyHash = hasher.Finish();
  cipher.Dispose();
  return out;
}

engine::RoutineOf<BundlePtr> OpenFromMemory(DecipheredPtr deciphered) {
  // The deciphered bytes have no other user: the bundle takes them over instead of a copy, and
  // compares the hash taken while they were read instead of reading them again.
  const auto request = Bundles().OpenFromMemoryAsync(std::move(deciphered->bytes), deciphered->bodyHash);
  while (!request->IsDone()) co_yield nullptr;
  // The bundle yielded here may be null; FinishLoad turns that into a failure.
  co_yield request->Bundle();
}

// The routine's own pointer keeps the stream object alive until the open has ended, even if the
// holder drops its copy meanwhile.
engine::RoutineOf<BundlePtr> OpenFromStream(std::shared_ptr<EncryptStream> stream) {
  const auto request = Bundles().OpenFromStreamAsync(stream);
  while (!request->IsDone()) co_yield nullptr;
  co_yield request->Bundle();
}

// Ends the weak-reference wait's slot however the routine ends.
class WaitingScope {
 public:
  // With a manager that is already gone, neither BeginWaiting nor EndWaiting is called. Otherwise
  // the pointer kept here holds the manager alive until the matching EndWaiting.
  explicit WaitingScope(std::shared_ptr<OndemandResourceManager> manager) : manager_(std::move(manager)) {
    if (manager_) manager_->BeginWaiting();
  }
  ~WaitingScope() {
    if (manager_) manager_->EndWaiting();
  }
  // A copy would call EndWaiting twice for one BeginWaiting.
  WaitingScope(const WaitingScope&) = delete;
  WaitingScope& operator=(const WaitingScope&) = delete;

 private:
  std::shared_ptr<OndemandResourceManager> manager_;
};

engine::RoutineOf<std::shared_ptr<OnDemandAssetHolder>> LoadAssetRoutine(std::shared_ptr<OnDemandAssetBundleHolder> self,
                                                                         std::shared_ptr<OnDemandAssetHolder> assetHolder,
                                                                         std::weak_ptr<OndemandResourceManager> weakManager,
                                                                         bool simulation) {
  while (!self->IsDone()) co_yield nullptr;
  // Success alone is not enough: a catalog entry that is no asset bundle ends as a success without
  // a bundle to load from.
  if (!self->IsSucess() || !self->Bundle()) throw engine::InvalidOperationError(self->OnDemandResourceName() + " failed to load AssetBundle.");
  // The sequence is taken before the asset is requested, so the wait below can tell requests made
  // during the load from older ones. Taken after RequestAsset, it could already include some of
  // them.
  const auto since = [&] {
    const auto manager = weakManager.lock();
    return manager ? manager->RequestSequence() : 0;
  }();
  const auto request = self->Bundle()->RequestAsset(assetHolder->AssetName());
  while (!request->IsDone()) co_yield nullptr;
  assetHolder->Asset = request->Asset();
  co_yield nullptr;
  if (!assetHolder->Asset) throw engine::InvalidOperationError(assetHolder->AssetName() + " failed to load asset.");
  std::vector<std::string> guids;
  OnDemandAssetBundleHolder::CorrectWeakReferencedGUIDsFromDependencies(guids, *self);
  {
    // The inner block closes the slot before the asset holder is yielded as the result.
    const WaitingScope waiting(weakManager.lock());
    for (;;) {
      const auto manager = weakManager.lock();
      if (!manager || !manager->IsLoadingAnyOfSince(guids, since, simulation)) break;
      co_yield nullptr;
    }
  }
  co_yield assetHolder;
}

}  // namespace

// The order matters: the bundle may still read through the streams, so it is unloaded first, then
// the cipher is closed, then the file under it. The pointers are reset, so a second call finds
// nothing to do and counts no further unload.
void OnDemandAssetBundleHolder::AssetBundleStream::Dispose() {
  if (AssetBundle) {
    AssetBundle->Unload();
    ++UnloadCount();
  }
  AssetBundle.reset();
  if (AesStream) AesStream->Dispose();
  AesStream.reset();
  if (AssetBundleFileStream) AssetBundleFileStream->Dispose();
  AssetBundleFileStream.reset();
}

OnDemandAssetBundleHolder::OnDemandAssetBundleHolder(std::string name, bool streamLoad, bool simulationMode,
                                                     VolatilePassword::Ptr password, std::weak_ptr<OndemandResourceManager> manager)
    : OnDemandResourceHolder(std::move(name), std::move(manager)),
      m_SimulationMode(simulationMode),
      m_StreamLoad(streamLoad),
      m_Password(std::move(password)) {}

void OnDemandAssetBundleHolder::Start() { RequestBundleStep(); }

void OnDemandAssetBundleHolder::OnDownloadSucess(const std::string& path) {
  // One outcome per holder: a late second report of the step is ignored.
  if (m_Disposed || m_StepEnded) return;
  m_StepEnded = true;
  const auto manager = m_Manager.lock();
  if (!manager) {
    Fail();
    return;
  }
  std::shared_ptr<OnDemandResourceEntry> entry;
  try {
    // Dependencies are retained before this bundle's own entry is looked up. They stay retained
    // when the lookup or the later load fails, until Dispose releases them.
    LoadDependencies({});
    const auto catalog = manager->Catalog();
    entry = catalog ? catalog->FindAssetBundleByAssetBundleName(m_Name) : nullptr;
  } catch (const std::exception&) {
    // The catalog could not be read (a store failure): the holder fails instead of never ending.
    OndemandResourceManager::LogError(std::current_exception());
    Fail();
    return;
  }
  if (entry) m_WeakReferencedGUIDs.insert(m_WeakReferencedGUIDs.end(), entry->m_WeakReferencedGUIDs.begin(), entry->m_WeakReferencedGUIDs.end());
  m_AssetBundle = {};
  m_SavedPath = path;
  if (!entry) {
    Fail();
    return;
  }
  // A raw file needs no engine bundle: the saved path is its whole result, and Bundle() stays
  // null.
  if (!entry->IsAssetBundle()) {
    m_Done = true;
    m_Sucess = true;
    return;
  }
  // The callbacks hold the holder weakly, so queued work does not keep a released holder alive.
  const std::weak_ptr<OnDemandAssetBundleHolder> weak = std::static_pointer_cast<OnDemandAssetBundleHolder>(shared_from_this());
  const auto finish = [weak](BundlePtr bundle) {
    if (const auto holder = weak.lock()) holder->FinishLoad(std::move(bundle));
  };
  const auto fail = [weak](Exception error) {
    OndemandResourceManager::LogError(error);
    if (const auto holder = weak.lock()) holder->Fail();
  };
  const auto salt = entry->GetEntrySalt();
  if (m_StreamLoad) {
    auto task = manager->TaskGroup()->AddTask(
        [weak, path, password = m_Password, salt]() -> engine::RoutineOf<BundlePtr> {
          const auto holder = weak.lock();
          if (!holder || holder->Disposed()) return nullptr;
          if (!password) throw engine::ArgumentNullError("The bundle cannot be deciphered without the on-demand password.");
          auto file = std::shared_ptr<engine::Stream>(engine::FileStream::OpenContent(path));
          auto aes = std::make_shared<EncryptStream>(file, *password, salt);
          // The holder gets both streams before the open starts, so its Dispose can close them
          // even when no bundle comes out.
          holder->m_AssetBundle.AssetBundleFileStream = file;
          holder->m_AssetBundle.AesStream = aes;
          return OpenFromStream(aes);
        },
        OndemandResourceManager::HOLDER_PRIORITY);
    task->then(finish)->failed(fail);
    return;
  }
  // What the read needs is copied into the task, which never touches the holder. The open starts
  // only once the read has delivered its bytes.
  auto read = manager->TaskGroup()->AddTask([path, password = m_Password, salt]() { return ReadDeciphered(path, password, salt); },
                                            OndemandResourceManager::HOLDER_PRIORITY);
  read->next([](DecipheredPtr deciphered) { return OpenFromMemory(std::move(deciphered)); })->then(finish)->failed(fail);
}

// Shares m_StepEnded with OnDownloadSucess, so whichever report comes first decides. The error
// kind is set before Fail marks the holder as done.
void OnDemandAssetBundleHolder::OnDownloadFailed(E_DOWNLOAD_ERROR_CODE code) {
  if (m_Disposed || m_StepEnded) return;
  m_StepEnded = true;
  SetErrorKind(code);
  Fail();
}

void OnDemandAssetBundleHolder::Fail() {
  m_Done = true;
  m_Failed = true;
}

// A holder disposed during the load has already run its clean-up, which will not run again, so a
// bundle that arrives late must be unloaded here.
void OnDemandAssetBundleHolder::FinishLoad(std::shared_ptr<engine::AssetBundle> bundle) {
  if (m_Disposed) {
    if (bundle) bundle->Unload();
    return;
  }
  if (!bundle) {
    Fail();
    return;
  }
  m_AssetBundle.AssetBundle = std::move(bundle);
  m_Sucess = true;
  m_Done = true;
}

std::shared_ptr<std::vector<std::string>> OnDemandAssetBundleHolder::GetDependencies() const {
  const auto manager = m_Manager.lock();
  const auto catalog = manager ? manager->Catalog() : nullptr;
  return catalog ? catalog->GetAllDependencies(m_Name) : nullptr;
}

// Putting its own name into history first keeps a bundle that the catalog lists among its own
// dependencies from retaining itself. For a loop of A and B, A's step creates and retains B; when
// B's step later lists A, it finds itself in A's list and skips it.
void OnDemandAssetBundleHolder::LoadDependencies(std::set<std::string> history) {
  if (!history.insert(m_Name).second) return;
  const auto manager = m_Manager.lock();
  const auto dependencies = GetDependencies();
  if (!manager || !dependencies) return;
  for (const auto& name : *dependencies) {
    if (history.contains(name)) continue;
    // A dependency that already retains this bundle (a loop in the catalog) is not retained back:
    // two holders retaining each other would never be unloaded.
    if (const auto existing = std::dynamic_pointer_cast<OnDemandAssetBundleHolder>(manager->FindHolder(name));
        existing && std::any_of(existing->m_DependAssetBundles.begin(), existing->m_DependAssetBundles.end(),
                                [this](const auto& d) { return d.get() == this; }))
      continue;
    const auto holder = manager->GetAndCreateAssetBundleHolder(name, m_Password, true, false);
    // A holder listed twice is retained once, because Dispose calls Release once for each item in
    // the list.
    bool known = false;
    for (const auto& d : m_DependAssetBundles) known = known || d == holder;
    if (!known) {
      holder->Retain();
      m_DependAssetBundles.push_back(holder);
    }
  }
}

// Appends to guids without clearing it or removing duplicates. The walk uses a stack of its own,
// and seen makes it end on loops and visit a shared dependency once.
void OnDemandAssetBundleHolder::CorrectWeakReferencedGUIDsFromDependencies(std::vector<std::string>& guids,
                                                                           const OnDemandAssetBundleHolder& holder) {
  std::set<const OnDemandAssetBundleHolder*> seen;
  std::vector<const OnDemandAssetBundleHolder*> stack{&holder};
  while (!stack.empty()) {
    const auto* h = stack.back();
    stack.pop_back();
    if (!seen.insert(h).second) continue;
    guids.insert(guids.end(), h->m_WeakReferencedGUIDs.begin(), h->m_WeakReferencedGUIDs.end());
    // Pushed in reverse so that the first dependency is popped first: with dependencies B and C, C
    // is pushed, then B, and B's identifiers come before C's.
    for (auto it = h->m_DependAssetBundles.rbegin(); it != h->m_DependAssetBundles.rend(); ++it) stack.push_back(it->get());
  }
}

// Asks whether dependencies have ended, not whether they succeeded. In a loop of A and B, asking A
// visits B, which meets A again in seen and takes it as ended, so the recursion stops.
bool OnDemandAssetBundleHolder::DependenciesDone(std::set<const OnDemandAssetBundleHolder*>& seen) const {
  if (!seen.insert(this).second) return true;
  for (const auto& d : m_DependAssetBundles)
    if (!d->m_Done || !d->DependenciesDone(seen)) return false;
  return true;
}

bool OnDemandAssetBundleHolder::IsDone() const {
  std::set<const OnDemandAssetBundleHolder*> seen;
  return m_Done && DependenciesDone(seen);
}
// Only this bundle's own load decides success; a dependency that failed merely counts as ended.
bool OnDemandAssetBundleHolder::IsSucess() const {
  std::set<const OnDemandAssetBundleHolder*> seen;
  return m_Sucess && DependenciesDone(seen);
}
bool OnDemandAssetBundleHolder::IsFailed() const {
  std::set<const OnDemandAssetBundleHolder*> seen;
  return m_Failed && DependenciesDone(seen);
}

// The routine owns a shared pointer to this holder, so the holder object outlives the load, while
// the manager is passed on weakly.
engine::RoutineOf<std::shared_ptr<OnDemandAssetHolder>> OnDemandAssetBundleHolder::LoadAsset(std::shared_ptr<OnDemandAssetHolder> assetHolder) {
  return LoadAssetRoutine(std::static_pointer_cast<OnDemandAssetBundleHolder>(shared_from_this()), std::move(assetHolder), m_Manager,
                          m_SimulationMode);
}

void OnDemandAssetBundleHolder::AdoptReferenceHolder(const std::shared_ptr<OnDemandAssetHolder>& holder) {
  if (!holder) return;
  if (m_Disposed) {
    holder->Dispose();  // the record that asked is gone with this bundle
    return;
  }
  // Holders given back meanwhile are dropped whenever the list has doubled, so adopting stays cheap.
  if (m_ReferenceHolders.size() >= m_PruneReferencesAt) {
    // The new limit is twice the survivors, but at least 16: with 16 entries of which 10 are alive
    // it becomes 20, and with 5 alive it stays at 16.
    std::erase_if(m_ReferenceHolders, [](const auto& h) { return h.expired(); });
    m_PruneReferencesAt = std::max<std::size_t>(16, 2 * m_ReferenceHolders.size());
  }
  m_ReferenceHolders.push_back(holder);
}

std::vector<std::shared_ptr<OnDemandAssetBundleHolder>> OnDemandAssetBundleHolder::RetainedBundles() const {
  std::vector<std::shared_ptr<OnDemandAssetBundleHolder>> retained = m_DependAssetBundles;
  for (const auto& weak : m_ReferenceHolders)
    if (const auto holder = weak.lock(); holder && !holder->IsDisposed() && holder->BundleHolder()) retained.push_back(holder->BundleHolder());
  return retained;
}

void OnDemandAssetBundleHolder::Dispose() {
  if (m_Disposed) return;
  // Set before anything is released, so a call that comes back here through a Release or a
  // holder's Dispose returns at once. Both lists are emptied before they are walked for the same
  // reason.
  m_Disposed = true;
  auto dependencies = std::move(m_DependAssetBundles);
  m_DependAssetBundles.clear();
  for (const auto& d : dependencies) d->Release();
  // What the weak references of this bundle's records hold goes with it, even while a host still
  // holds one of those records.
  for (const auto& weak : std::exchange(m_ReferenceHolders, {}))
    if (const auto holder = weak.lock()) holder->Dispose();
  m_AssetBundle.Dispose();
  m_Done = m_Sucess = m_Failed = false;
}

}  // namespace vemlo
