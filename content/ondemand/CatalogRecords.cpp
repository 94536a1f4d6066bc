/*
 * Converts the catalog's records to and from the engine's serial records, writes them as JSON, and
 * builds manifest copies from a build manifest. On the serial side a constructor reads each field
 * by name, and GetObjectData writes the fields through the record's own VisitStored. The JSON side
 * only writes; CatalogJsonReader reads the same member names back. A manifest copy holds its hash
 * as text and as a parsed value, and loading restores only the text, so the parsed value has to be
 * rebuilt afterwards.
 */
#include "content/ondemand/CatalogRecords.h"

#include "engine/bundles/BundleBuildManifest.h"
#include "engine/serialization/RecordTypeRegistry.h"

namespace vemlo {
namespace {

// A name of the build manifest without its own "_" + hash.
std::string WithoutHash(const engine::BundleBuildManifest& manifest, const std::string& nameWithHash) {
  // The suffix comes from the manifest's hash for this very name, so an underscore that belongs to
  // the name is not taken for the separator: with hash text "ab12", "ui_main_ab12" becomes
  // "ui_main". A name that does not end this way is returned whole.
  const auto suffix = "_" + engine::BundleFormat::HashText(manifest.GetAssetBundleHash(nameWithHash));
  return nameWithHash.ends_with(suffix) ? nameWithHash.substr(0, nameWithHash.size() - suffix.size()) : nameWithHash;
}

template <class Record>
void AddStoredValues(const Record& stored, engine::SerialRecord& record) {
  // The visitor is generic because the stored fields differ in type: strings, lists, flags and
  // numbers.
  stored.VisitStored([&record](std::string_view name, const auto& value) { record.AddValue(std::string(name), value); });
}

}  // namespace

// Registration happens when this is called, not during static initialization, so it must run
// before anything relies on the registry knowing these types.
void RegisterCatalogRecordTypes() {
  engine::RecordTypeRegistry::Register<AssetEntry>();
  engine::RecordTypeRegistry::Register<OnDemandResourceEntry>();
  engine::RecordTypeRegistry::Register<LabeledAsset>();
  engine::RecordTypeRegistry::Register<SingleManifestCopy>();
}

// --- AssetEntry

AssetEntry::AssetEntry(const engine::SerialRecord& record)
    : m_AssetName(record.GetValue<std::string>("m_AssetName")),
      m_AssetPath(record.GetValue<std::string>("m_AssetPath")),
      m_AssetBundleName(record.GetValue<std::string>("m_AssetBundleName")),
      m_GUID(record.GetValue<std::string>("m_GUID")) {}

// The names VisitStored hands out must equal those the constructor asks for, or a written record
// could not be read back.
void AssetEntry::GetObjectData(engine::SerialRecord& record) const {
  AddStoredValues(*this, record);
}

// A member renamed here must be renamed in CatalogJsonReader too: the reader skips unknown names
// without an error, and the field would keep its default.
void to_json(nlohmann::ordered_json& json, const AssetEntry& value) {
  // The JSON library turns a braced list into an object when each element is a pair starting with
  // a string; ordered_json keeps the members in the order written.
  json = {{"m_AssetName", value.m_AssetName},
          {"m_AssetPath", value.m_AssetPath},
          {"m_AssetBundleName", value.m_AssetBundleName},
          {"m_GUID", value.m_GUID}};
}

// --- OnDemandResourceEntry

OnDemandResourceEntry::OnDemandResourceEntry(const engine::SerialRecord& record)
    : m_Name(record.GetValue<std::string>("m_Name")),
      m_AssetNames(record.GetValue<std::vector<std::string>>("m_AssetNames")),
      m_AssetPaths(record.GetValue<std::vector<std::string>>("m_AssetPaths")),
      m_Labels(record.GetValue<std::vector<std::string>>("m_Labels")),
      m_WeakReferencedGUIDs(record.GetValue<std::vector<std::string>>("m_WeakReferencedGUIDs")),
      m_Type(static_cast<OnDemandResource::EntryType>(record.GetValue<std::int32_t>("m_Type"))),
      m_IsRemote(record.GetValue<bool>("m_IsRemote")),
      m_ContainLocalizedResource(record.GetValue<bool>("m_ContainLocalizedResource")),
      m_FileSize(record.GetValue<std::int64_t>("m_FileSize")),
      m_Crc(static_cast<std::uint32_t>(record.GetValue<std::int64_t>("m_Crc"))),
      m_Hash(record.GetValue<std::string>("m_Hash")),
      m_AssetBundleNameWithHash(record.GetValue<std::string>("m_AssetBundleNameWithHash")) {}

// The constructor reads m_Crc as a 64-bit integer, since a checksum such as 4294967295 does not
// fit a signed 32-bit one, and then narrows it.
void OnDemandResourceEntry::GetObjectData(engine::SerialRecord& record) const {
  AddStoredValues(*this, record);
}

void to_json(nlohmann::ordered_json& json, const OnDemandResourceEntry& value) {
  // The kind is written as its number, and the reader accepts only 0 to 2 there; m_Crc goes out
  // unsigned, matching the reader's range.
  json = {{"m_Name", value.m_Name},
          {"m_AssetNames", value.m_AssetNames},
          {"m_AssetPaths", value.m_AssetPaths},
          {"m_Labels", value.m_Labels},
          {"m_WeakReferencedGUIDs", value.m_WeakReferencedGUIDs},
          {"m_Type", static_cast<std::int32_t>(value.m_Type)},
          {"m_IsRemote", value.m_IsRemote},
          {"m_ContainLocalizedResource", value.m_ContainLocalizedResource},
          {"m_FileSize", value.m_FileSize},
          {"m_Crc", value.m_Crc},
          {"m_Hash", value.m_Hash},
          {"m_AssetBundleNameWithHash", value.m_AssetBundleNameWithHash}};
}

// --- LabeledAsset

LabeledAsset::LabeledAsset(const engine::SerialRecord& record)
    : m_Label(record.GetValue<std::string>("m_Label")),
      m_OnDemandResourceNames(record.GetValue<std::vector<std::string>>("m_OnDemandResourceNames")) {}

void LabeledAsset::GetObjectData(engine::SerialRecord& record) const {
  AddStoredValues(*this, record);
}

void to_json(nlohmann::ordered_json& json, const LabeledAsset& value) {
  json = {{"m_Label", value.m_Label}, {"m_OnDemandResourceNames", value.m_OnDemandResourceNames}};
}

// --- SingleManifestCopy

SingleManifestCopy::SingleManifestCopy(const engine::BundleBuildManifest& manifest, const std::string& bundleNameWithHash)
    : m_AssetBundleName(WithoutHash(manifest, bundleNameWithHash)),
      m_HashStr(engine::BundleFormat::HashText(manifest.GetAssetBundleHash(bundleNameWithHash))),
      m_Hash(manifest.GetAssetBundleHash(bundleNameWithHash)) {
  // Each dependency loses its own hash, not this bundle's, so the lists use the same plain form as
  // m_AssetBundleName.
  for (const auto& d : manifest.GetAllDependencies(bundleNameWithHash)) m_Dependencies.push_back(WithoutHash(manifest, d));
  for (const auto& d : manifest.GetDirectDependencies(bundleNameWithHash)) m_DirectDependencies.push_back(WithoutHash(manifest, d));
}

SingleManifestCopy::SingleManifestCopy(const engine::SerialRecord& record)
    : m_AssetBundleName(record.GetValue<std::string>("m_AssetBundleName")),
      m_Dependencies(record.GetValue<std::vector<std::string>>("m_Dependencies")),
      m_HashStr(record.GetValue<std::string>("m_HashStr")),
      m_DirectDependencies(record.GetValue<std::vector<std::string>>("m_DirectDependencies")) {
  // Runs in the body because it needs m_HashStr, which the initializers have just filled.
  RegenerateHashFromString();
}

void SingleManifestCopy::GetObjectData(engine::SerialRecord& record) const {
  AddStoredValues(*this, record);
}

// Must be called again whenever m_HashStr is replaced; the JSON reader does so after a record's
// last member, as members may come in any order.
void SingleManifestCopy::RegenerateHashFromString() {
  // Text that does not parse resets m_Hash to its default value, so no earlier hash survives
  // beside it; m_HashStr stays as it was.
  if (!engine::BundleFormat::ParseHash(m_HashStr, m_Hash)) m_Hash = {};
}

// m_Hash is left out, as m_HashStr is enough to rebuild it on reading.
void to_json(nlohmann::ordered_json& json, const SingleManifestCopy& value) {
  json = {{"m_AssetBundleName", value.m_AssetBundleName},
          {"m_Dependencies", value.m_Dependencies},
          {"m_HashStr", value.m_HashStr},
          {"m_DirectDependencies", value.m_DirectDependencies}};
}

}  // namespace vemlo
