/*
 * Serves the parsed catalog by comparing the stored hash with the kept one and parsing the stored
 * text only when they differ. Readers share ownership of an immutable parse, so Clear or a newer
 * catalog drops only the cache's own reference. The mutex guards that reference, while the parse
 * counter is atomic and needs no lock.
 */
#include "content/masterdata/MasterDataCatalogCache.h"

#include "content/masterdata/MasterDataUtil.h"
#include "content/store/KeyValueLocatorUtil.h"
#include "engine/crypto/SecureWipe.h"

namespace vemlo {

// The key is derived from m_Catalog because the parameter has been moved from by then, so
// m_Catalog must stay declared before m_DataKey.
MasterDataParsedCatalog::MasterDataParsedCatalog(std::string hash, MasterDataManifestFile catalog)
    : m_Hash(std::move(hash)),
      m_Catalog(std::move(catalog)),
      m_DataKey(MasterDataUtil::PasswordMakeLogic(m_Catalog.K1, m_Catalog.K2, m_Catalog.K3)) {
  m_ByNamespace.reserve(m_Catalog.Files.size());
  // The map's keys view the text inside m_Catalog.Files, so those entries must not change while
  // the map lives.
  for (std::size_t i = 0; i < m_Catalog.Files.size(); ++i) m_ByNamespace.try_emplace(m_Catalog.Files[i].NS, i);  // the first one wins
}

MasterDataParsedCatalog::~MasterDataParsedCatalog() { engine::SecureWipe(m_DataKey); }

const MasterDataManifestEntry* MasterDataParsedCatalog::Find(std::string_view ns) const {
  const auto it = m_ByNamespace.find(ns);
  return it == m_ByNamespace.end() ? nullptr : &m_Catalog.Files[it->second];
}

MasterDataCatalogCache::MasterDataCatalogCache(std::string catalogKey, std::string catalogHashKey)
    : m_CatalogKey(std::move(catalogKey)), m_CatalogHashKey(std::move(catalogHashKey)) {}

std::shared_ptr<const MasterDataParsedCatalog> MasterDataCatalogCache::Current(IKeyValueLocator& store) {
  const std::lock_guard<std::mutex> hold(m_Mutex);
  const auto hash = KeyValueLocatorUtil::GetString(store, m_CatalogHashKey);
  if (m_Kept && !hash.empty() && m_Kept->Hash() == hash) return m_Kept;
  const auto text = KeyValueLocatorUtil::GetString(store, m_CatalogKey);
  m_Parses.fetch_add(1, std::memory_order_relaxed);
  // If the parse throws, m_Kept stays as it was, though the attempt is already counted.
  auto parsed = std::make_shared<const MasterDataParsedCatalog>(hash, MasterDataManifestFile::Parse(text));
  // A catalog step that committed between the two reads: the text may be the newer one.
  if (!hash.empty() && KeyValueLocatorUtil::GetString(store, m_CatalogHashKey) == hash) m_Kept = parsed;
  return parsed;
}

std::shared_ptr<const MasterDataParsedCatalog> MasterDataCatalogCache::Keep(const std::string& hash, MasterDataManifestFile catalog) {
  auto parsed = std::make_shared<const MasterDataParsedCatalog>(hash, std::move(catalog));
  m_Parses.fetch_add(1, std::memory_order_relaxed);
  const std::lock_guard<std::mutex> hold(m_Mutex);
  // With an empty hash, an earlier kept catalog stays in place.
  if (!hash.empty()) m_Kept = parsed;
  return parsed;
}

void MasterDataCatalogCache::Clear() {
  const std::lock_guard<std::mutex> hold(m_Mutex);
  m_Kept = nullptr;
}

}  // namespace vemlo
