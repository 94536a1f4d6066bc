#pragma once
// Writes one asset bundle (see BundleFormat.h): its name, the bundles it refers into, and named
// assets, each with a 32-hex identifier. A data asset may refer to another asset, in this bundle
// or in any other, by writing in place of the reference the object {"$ref": "<identifier>"}.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/bundles/BundleFormat.h"

namespace engine {

class AssetBundleWriter {
 public:
  explicit AssetBundleWriter(std::string name);

  void AddDependency(std::string bundleName);
  // ArgumentError for an empty or duplicate name, an identifier that is not 32 lower-case
  // hexadecimal digits or is taken, a JSON text that is not one object naming its "$type" (or is
  // past a content bound: see ContentLimits), a texture side above the texture bound, or pixels
  // that do not fill width × height × 4 bytes.
  void AddDataAsset(std::string name, std::string guid, std::string json);
  void AddTexture(std::string name, std::string guid, std::uint32_t width, std::uint32_t height, Bytes rgba);
  void AddRawBytes(std::string name, std::string guid, Bytes bytes);
  // An entity template (see AssetBundles for its JSON); ArgumentError when the text is not one
  // JSON object.
  void AddEntityTemplate(std::string name, std::string guid, std::string json);

  // The file; its hash is the MD5 of its body.
  [[nodiscard]] Bytes Write() const;
  // The content hash that Write puts in the file.
  [[nodiscard]] BundleHash Hash() const;

 private:
  struct Entry {
    BundleAssetRecord record;
    Bytes payload;
  };
  void Add(std::string name, std::string guid, BundleAssetKind kind, Bytes payload);
  [[nodiscard]] Bytes Body() const;

  std::string m_Name;
  std::vector<std::string> m_Dependencies;
  std::vector<Entry> m_Entries;
  std::unordered_set<std::string> m_Names;
  std::unordered_set<std::string> m_Guids;
};

}  // namespace engine
