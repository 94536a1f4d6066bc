/*
 * Collects validated assets in memory and lays them out as one binary bundle. The public Add
 * methods check or pack what they are given and pass it to the private Add, which refuses clashing
 * names and identifiers before it stores an entry. Body turns the stored state into bytes afresh
 * at each call, and Write and Hash both digest that result. There is no finishing step: more can
 * be added after either call, and the next one includes it.
 */
#include "engine/bundles/AssetBundleWriter.h"

#include <nlohmann/json.hpp>

#include "engine/ContentJson.h"
#include "engine/Errors.h"
#include "engine/crypto/Digest.h"

namespace engine {
namespace {

// Lowest byte first, whatever the machine's own order: 0x01020304 becomes 04 03 02 01. The
// loader's ReadU32 expects this order.
void PutU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutU64(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// A byte count and then the bytes, with no terminator, so "abc" takes 7 bytes. Asset and
// dependency names meet their length limit here, when the body is built, not when they are added.
void PutText(Bytes& out, const std::string& text) {
  if (text.size() > BundleFormat::kMaxTextLength) throw ArgumentError("The bundle text '" + text.substr(0, 40) + "...' is too long.");
  PutU32(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// The document an author's JSON holds; ArgumentError when it is no content JSON (bad syntax, or past
// a content bound: the bundle could not be read back).
nlohmann::json ParseAuthored(const std::string& json, const std::string& what) {
  try {
    return ParseContentJson<nlohmann::json>(json, what);
  } catch (const FormatError& e) {
    throw ArgumentError(e.what());
  }
}

}  // namespace

// The check reads m_Name because the parameter has already been moved from.
AssetBundleWriter::AssetBundleWriter(std::string name) : m_Name(std::move(name)) {
  if (m_Name.empty() || m_Name.size() > BundleFormat::kMaxTextLength) throw ArgumentError("A bundle needs a name of 1 to 4096 bytes.");
}

void AssetBundleWriter::AddDependency(std::string bundleName) {
  if (bundleName.empty()) throw ArgumentError("A bundle dependency needs a name.");
  if (m_Dependencies.size() >= ContentLimits::kMaxListItems)
    throw ArgumentError("A bundle refers into at most " + std::to_string(ContentLimits::kMaxListItems) + " bundles.");
  // A repeated dependency is ignored, so the list keeps the order in which names first came.
  for (const auto& d : m_Dependencies)
    if (d == bundleName) return;
  m_Dependencies.push_back(std::move(bundleName));
}

// Every check comes before the first change, so a refused asset leaves the writer as it was.
void AssetBundleWriter::Add(std::string name, std::string guid, BundleAssetKind kind, Bytes payload) {
  if (name.empty()) throw ArgumentError("A bundle asset needs a name.");
  if (!BundleFormat::IsGuid(guid)) throw ArgumentError("The identifier of '" + name + "' is not 32 lower-case hexadecimal digits.");
  if (m_Names.contains(name)) throw ArgumentError("The bundle already holds an asset named '" + name + "'.");
  if (m_Guids.contains(guid)) throw ArgumentError("The bundle already holds an asset with the identifier " + guid + ".");
  if (m_Entries.size() >= ContentLimits::kMaxListItems)
    throw ArgumentError("A bundle holds at most " + std::to_string(ContentLimits::kMaxListItems) + " assets.");
  // The sets take copies here because the originals are moved into the record below.
  m_Names.insert(name);
  m_Guids.insert(guid);
  Entry entry;
  entry.record.name = std::move(name);
  entry.record.guid = std::move(guid);
  entry.record.kind = kind;
  // Must be read before the payload is moved away on the next line.
  entry.record.length = payload.size();
  entry.payload = std::move(payload);
  m_Entries.push_back(std::move(entry));
}

void AssetBundleWriter::AddDataAsset(std::string name, std::string guid, std::string json) {
  // Parsed only to check it: the bundle stores the author's text as given, not a rewritten form.
  // The tests below run in this order because a const document may not be indexed by a member it
  // lacks.
  const auto document = ParseAuthored(json, "The data asset '" + name + "'");
  if (!document.is_object() || !document.contains("$type") || !document["$type"].is_string())
    throw ArgumentError("The data asset '" + name + "' is not one JSON object naming its \"$type\".");
  Add(std::move(name), std::move(guid), BundleAssetKind::Data, ToBytes(json));
}

void AssetBundleWriter::AddTexture(std::string name, std::string guid, std::uint32_t width, std::uint32_t height, Bytes rgba) {
  const auto pixels = ContentLimits::TextureBytes(width, height);
  if (!pixels)
    throw ArgumentError("The texture '" + name + "' is " + std::to_string(width) + "x" + std::to_string(height) + ", larger than the " +
                        std::to_string(ContentLimits::kMaxTextureSide) + " a side may be.");
  // A 2x3 texture needs 24 bytes of pixels, which makes a payload of 32 with the two sizes in
  // front.
  if (*pixels != rgba.size()) throw ArgumentError("The texture '" + name + "' needs width x height x 4 bytes of pixels.");
  Bytes payload;
  payload.reserve(rgba.size() + 8);
  PutU32(payload, width);
  PutU32(payload, height);
  payload.insert(payload.end(), rgba.begin(), rgba.end());
  Add(std::move(name), std::move(guid), BundleAssetKind::Texture, std::move(payload));
}

void AssetBundleWriter::AddRawBytes(std::string name, std::string guid, Bytes bytes) {
  Add(std::move(name), std::move(guid), BundleAssetKind::Raw, std::move(bytes));
}

void AssetBundleWriter::AddEntityTemplate(std::string name, std::string guid, std::string json) {
  const auto document = ParseAuthored(json, "The entity template '" + name + "'");
  // Component class names are not checked here; they are looked up when the template is built.
  if (!document.is_object())
    throw ArgumentError("The entity template '" + name + "' is not one JSON object.");
  Add(std::move(name), std::move(guid), BundleAssetKind::Entity, ToBytes(json));
}

Bytes AssetBundleWriter::Body() const {
  Bytes body;
  PutText(body, m_Name);
  PutU32(body, static_cast<std::uint32_t>(m_Dependencies.size()));
  for (const auto& d : m_Dependencies) PutText(body, d);
  PutU32(body, static_cast<std::uint32_t>(m_Entries.size()));
  std::uint64_t table = 0;
  // One record is a length, the name, the identifier, a kind byte and two 64-bit numbers: 4 + 1 +
  // 32 + 1 + 16 = 54 bytes for an asset named "a". The sum must match what the loop below writes,
  // or every offset is wrong.
  for (const auto& e : m_Entries) table += 4 + e.record.name.size() + BundleFormat::kGuidLength + 1 + 16;
  // Offsets count from the file's start: magic, version and hash come before the body.
  std::uint64_t offset = 4 + 4 + 16 + body.size() + table;
  for (const auto& e : m_Entries) {
    PutText(body, e.record.name);
    body.insert(body.end(), e.record.guid.begin(), e.record.guid.end());
    body.push_back(static_cast<std::uint8_t>(e.record.kind));
    PutU64(body, offset);
    PutU64(body, e.payload.size());
    // With payloads of 10 and 5 bytes and a first offset of 200, the records say 200 and 210.
    offset += e.payload.size();
  }
  // Payloads follow in the order of the records, as the offsets assume.
  for (const auto& e : m_Entries) body.insert(body.end(), e.payload.begin(), e.payload.end());
  return body;
}

BundleHash AssetBundleWriter::Hash() const {
  // Builds the whole body, payloads included, just to digest it.
  const auto digest = Md5(Body());
  BundleHash hash{};
  std::copy(digest.begin(), digest.end(), hash.begin());
  return hash;
}

Bytes AssetBundleWriter::Write() const {
  const auto body = Body();
  // The digest covers the body alone; magic, version and the digest itself stay outside it.
  const auto digest = Md5(body);
  Bytes file(BundleFormat::kMagic.begin(), BundleFormat::kMagic.end());
  PutU32(file, BundleFormat::kVersion);
  file.insert(file.end(), digest.begin(), digest.end());
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

}  // namespace engine
