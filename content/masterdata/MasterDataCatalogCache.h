#pragma once
// The stored catalog, parsed once per catalog hash. The local checks of load requests and the
// final-hash checks of data stages need it on pool threads; parsing a catalog of thousands of
// namespaces for each of them costs more than the loads themselves. A reader reads the small
// stored hash ("vemlokey_Manifest_CHash") first and parses the stored text only when that hash
// differs from the one kept, so what it finds is always the catalog the store holds now.
//
// The catalog step stores its text and its hash in one batch; a reader that finds the hash
// changed while it read the text keeps nothing. An empty stored hash (after ClearCache) is never
// kept, since it names no one catalog. Thread-safe: one parse at a time, which the other readers
// of the same catalog wait for instead of parsing it again.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "content/masterdata/MasterDataRecords.h"
#include "content/store/IKeyValueLocator.h"
#include "engine/io/Bytes.h"

namespace vemlo {

// One parsed catalog with what its readers look up.
class MasterDataParsedCatalog {
 public:
  MasterDataParsedCatalog(std::string hash, MasterDataManifestFile catalog);
  ~MasterDataParsedCatalog();
  MasterDataParsedCatalog(const MasterDataParsedCatalog&) = delete;
  MasterDataParsedCatalog& operator=(const MasterDataParsedCatalog&) = delete;

  // The stored catalog hash it was read under ("" when the store held none).
  [[nodiscard]] const std::string& Hash() const noexcept { return m_Hash; }
  [[nodiscard]] const MasterDataManifestFile& Catalog() const noexcept { return m_Catalog; }
  // The first entry of the namespace (as MasterDataManifestFile::GetEntry finds it), or null.
  [[nodiscard]] const MasterDataManifestEntry* Find(std::string_view ns) const;
  // The data key of its K1, K2 and K3: the key its data files are under. A secret.
  [[nodiscard]] const engine::Bytes& DataKey() const noexcept { return m_DataKey; }

 private:
  std::string m_Hash;
  MasterDataManifestFile m_Catalog;
  std::unordered_map<std::string_view, std::size_t> m_ByNamespace;
  engine::Bytes m_DataKey;
};

class MasterDataCatalogCache {
 public:
  // Over the store keys of the catalog text and of its hash.
  MasterDataCatalogCache(std::string catalogKey, std::string catalogHashKey);

  // The catalog the store holds now: kept, or read and parsed (errors as
  // MasterDataManifestFile::Parse; an empty store value is not JSON).
  [[nodiscard]] std::shared_ptr<const MasterDataParsedCatalog> Current(IKeyValueLocator& store);
  // Keeps a catalog that the caller parsed itself from the text it stores under `hash`.
  std::shared_ptr<const MasterDataParsedCatalog> Keep(const std::string& hash, MasterDataManifestFile catalog);
  // Forgets the kept catalog.
  void Clear();
  // How many catalog texts were parsed through the cache or handed to Keep, for status screens
  // and tests.
  [[nodiscard]] std::size_t Parses() const noexcept { return m_Parses.load(std::memory_order_relaxed); }

 private:
  const std::string m_CatalogKey;
  const std::string m_CatalogHashKey;
  std::mutex m_Mutex;
  std::shared_ptr<const MasterDataParsedCatalog> m_Kept;
  std::atomic<std::size_t> m_Parses{0};
};

}  // namespace vemlo
