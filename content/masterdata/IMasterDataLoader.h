#pragma once
// What the host polls (IMasterDataLoader), what the master data system drives (IMasterDataLoadTask),
// and the host's pluggable row splitters (ICustomMasterDataSplitter).

#include <memory>
#include <string>
#include <vector>

#include "content/store/IKeyValueLocator.h"
#include "content/store/LocatorStringPairList.h"
#include "content/store/StringPair.h"

namespace vemlo {

class IMasterDataLoader {
 public:
  virtual ~IMasterDataLoader() = default;
  [[nodiscard]] virtual bool OK() const = 0;
  [[nodiscard]] virtual bool NotFoundError() const = 0;
  [[nodiscard]] virtual bool DownloadError() const = 0;
  [[nodiscard]] virtual bool Error() const = 0;
  // Call once a frame (or as often as liked) until it returns true, then read the flags.
  virtual bool Load() = 0;
};

class IMasterDataLoadTask : public IMasterDataLoader {
 public:
  [[nodiscard]] virtual std::string Namespace() const = 0;
  [[nodiscard]] virtual std::string StoreKey() const = 0;
  [[nodiscard]] virtual std::string StoreHashKey() const = 0;
  virtual void SetLoaded(bool loaded) = 0;
  virtual void SetOK(bool ok) = 0;
  virtual void SetDownloadError(bool error) = 0;
  virtual void SetNotFoundError(bool error) = 0;
};

// A host's way of storing a namespace's rows besides the standard layout. SplitTable must return
// at least as many lists as SplitBeforeStore returns parts; called on pool threads.
class ICustomMasterDataSplitter {
 public:
  virtual ~ICustomMasterDataSplitter() = default;
  [[nodiscard]] virtual bool IsUse(const std::string& ns) = 0;
  [[nodiscard]] virtual std::vector<std::shared_ptr<LocatorStringPairList>> SplitTable(std::shared_ptr<IKeyValueLocator> store,
                                                                                     const std::string& prefix, const std::string& ns) = 0;
  [[nodiscard]] virtual std::vector<StringPair> SplitBeforeStore(StringPair& pair) = 0;
  [[nodiscard]] virtual std::shared_ptr<LocatorStringPairList> ReadTable(std::shared_ptr<IKeyValueLocator> store, const std::string& prefix,
                                                                         const std::string& ns) = 0;
  [[nodiscard]] virtual std::string ReadKey(const std::string& key) = 0;
};

}  // namespace vemlo
