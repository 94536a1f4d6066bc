#pragma once
// The decoded on-demand catalog, and its file: the length-preserving cipher (password, salt = the
// catalog hash text) over raw DEFLATE over UTF-8 JSON of this record.

#include <memory>
#include <string>
#include <vector>

#include "content/crypto/VolatilePassword.h"
#include "content/ondemand/CatalogRecords.h"
#include "engine/ContentLimits.h"
#include "engine/io/FileSystem.h"

namespace engine {
class BundleBuildManifest;
}

namespace vemlo {

class OnDemandResourceCatalogData {
 public:
  static constexpr std::size_t FILE_BUFFER_SIZE = 262144;
  // The most the inflated JSON may take, so a small hostile file cannot fill memory: the bound of
  // every inflated content file.
  static constexpr std::size_t kMaxCatalogTextBytes = engine::ContentLimits::kMaxInflatedBytes;
  // How many times its compressed size the text is expected to take, for the room made up front.
  static constexpr std::size_t kInflateGuess = 8;

  std::vector<AssetEntry> m_AssetList;
  std::vector<OnDemandResourceEntry> m_AssetBundleList;
  std::vector<LabeledAsset> m_LabeledAsset;
  std::vector<std::string> m_ManifestAssetBundleList;
  std::vector<std::string> m_ManifestVariantList;
  std::vector<SingleManifestCopy> m_ManifestCopyList;

  // Decodes a catalog file, opened through `files` (FileSystem::OpenContent: regular files only);
  // errors of every layer propagate (a wrong
  // password or hash shows as damaged compression or JSON). ArgumentNullError without a password.
  [[nodiscard]] static std::shared_ptr<OnDemandResourceCatalogData> CreateFromFile(const std::string& filePath,
                                                                                   VolatilePassword::Ptr password,
                                                                                   const std::string& hash,
                                                                                   const engine::FileSystem& files = engine::FileSystem::Local());
  // The decoding of the file's deciphered bytes: inflate to the stream's end (capped), then JSON.
  [[nodiscard]] static std::shared_ptr<OnDemandResourceCatalogData> FromCompressed(engine::ByteSpan compressed,
                                                                                   std::size_t maxTextBytes = kMaxCatalogTextBytes);
  [[nodiscard]] static std::shared_ptr<OnDemandResourceCatalogData> FromJson(const std::string& text);

  // The tooling side: the JSON text, and the whole file.
  [[nodiscard]] std::string ToJson() const;
  [[nodiscard]] engine::Bytes ToFileBytes(const VolatilePassword& password, const std::string& hash) const;

  // Fills the three manifest lists from a build manifest; true.
  bool SetSingleManifestData(const engine::BundleBuildManifest& manifest);
};

}  // namespace vemlo
