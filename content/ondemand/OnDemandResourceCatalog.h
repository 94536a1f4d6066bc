#pragma once
// The on-demand catalog as the key-value store holds it: an index written once per catalog hash
// and read by every lookup, so it survives restarts. Each record is stored in the engine's binary
// record format. A new index is written in one batch of the host's store, which keeps all of it or
// none (the index before stays as it was); it removes the records of entries, assets, identifiers
// and manifest copies that the new catalog lacks, also assets dropped from an entry that stays.
// An empty value reads as absent too (how indexes written before retired their records).
//
// One index update at a time per store (IndexUpdateLock), from reading the names of the index
// there to the commit of the batch that replaces it: updates that overlapped would each retire only
// what the index before both of them held, and leave a mix of two catalogs for good.
//
// Lookups run on the main thread and on pool threads; the object holds nothing but the store.

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/ondemand/CatalogRecords.h"
#include "content/ondemand/OnDemandResourceCatalogData.h"
#include "content/store/IKeyValueLocator.h"
#include "content/store/KeyValueLocatorList.h"

namespace vemlo {

class OnDemandResourceCatalog {
 public:
  static constexpr std::string_view ASSET_DICTIONARY_PREFIX = "Asset2_";
  static constexpr std::string_view ASSET_GUID_PREFIX = "AssetGUID2_";
  static constexpr std::string_view K_ALL_ASSET_BUNDLE_NAMES = "K_ALL_ASSET_BUNDLE_NAMES";
  static constexpr std::string_view ASSET_NAME_BUNDLE_PREFIX = "Asset_Name2_";
  static constexpr std::string_view K_ASSET_LABELES_PREFIX = "K_ASSET_LABEL_";
  static constexpr std::string_view K_ALL_ASSET_BUNDLES = "K_ALL_ASSET_BUNDLE";
  static constexpr std::string_view K_VARIANT_LIST = "K_AllAssetBundlesWithVariant";
  static constexpr std::string_view MANIFEST_COPY_PREFIX = "Manifest_K_";
  // The entry names, asset names, identifiers and label names of the index, in one value, so the
  // next index finds what to retire in one read.
  static constexpr std::string_view K_INDEXED_NAMES = "K_INDEXED_NAMES";

  // Holds a store's index updates to this one: blocks while another thread's update of that store
  // runs. One thread holds it at a time; it is not recursive.
  class IndexUpdateLock {
   public:
    explicit IndexUpdateLock(const IKeyValueLocator& store);
    [[nodiscard]] bool IsFor(const IKeyValueLocator& store) const noexcept;

   private:
    const void* m_Store;
    std::shared_ptr<std::mutex> m_Mutex;
    std::unique_lock<std::mutex> m_Lock;
  };

  explicit OnDemandResourceCatalog(std::shared_ptr<IKeyValueLocator> store);

  // Writes the index of `data` into the store in one batch and returns a catalog over it; the
  // store's StorageError when the batch was not kept (nothing of it was). Takes the store's
  // IndexUpdateLock for the whole update.
  static std::shared_ptr<OnDemandResourceCatalog> CreateFromCatalogData(const OnDemandResourceCatalogData& data,
                                                                        std::shared_ptr<IKeyValueLocator> store);
  // The same under a lock the caller holds for `store` (ArgumentError for another store's), for a
  // caller that writes more in a batch around this one and commits it before letting go.
  static std::shared_ptr<OnDemandResourceCatalog> CreateFromCatalogData(const OnDemandResourceCatalogData& data,
                                                                        std::shared_ptr<IKeyValueLocator> store, const IndexUpdateLock& held);
  // A catalog over the index already in the store (not verified).
  static std::shared_ptr<OnDemandResourceCatalog> Create(std::shared_ptr<IKeyValueLocator> store);

  [[nodiscard]] std::shared_ptr<AssetEntry> FindAssetByAssetName(const std::string& name) const;
  [[nodiscard]] std::shared_ptr<AssetEntry> FindAssetByAssetGUID(const std::string& guid) const;
  [[nodiscard]] std::shared_ptr<OnDemandResourceEntry> FindAssetBundleByAssetBundleName(const std::string& name) const;
  [[nodiscard]] std::shared_ptr<OnDemandResourceEntry> FindAssetBundleByAssetName(const std::string& assetName) const;
  [[nodiscard]] std::shared_ptr<OnDemandResourceEntry> FindAssetBundleByAssetGUID(const std::string& guid) const;
  // Null when the entry is absent; absent assets give null items.
  [[nodiscard]] std::shared_ptr<std::vector<std::shared_ptr<AssetEntry>>> FindAssetByAssetBundleName(const std::string& name) const;
  [[nodiscard]] std::shared_ptr<LabeledAsset> GetLabeledAsset(const std::string& label) const;
  [[nodiscard]] std::shared_ptr<SingleManifestCopy> GetSingleManifestCopy(const std::string& name) const;
  [[nodiscard]] std::shared_ptr<std::vector<std::string>> GetAllDependencies(const std::string& name) const;
  [[nodiscard]] std::shared_ptr<std::vector<std::string>> GetDirectDependencies(const std::string& name) const;
  // The zero hash without a manifest copy.
  [[nodiscard]] engine::BundleHash GetAssetBundleHash(const std::string& name) const;
  [[nodiscard]] std::vector<std::string> GetAllAssetBundleNames() const;
  [[nodiscard]] std::vector<std::string> GetAllAssetBundles() const;
  [[nodiscard]] std::vector<std::string> GetAllAssetBundlesWithVariant() const;

  [[nodiscard]] const std::shared_ptr<IKeyValueLocator>& Store() const noexcept { return m_DictionaryCache; }

 private:
  struct Names {
    std::vector<std::string> entries, assets, guids, labels;
  };
  // What the index in the store holds, for the retire pass of the next one.
  [[nodiscard]] Names IndexedNames(KeyValueLocatorStringList& names) const;
  template <class T>
  [[nodiscard]] std::shared_ptr<T> Find(std::string_view prefix, const std::string& name) const;
  [[nodiscard]] std::vector<std::string> GetList(std::string_view key) const;

  std::shared_ptr<IKeyValueLocator> m_DictionaryCache;
};

class LabeledAssetIndexer {
 public:
  explicit LabeledAssetIndexer(const std::vector<LabeledAsset>& labeledAssets);
  [[nodiscard]] bool HasAnyLabel(const std::string& name, const std::vector<std::string>& labels) const;

 private:
  std::unordered_map<std::string, std::set<std::string>> m_AssetBundleLabel;
};

}  // namespace vemlo
