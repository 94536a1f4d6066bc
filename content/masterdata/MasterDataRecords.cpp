/*
 * Converts master data records between JSON text and structs. Each Parse function hands its text
 * and a conversion lambda to ReadObject, which parses the text, requires an object at the top and
 * turns the JSON library's exceptions into FormatError. The lambdas read text members through
 * TextMember and reach nested records through the from_json overloads, which the library finds by
 * argument type. The to_json overloads build the opposite direction, with members in the order
 * listed, since ordered_json keeps insertion order.
 */
#include "content/masterdata/MasterDataRecords.h"

#include "content/masterdata/MasterDataDefine.h"
#include "engine/ContentJson.h"
#include "engine/Errors.h"

namespace vemlo {

namespace {

using Json = nlohmann::ordered_json;

// The kind is checked before the conversion so that the error names the member; the library's own
// type error would reach ReadObject and name only the record.
std::string TextMember(const Json& json, const char* name) {
  const auto it = json.find(name);
  if (it == json.end() || it->is_null()) return {};
  if (!it->is_string()) throw engine::FormatError(std::string("The member ") + name + " is not a text.");
  return it->get<std::string>();
}

// Reads a JSON object from the text and converts it; every error of the JSON library on the way
// (a syntax error, a number out of range such as 1e999, a member of the wrong kind) becomes a
// FormatError naming what was read, so the road reports its own error and never the library's.
// A text past the content limits is that FormatError too, naming the limit.
template <class Convert>
auto ReadObject(std::string_view text, const char* what, Convert convert) {
  try {
    const Json json = engine::ParseContentJsonKeepingParserErrors<Json>(text, what);
    // In the library, find on an array returns end(), so without this check the text [] would pass
    // as a development manifest with no branches.
    if (!json.is_object()) throw engine::FormatError(std::string(what) + " is not a JSON object.");
    return convert(json);
  } catch (const Json::parse_error& e) {
    // parse_error and out_of_range derive from Json::exception, so their handlers must stay ahead
    // of the general one to keep the byte position and the range message.
    throw engine::FormatError(std::string(what) + " is not JSON (byte " + std::to_string(e.byte) + ").");
  } catch (const Json::out_of_range&) {
    throw engine::FormatError(std::string(what) + " holds a number out of range.");
  } catch (const Json::exception&) {
    throw engine::FormatError(std::string(what) + " is not JSON of its record.");
  }
}

}  // namespace

std::string MasterDataManifestEntry::StoreHashKey() const { return std::string(MasterDataDefine::PREFIX_HASH) + NS + PX; }

// Writes found on both paths, so the caller need not set it first. The search is linear, and the
// result is a copy that stays valid when Files changes.
MasterDataManifestEntry MasterDataManifestFile::GetEntry(std::string_view ns, bool& found) const {
  for (const auto& entry : Files) {
    if (entry.NS == ns) {
      found = true;
      return entry;
    }
  }
  found = false;
  return {};
}

// DecryptedCP is left out, so it never reaches the written JSON.
void to_json(Json& json, const HashFile& file) { json = Json{{"CP", file.CP}, {"H", file.H}}; }

void from_json(const Json& json, HashFile& file) {
  if (!json.is_object()) throw engine::FormatError("The hash file is not a JSON object.");
  file.CP = TextMember(json, "CP");
  file.H = TextMember(json, "H");
}

void to_json(Json& json, const MasterDataManifestEntry& entry) {
  json = Json{{"H", entry.H}, {"NS", entry.NS}, {"PX", entry.PX}, {"C", entry.C}};
}

void from_json(const Json& json, MasterDataManifestEntry& entry) {
  if (!json.is_object()) throw engine::FormatError("A catalog entry is not a JSON object.");
  entry.H = TextMember(json, "H");
  entry.NS = TextMember(json, "NS");
  entry.PX = TextMember(json, "PX");
  const auto c = json.find("C");
  if (c == json.end() || c->is_null()) {
    entry.C = 0;
  } else if (c->is_number_unsigned() && c->get<std::uint64_t>() <= 0xFFFFFFFFu) {
    entry.C = static_cast<std::uint32_t>(c->get<std::uint64_t>());
  } else {
    throw engine::FormatError("A catalog entry's C is not a 32-bit unsigned number.");
  }
}

void to_json(Json& json, const MasterDataManifestFile& file) {
  json = Json{{"K1", file.K1}, {"K2", file.K2}, {"K3", file.K3}, {"Files", file.Files}};
}

void to_json(Json& json, const MasterDataDebugManifest& manifest) { json = Json{{"Branches", manifest.Branches}}; }

MasterDataManifestFile MasterDataManifestFile::Parse(std::string_view text) {
  return ReadObject(text, "The catalog", [](const Json& json) {
    MasterDataManifestFile file;
    file.K1 = TextMember(json, "K1");
    file.K2 = TextMember(json, "K2");
    file.K3 = TextMember(json, "K3");
    const auto files = json.find("Files");
    if (files == json.end() || !files->is_array()) throw MasterDataError("Catalog parse error");
    file.Files.reserve(files->size());
    // Entries keep their file order, duplicates included, which GetEntry's first match depends on.
    // One bad entry throws and no catalog is returned.
    for (const auto& entry : *files) file.Files.push_back(entry.get<MasterDataManifestEntry>());
    return file;
  });
}

MasterDataDebugManifest MasterDataDebugManifest::Parse(std::string_view text) {
  return ReadObject(text, "The development manifest", [](const Json& json) {
    MasterDataDebugManifest manifest;
    const auto branches = json.find("Branches");
    if (branches == json.end() || branches->is_null()) return manifest;
    if (!branches->is_array()) throw engine::FormatError("The development manifest's Branches is not an array.");
    for (const auto& branch : *branches) {
      // A null branch is refused here, unlike a null text member, which reads as empty.
      if (!branch.is_string()) throw engine::FormatError("A branch of the development manifest is not a text.");
      manifest.Branches.push_back(branch.get<std::string>());
    }
    return manifest;
  });
}

// The text {} parses without error into a record whose CP and H are both empty.
HashFile ParseHashFile(std::string_view text) {
  return ReadObject(text, "The hash file", [](const Json& json) { return json.get<HashFile>(); });
}

}  // namespace vemlo
