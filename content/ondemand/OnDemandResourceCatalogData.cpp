/*
 * Converts the catalog between its file form and the record in memory. Reading goes through
 * CreateFromFile, which deciphers, to FromCompressed, which inflates and parses; ToFileBytes takes
 * the same layers in reverse, from ToJson through deflate to the cipher. The two directions meet
 * only if they are given the same password and hash text.
 */
#include "content/ondemand/OnDemandResourceCatalogData.h"

#include <algorithm>

#include "content/crypto/EncryptStream.h"
#include "content/ondemand/CatalogJsonReader.h"
#include "engine/Errors.h"
#include "engine/bundles/BundleBuildManifest.h"
#include "engine/crypto/Compression.h"
#include "engine/io/FileStream.h"
#include "engine/io/MemoryStream.h"

namespace vemlo {

std::shared_ptr<OnDemandResourceCatalogData> OnDemandResourceCatalogData::CreateFromFile(const std::string& filePath,
                                                                                         VolatilePassword::Ptr password,
                                                                                         const std::string& hash,
                                                                                         const engine::FileSystem& files) {
  if (!password) throw engine::ArgumentNullError("The catalog cannot be deciphered without the on-demand password.");
  auto file = std::shared_ptr<engine::Stream>(files.OpenContent(filePath));
  EncryptStream stream(file, *password, engine::AsBytes(hash));
  engine::Bytes compressed;
  // The cipher keeps the length, so the file's length is the room needed. A negative length is
  // taken as 0, since cast to size_t it would ask for an enormous buffer.
  compressed.reserve(static_cast<std::size_t>(std::max<std::int64_t>(file->Length(), 0)));
  engine::Bytes chunk(FILE_BUFFER_SIZE);
  // Until a read gives nothing: a short read does not mean the end of every stream.
  for (;;) {
    const auto got = stream.Read(chunk);
    if (got == 0) break;
    // Only the `got` bytes just read are appended; the rest of the chunk may still hold bytes of
    // an earlier read.
    compressed.insert(compressed.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
  }
  stream.Dispose();
  return FromCompressed(compressed);
}

std::shared_ptr<OnDemandResourceCatalogData> OnDemandResourceCatalogData::FromCompressed(engine::ByteSpan compressed, std::size_t maxTextBytes) {
  // Catalog JSON inflates about ten times: room for most of it up front spares the copies of a
  // buffer that grows from nothing, and stays within what the cap lets the text take anyway.
  engine::Bytes text;
  // 1 MiB of compressed data reserves 8 MiB, or maxTextBytes if that is less. This is only a first
  // guess: the text may grow past it up to the cap.
  text.reserve(std::min(maxTextBytes, compressed.size() * kInflateGuess));
  engine::RawInflatePieces(compressed, maxTextBytes, [&text](engine::ByteSpan piece) { text.insert(text.end(), piece.begin(), piece.end()); });
  auto data = std::make_shared<OnDemandResourceCatalogData>();
  ReadCatalogJson(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), *data);
  return data;
}

std::shared_ptr<OnDemandResourceCatalogData> OnDemandResourceCatalogData::FromJson(const std::string& text) {
  auto data = std::make_shared<OnDemandResourceCatalogData>();
  ReadCatalogJson(text, *data);
  return data;
}

std::string OnDemandResourceCatalogData::ToJson() const {
  const nlohmann::ordered_json json = {{"m_AssetList", m_AssetList},
                                       {"m_AssetBundleList", m_AssetBundleList},
                                       {"m_LabeledAsset", m_LabeledAsset},
                                       {"m_ManifestAssetBundleList", m_ManifestAssetBundleList},
                                       {"m_ManifestVariantList", m_ManifestVariantList},
                                       {"m_ManifestCopyList", m_ManifestCopyList}};
  // Writes one line without indentation, leaves non-ASCII text as UTF-8, and replaces invalid
  // UTF-8 with U+FFFD where the default handler would throw.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

engine::Bytes OnDemandResourceCatalogData::ToFileBytes(const VolatilePassword& password, const std::string& hash) const {
  auto compressed = engine::RawDeflate(engine::AsBytes(ToJson()));
  auto memory = std::make_shared<engine::MemoryStream>();
  EncryptStream stream(memory, password, engine::AsBytes(hash));
  stream.SetAutoDisposeBaseStream(false);
  // Ciphers `compressed` in place from offset 0, where CreateFromFile starts reading. The memory
  // stream only gives the cipher stream a base; the result is the buffer itself.
  stream.Transform(compressed, 0);
  return compressed;
}

bool OnDemandResourceCatalogData::SetSingleManifestData(const engine::BundleBuildManifest& manifest) {
  m_ManifestAssetBundleList = manifest.GetAllAssetBundles();
  m_ManifestVariantList = manifest.GetAllAssetBundlesWithVariant();
  // The two assignments above replace their lists, but the loop appends, so without this a second
  // call would keep the copies of the first manifest.
  m_ManifestCopyList.clear();
  for (const auto& name : m_ManifestAssetBundleList) m_ManifestCopyList.emplace_back(manifest, name);
  return true;
}

}  // namespace vemlo
