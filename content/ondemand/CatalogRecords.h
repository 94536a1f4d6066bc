#pragma once
// The records of the on-demand catalog: what the catalog file holds as JSON (written by to_json,
// read by CatalogJsonReader), and what the store index keeps of each, in the engine's binary
// record format. Each names its stored values once (VisitStored), for GetObjectData and for
// EncodeRecord, which writes the same bytes without building a value tree.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/buildinfo/OnDemandResource.h"
#include "engine/bundles/BundleFormat.h"
#include "engine/io/Bytes.h"
#include "engine/serialization/RecordStreamWriter.h"
#include "engine/serialization/SerialValue.h"

namespace engine {
class BundleBuildManifest;
}

namespace vemlo {

struct AssetEntry {
  std::string m_AssetName;
  std::string m_AssetPath;
  std::string m_AssetBundleName;
  std::string m_GUID;

  AssetEntry() = default;
  AssetEntry(std::string name, std::string path, std::string bundle, std::string guid)
      : m_AssetName(std::move(name)), m_AssetPath(std::move(path)), m_AssetBundleName(std::move(bundle)), m_GUID(std::move(guid)) {}
  explicit AssetEntry(const engine::SerialRecord& record);
  static std::string RecordTypeName() { return "AssetEntry"; }
  void GetObjectData(engine::SerialRecord& record) const;
  template <class Visit>
  void VisitStored(Visit&& visit) const {
    visit("m_AssetName", m_AssetName);
    visit("m_AssetPath", m_AssetPath);
    visit("m_AssetBundleName", m_AssetBundleName);
    visit("m_GUID", m_GUID);
  }
  friend bool operator==(const AssetEntry&, const AssetEntry&) = default;
};

struct OnDemandResourceEntry {
  std::string m_Name;
  std::vector<std::string> m_AssetNames;
  std::vector<std::string> m_AssetPaths;
  std::vector<std::string> m_Labels;
  std::vector<std::string> m_WeakReferencedGUIDs;
  OnDemandResource::EntryType m_Type = OnDemandResource::EntryType::AssetBundle;
  bool m_IsRemote = false;
  bool m_ContainLocalizedResource = false;
  std::int64_t m_FileSize = 0;
  std::uint32_t m_Crc = 0;
  std::string m_Hash;
  std::string m_AssetBundleNameWithHash;

  OnDemandResourceEntry() = default;
  explicit OnDemandResourceEntry(const engine::SerialRecord& record);
  static std::string RecordTypeName() { return "OnDemandResourceEntry"; }
  void GetObjectData(engine::SerialRecord& record) const;
  template <class Visit>
  void VisitStored(Visit&& visit) const {
    visit("m_Name", m_Name);
    visit("m_AssetNames", m_AssetNames);
    visit("m_AssetPaths", m_AssetPaths);
    visit("m_Labels", m_Labels);
    visit("m_WeakReferencedGUIDs", m_WeakReferencedGUIDs);
    visit("m_Type", static_cast<std::int32_t>(m_Type));
    visit("m_IsRemote", m_IsRemote);
    visit("m_ContainLocalizedResource", m_ContainLocalizedResource);
    visit("m_FileSize", m_FileSize);
    visit("m_Crc", static_cast<std::int64_t>(m_Crc));
    visit("m_Hash", m_Hash);
    visit("m_AssetBundleNameWithHash", m_AssetBundleNameWithHash);
  }
  friend bool operator==(const OnDemandResourceEntry&, const OnDemandResourceEntry&) = default;

  [[nodiscard]] bool IsAssetBundle() const noexcept { return m_Type == OnDemandResource::EntryType::AssetBundle; }
  [[nodiscard]] bool IsEncryptedRawFile() const noexcept { return m_Type == OnDemandResource::EntryType::Encrypted; }
  [[nodiscard]] bool IsPlainRawFile() const noexcept { return m_Type == OnDemandResource::EntryType::Plain; }
  [[nodiscard]] bool IsEncrypted() const noexcept { return OnDemandResource::IsEncrypted(m_Type); }
  [[nodiscard]] engine::Bytes GetEntrySalt() const { return engine::ToBytes(m_Hash); }
};

struct LabeledAsset {
  std::string m_Label;
  std::vector<std::string> m_OnDemandResourceNames;

  LabeledAsset() = default;
  LabeledAsset(std::string label, std::vector<std::string> names) : m_Label(std::move(label)), m_OnDemandResourceNames(std::move(names)) {}
  explicit LabeledAsset(const engine::SerialRecord& record);
  static std::string RecordTypeName() { return "LabeledAsset"; }
  void GetObjectData(engine::SerialRecord& record) const;
  template <class Visit>
  void VisitStored(Visit&& visit) const {
    visit("m_Label", m_Label);
    visit("m_OnDemandResourceNames", m_OnDemandResourceNames);
  }
  friend bool operator==(const LabeledAsset&, const LabeledAsset&) = default;
};

struct SingleManifestCopy {
  std::string m_AssetBundleName;
  std::vector<std::string> m_Dependencies;
  std::string m_HashStr;
  engine::BundleHash m_Hash{};
  std::vector<std::string> m_DirectDependencies;

  SingleManifestCopy() = default;
  // From a build manifest's bundle (a name with "_" + hash): the names lose their own "_" + hash.
  SingleManifestCopy(const engine::BundleBuildManifest& manifest, const std::string& bundleNameWithHash);
  explicit SingleManifestCopy(const engine::SerialRecord& record);
  static std::string RecordTypeName() { return "SingleManifestCopy"; }
  void GetObjectData(engine::SerialRecord& record) const;
  // m_Hash is not stored: it is rebuilt from m_HashStr.
  template <class Visit>
  void VisitStored(Visit&& visit) const {
    visit("m_AssetBundleName", m_AssetBundleName);
    visit("m_Dependencies", m_Dependencies);
    visit("m_HashStr", m_HashStr);
    visit("m_DirectDependencies", m_DirectDependencies);
  }
  // m_Hash from m_HashStr (the zero hash when the text is no hash).
  void RegenerateHashFromString();
  friend bool operator==(const SingleManifestCopy&, const SingleManifestCopy&) = default;
};

// The record kinds above, for the binary record format (harmless to call again).
void RegisterCatalogRecordTypes();

namespace internal {
inline void WriteStored(engine::RecordStreamWriter& writer, const std::string& value) { writer.Text(value); }
inline void WriteStored(engine::RecordStreamWriter& writer, const std::vector<std::string>& value) { writer.TextList(value); }
inline void WriteStored(engine::RecordStreamWriter& writer, std::int32_t value) { writer.Int32(value); }
inline void WriteStored(engine::RecordStreamWriter& writer, std::int64_t value) { writer.Int64(value); }
inline void WriteStored(engine::RecordStreamWriter& writer, bool value) { writer.Bool(value); }
}  // namespace internal

// The stored form of a catalog record into `out` (emptied first, its room kept): the bytes
// engine::BinaryRecordSerializer::Serialize makes of it. The record kinds must be registered for
// the stream to be read back (RegisterCatalogRecordTypes).
template <class Record>
void EncodeRecord(const Record& record, engine::Bytes& out) {
  static const std::string kind = Record::RecordTypeName();
  std::size_t values = 0;
  record.VisitStored([&values](std::string_view, const auto&) { ++values; });
  engine::RecordStreamWriter writer(out);
  writer.Record(kind, values);
  record.VisitStored([&writer](std::string_view name, const auto& value) {
    writer.Name(name);
    internal::WriteStored(writer, value);
  });
}

void to_json(nlohmann::ordered_json& json, const AssetEntry& value);
void to_json(nlohmann::ordered_json& json, const OnDemandResourceEntry& value);
void to_json(nlohmann::ordered_json& json, const LabeledAsset& value);
void to_json(nlohmann::ordered_json& json, const SingleManifestCopy& value);

}  // namespace vemlo
