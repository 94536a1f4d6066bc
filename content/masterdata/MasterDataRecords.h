#pragma once
// The JSON records of master data: the hash file, the catalog with its entries, and the development
// manifest. Member names are as the files write them; a missing or null text member reads as "".
// Each text is held to the content limits (ContentLimits.h) while it is parsed: one longer, deeper
// or with more items in a list is a FormatError naming the limit, as is one that is not JSON.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/io/Bytes.h"

namespace vemlo {

struct HashFile {
  std::string CP;  // the RSA-encrypted catalog key, a non-negative decimal integer
  std::string H;   // the catalog hash
  engine::Bytes DecryptedCP;  // not in the file: filled in after reading

  [[nodiscard]] bool IsValid() const noexcept { return !CP.empty() && !H.empty(); }
};

struct MasterDataManifestEntry {
  std::string H;   // hash of the data file
  std::string NS;  // namespace
  std::string PX;  // suffix of the namespace's hash key
  std::uint32_t C = 0;  // CRC-32/MPEG-2 of the decrypted, still compressed data file

  [[nodiscard]] std::string BuildMasterDataFileName() const { return NS + "-" + H + ".enc"; }
  [[nodiscard]] std::string StoreHashKey() const;
  friend bool operator==(const MasterDataManifestEntry&, const MasterDataManifestEntry&) = default;
};

struct MasterDataManifestFile {
  std::string K1, K2, K3;
  std::vector<MasterDataManifestEntry> Files;

  // The first entry whose NS equals the namespace (byte for byte); otherwise an empty entry and
  // found false.
  [[nodiscard]] MasterDataManifestEntry GetEntry(std::string_view ns, bool& found) const;

  // The catalog in a JSON text. FormatError when the text is not JSON or a member has the wrong
  // kind; MasterDataError "Catalog parse error" when it has no "Files" array.
  [[nodiscard]] static MasterDataManifestFile Parse(std::string_view json);
};

struct MasterDataDebugManifest {
  std::vector<std::string> Branches;
  // FormatError when the text is not JSON of the record.
  [[nodiscard]] static MasterDataDebugManifest Parse(std::string_view json);
};

void to_json(nlohmann::ordered_json& json, const HashFile& file);
void from_json(const nlohmann::ordered_json& json, HashFile& file);
void to_json(nlohmann::ordered_json& json, const MasterDataManifestEntry& entry);
void from_json(const nlohmann::ordered_json& json, MasterDataManifestEntry& entry);
void to_json(nlohmann::ordered_json& json, const MasterDataManifestFile& file);
void to_json(nlohmann::ordered_json& json, const MasterDataDebugManifest& manifest);

// A hash file from its JSON text (FormatError when it is not JSON of one); IsValid is not checked.
[[nodiscard]] HashFile ParseHashFile(std::string_view json);

}  // namespace vemlo
