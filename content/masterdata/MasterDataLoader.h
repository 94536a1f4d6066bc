#pragma once
// The loaders the host polls: one row (MasterDataLoader), a namespace's table (MasterDataTableLoader)
// and several rows of one namespace (MasterDataMultiLoader), their typed getters (the stored text
// becomes a T as MasterDataValue.h says), and generic loaders whose LoadRequest is a priority task
// of T. Main thread only. A loader is shared-owned: make it with the system's Create functions.
//
// A loader goes idle -> request pending -> loaded with OK or an error flag -> (when not OK, at the
// next Load) a new request. Error flags are only ever set, never cleared: after a failed request
// and a successful one, Error stays true while OK is true.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "content/masterdata/IMasterDataLoader.h"
#include "content/masterdata/MasterDataDefine.h"
#include "content/masterdata/MasterDataSystem.h"
#include "content/masterdata/MasterDataValue.h"
#include "content/store/KeyValueLocatorUtil.h"
#include "engine/RoutineOf.h"
#include "foundation/scheduling/PriorityTask.h"

namespace vemlo {

namespace internal {

// The flags and the request of a load task; the deriving class says where its data lives.
class MasterDataLoadTaskBase : public IMasterDataLoadTask, public std::enable_shared_from_this<MasterDataLoadTaskBase> {
 public:
  explicit MasterDataLoadTaskBase(std::string ns) : m_Namespace(std::move(ns)) {}

  [[nodiscard]] std::string Namespace() const override { return m_Namespace; }
  [[nodiscard]] std::string StoreHashKey() const override { return std::string(MasterDataDefine::PREFIX_HASH) + m_Namespace; }
  void SetLoaded(bool loaded) override { m_bLoaded = loaded; }
  void SetOK(bool ok) override { m_OK = ok; }
  void SetDownloadError(bool error) override { m_DownloadError = error; }
  void SetNotFoundError(bool error) override { m_NotFoundError = error; }
  [[nodiscard]] bool OK() const override { return m_OK; }
  [[nodiscard]] bool NotFoundError() const override { return m_NotFoundError; }
  [[nodiscard]] bool DownloadError() const override { return m_DownloadError; }
  [[nodiscard]] bool Error() const override { return m_NotFoundError || m_DownloadError; }
  bool Load() override;
  [[nodiscard]] bool IsLoaded() const noexcept { return m_bLoaded; }

 protected:
  // The system's store; InvalidOperationError when there is none.
  [[nodiscard]] static IKeyValueLocator& Store();

 private:
  std::string m_Namespace;
  bool m_OK = false;
  bool m_NotFoundError = false;
  bool m_DownloadError = false;
  bool m_bLoaded = false;
  std::shared_ptr<PriorityTaskBase> m_LoadTask;
};

// Polls a loader once a step until it is loaded; its value is whether it ended OK.
engine::RoutineOf<bool> LoadUntilDone(std::shared_ptr<IMasterDataLoader> loader);

}  // namespace internal

class MasterDataLoader : public internal::MasterDataLoadTaskBase {
 public:
  MasterDataLoader(std::string ns, std::string key) : MasterDataLoadTaskBase(std::move(ns)), m_Key(std::move(key)) {}

  [[nodiscard]] std::string StoreKey() const override {
    return std::string(MasterDataDefine::PREFIX_ONE_ENTRY) + Namespace() + "." + m_Key;
  }
  [[nodiscard]] const std::string& Key() const noexcept { return m_Key; }
  // The text stored under StoreKey ("" when there is none).
  [[nodiscard]] std::string GetRaw() const { return KeyValueLocatorUtil::GetString(Store(), StoreKey()); }
  template <class T>
  [[nodiscard]] T Get() const {
    return MasterDataValue::Parse<T>(GetRaw());
  }
  // The text the splitter reads for this row's store key.
  template <class T>
  [[nodiscard]] T Get(ICustomMasterDataSplitter& splitter) const {
    return MasterDataValue::Parse<T>(splitter.ReadKey(StoreKey()));
  }
  [[nodiscard]] static engine::RoutineOf<bool> LoadRoutine(std::shared_ptr<MasterDataLoader> loader) {
    return internal::LoadUntilDone(std::move(loader));
  }

 private:
  std::string m_Key;
};

class MasterDataTableLoader : public internal::MasterDataLoadTaskBase {
 public:
  explicit MasterDataTableLoader(std::string ns) : MasterDataLoadTaskBase(std::move(ns)) {}

  [[nodiscard]] std::string StoreKey() const override { return std::string(MasterDataDefine::PREFIX_NS) + Namespace(); }
  // The namespace's stored list: the part of each row key after its first "." -> the value (a
  // later row with the same part wins).
  template <class T>
  [[nodiscard]] std::map<std::string, T> Get() const {
    LocatorStringPairList list(StoreShared(), StoreKey());
    return Convert<T>(list);
  }
  template <class T>
  [[nodiscard]] std::map<std::string, T> Get(ICustomMasterDataSplitter& splitter) const {
    const auto list = splitter.ReadTable(StoreShared(), MasterDataDefine::PREFIX_NS, Namespace());
    if (!list) throw engine::NullReferenceError("The splitter read no table.");
    return Convert<T>(*list);
  }
  [[nodiscard]] static engine::RoutineOf<bool> LoadRoutine(std::shared_ptr<MasterDataTableLoader> loader) {
    return internal::LoadUntilDone(std::move(loader));
  }

 private:
  [[nodiscard]] static std::shared_ptr<IKeyValueLocator> StoreShared();
  template <class T>
  static std::map<std::string, T> Convert(LocatorStringPairList& list) {
    std::map<std::string, T> out;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
      auto pair = list.GetAt(i);
      out.insert_or_assign(std::move(pair.Key), MasterDataValue::Parse<T>(pair.Value));
    }
    return out;
  }
};

class MasterDataMultiLoader : public IMasterDataLoader {
 public:
  MasterDataMultiLoader(const std::string& ns, const std::vector<std::string>& keys);

  // Load on every loader, in order; true when every call returned true.
  bool Load() override;
  // Each flag is true when it is true for every loader (and for an empty list).
  [[nodiscard]] bool OK() const override;
  [[nodiscard]] bool NotFoundError() const override;
  [[nodiscard]] bool DownloadError() const override;
  [[nodiscard]] bool Error() const override;
  [[nodiscard]] const std::vector<std::shared_ptr<MasterDataLoader>>& Loaders() const noexcept { return m_Loaders; }
  template <class T>
  [[nodiscard]] std::vector<T> Get() const {
    std::vector<T> out;
    out.reserve(m_Loaders.size());
    for (const auto& loader : m_Loaders) out.push_back(loader->Get<T>());
    return out;
  }
  template <class T>
  [[nodiscard]] std::vector<T> Get(ICustomMasterDataSplitter& splitter) const {
    std::vector<T> out;
    out.reserve(m_Loaders.size());
    for (const auto& loader : m_Loaders) out.push_back(loader->Get<T>(splitter));
    return out;
  }
  [[nodiscard]] static engine::RoutineOf<bool> LoadRoutine(std::shared_ptr<MasterDataMultiLoader> loader) {
    return internal::LoadUntilDone(std::move(loader));
  }

 private:
  template <class F>
  bool Every(F flag) const {
    for (const auto& loader : m_Loaders)
      if (!((*loader).*flag)()) return false;
    return true;
  }
  std::vector<std::shared_ptr<MasterDataLoader>> m_Loaders;
};

// The generic loaders: LoadRequest is a chain of a routine stage that drives the loader and a
// pooled stage that converts what it stored into T (KeyNotFoundError when the loader ended
// without OK). The chain is not registered: add it to a task group of the caller's (not the
// master data system's, whose limit of 4 its downloads need).
namespace generic {

namespace internal {

template <class R, class L, class Convert>
std::shared_ptr<PriorityTask<R>> Request(std::shared_ptr<L> loader, Convert convert) {
  auto drive = std::make_shared<PriorityTask<bool>>([loader] { return L::LoadRoutine(loader); });
  auto converted = drive->next([loader, convert](bool ok) -> R {
    if (!ok) throw engine::KeyNotFoundError("The master data of namespace '" + loader->Namespace() + "' could not be loaded.");
    return convert(*loader);
  });
  return converted->ToOneStageTask();
}

}  // namespace internal

template <class T>
class MasterDataLoader : public vemlo::MasterDataLoader {
 public:
  using vemlo::MasterDataLoader::MasterDataLoader;
  std::shared_ptr<PriorityTask<T>> LoadRequest() {
    return internal::Request<T>(Self(), [](const vemlo::MasterDataLoader& l) { return l.Get<T>(); });
  }
  std::shared_ptr<PriorityTask<T>> LoadRequest(std::shared_ptr<ICustomMasterDataSplitter> splitter) {
    return internal::Request<T>(Self(), [splitter](const vemlo::MasterDataLoader& l) { return l.Get<T>(*splitter); });
  }

 private:
  std::shared_ptr<vemlo::MasterDataLoader> Self() { return std::static_pointer_cast<vemlo::MasterDataLoader>(shared_from_this()); }
};

template <class T>
class MasterDataTableLoader : public vemlo::MasterDataTableLoader {
 public:
  using Table = std::map<std::string, T>;
  using vemlo::MasterDataTableLoader::MasterDataTableLoader;
  std::shared_ptr<PriorityTask<Table>> LoadRequest() {
    return internal::Request<Table>(Self(), [](const vemlo::MasterDataTableLoader& l) { return l.Get<T>(); });
  }
  std::shared_ptr<PriorityTask<Table>> LoadRequest(std::shared_ptr<ICustomMasterDataSplitter> splitter) {
    return internal::Request<Table>(Self(), [splitter](const vemlo::MasterDataTableLoader& l) { return l.Get<T>(*splitter); });
  }

 private:
  std::shared_ptr<vemlo::MasterDataTableLoader> Self() {
    return std::static_pointer_cast<vemlo::MasterDataTableLoader>(shared_from_this());
  }
};

template <class T>
class MasterDataMultiLoader : public vemlo::MasterDataMultiLoader, public std::enable_shared_from_this<MasterDataMultiLoader<T>> {
 public:
  MasterDataMultiLoader(std::string ns, const std::vector<std::string>& keys) : vemlo::MasterDataMultiLoader(ns, keys), m_Namespace(std::move(ns)) {}
  [[nodiscard]] std::string Namespace() const { return m_Namespace; }
  std::shared_ptr<PriorityTask<std::vector<T>>> LoadRequest() {
    return internal::Request<std::vector<T>>(this->shared_from_this(), [](const vemlo::MasterDataMultiLoader& l) { return l.Get<T>(); });
  }
  std::shared_ptr<PriorityTask<std::vector<T>>> LoadRequest(std::shared_ptr<ICustomMasterDataSplitter> splitter) {
    return internal::Request<std::vector<T>>(this->shared_from_this(),
                                             [splitter](const vemlo::MasterDataMultiLoader& l) { return l.Get<T>(*splitter); });
  }

 private:
  std::string m_Namespace;
};

}  // namespace generic

// --- the system's static shortcuts (declared in MasterDataSystem.h)

template <class T>
std::shared_ptr<PriorityTask<T>> MasterDataSystem::Load(const std::string& ns, const std::string& key) {
  return std::make_shared<generic::MasterDataLoader<T>>(ns, key)->LoadRequest();
}
template <class T>
std::shared_ptr<PriorityTask<T>> MasterDataSystem::Load(const std::string& ns, const std::string& key,
                                                        std::shared_ptr<ICustomMasterDataSplitter> splitter) {
  return std::make_shared<generic::MasterDataLoader<T>>(ns, key)->LoadRequest(std::move(splitter));
}
template <class T>
std::shared_ptr<PriorityTask<std::vector<T>>> MasterDataSystem::LoadMulti(const std::string& ns, const std::vector<std::string>& keys) {
  return std::make_shared<generic::MasterDataMultiLoader<T>>(ns, keys)->LoadRequest();
}
template <class T>
std::shared_ptr<PriorityTask<std::vector<T>>> MasterDataSystem::LoadMulti(const std::string& ns, std::shared_ptr<ICustomMasterDataSplitter> splitter,
                                                                          const std::vector<std::string>& keys) {
  return std::make_shared<generic::MasterDataMultiLoader<T>>(ns, keys)->LoadRequest(std::move(splitter));
}
template <class T>
std::shared_ptr<PriorityTask<std::map<std::string, T>>> MasterDataSystem::LoadTable(const std::string& ns) {
  return std::make_shared<generic::MasterDataTableLoader<T>>(ns)->LoadRequest();
}
template <class T>
std::shared_ptr<PriorityTask<std::map<std::string, T>>> MasterDataSystem::LoadTable(const std::string& ns,
                                                                                   std::shared_ptr<ICustomMasterDataSplitter> splitter) {
  return std::make_shared<generic::MasterDataTableLoader<T>>(ns)->LoadRequest(std::move(splitter));
}

}  // namespace vemlo
