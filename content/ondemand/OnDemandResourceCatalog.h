#pragma once
// The on-demand catalog as the key-value store holds it: an index written once per catalog hash
// and read by every lookup, so it survives restarts. Each record is stored in the engine's binary
// record format; an empty value reads as absent, which is how records of entries and assets that
// a newer catalog lacks are retired (their keys stay).
//
// Lookups run on the main thread and on pool threads; the object holds nothing but the store.

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/ondemand/CatalogRecords.h"
#include "content/ondemand/OnDemandResourceCatalogData.h"
#include "content/store/IKeyValueLocator.h"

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

  explicit OnDemandResourceCatalog(std::shared_ptr<IKeyValueLocator> store);

  // Writes the index of `data` into the store in one batch and returns a catalog over it.
  static std::shared_ptr<OnDemandResourceCatalog> CreateFromCatalogData(const OnDemandResourceCatalogData& data,
                                                                        std::shared_ptr<IKeyValueLocator> store);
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
