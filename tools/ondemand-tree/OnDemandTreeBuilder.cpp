/*
 * Turns an authoring folder, layout.json and the files it names, into a server folder and a
 * packaged folder for the on-demand client. BuildInto first plans every bundle, so that references
 * can be resolved across them, then writes the bundles and collects their hashes in a manifest.
 * With those hashes it names, enciphers and places each file, adds the raw entries and groups the
 * labels. The catalog comes after that, because its own hash covers all the entries. Build runs
 * this in a staging folder and swaps the result in when it has succeeded.
 */
#include "tools/ondemand-tree/OnDemandTreeBuilder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include <nlohmann/json.hpp>

#include "content/buildinfo/BuildInfo.h"
#include "content/crypto/EncryptStream.h"
#include "content/crypto/SecurityHashCrc32.h"
#include "content/crypto/VolatilePassword.h"
#include "content/assets/ObjectCollector.h"
#include "content/assets/WeakReferenceAsset.h"
#include "engine/ContentFile.h"
#include "engine/ContentJson.h"
#include "engine/LogQuote.h"
#include "engine/World.h"
#include "engine/bundles/AssetBundleWriter.h"
#include "engine/bundles/AssetBundles.h"
#include "engine/types/TypeRegistry.h"
#include "tools/ondemand-fetch/OnDemandSampleRecord.h"
#include "engine/bundles/BundleBuildManifest.h"
#include "engine/crypto/Digest.h"
#include "engine/io/HostFolders.h"
#include "engine/io/MemoryStream.h"

namespace vemlo::tools {
namespace {

constexpr auto kEveryInstanceField = engine::MemberFilter::Instance | engine::MemberFilter::Public | engine::MemberFilter::NonPublic;

// Keeps the order of first appearance: [a, b] joined with [b, c, b] gives [a, b, c].
void AddWeakReferences(std::vector<std::string>& into, const std::vector<std::string>& found) {
  for (const auto& guid : found)
    if (std::find(into.begin(), into.end(), guid) == into.end()) into.push_back(guid);
}

template <class R>
void CollectWeakReferences(const std::shared_ptr<R>& object, std::vector<std::string>& guids) {
  // Null references and those that name no asset are passed over. Repeats stay in, and
  // AddWeakReferences drops them later.
  for (const auto& reference : ObjectCollector::CollectFromField<WeakReferenceAsset<>>(object, kEveryInstanceField))
    if (reference && !reference->IsNone()) guids.push_back(reference->AssetGUID());
}

// The identifiers of the weak references a data asset holds, found through its registered fields
// (a class nobody registered holds none that can be found).
std::vector<std::string> WeakReferencesOfData(engine::AssetBundles& bundles, const std::string& name, const nlohmann::ordered_json& doc,
                                              const std::string& json) {
  std::vector<std::string> guids;
  // A document without "$type" is not read at all. A "$type" that is not a string raises the JSON
  // library's exception, which BuildInto reports as an invalid asset.
  if (!doc.contains("$type") || !engine::TypeRegistry::FindByName(doc["$type"].get<std::string>())) return guids;
  CollectWeakReferences(bundles.ReadDataAsset(name, json), guids);
  return guids;
}

// The same over every component of an entity template, inactive entities included.
std::vector<std::string> WeakReferencesOfEntity(engine::AssetBundles& bundles, const std::string& name, const std::string& json) {
  std::vector<std::string> guids;
  const auto root = bundles.ReadEntityTemplate(name, json);
  // Tree order, depth first, with a stack of its own.
  std::vector<engine::Ref<engine::Entity>> pending{root};
  while (!pending.empty()) {
    // Copied out before the pop, which destroys the stack's own element.
    const auto entity = pending.back();
    pending.pop_back();
    for (const auto& component : entity->Components()) CollectWeakReferences(component, guids);
    const auto children = entity->Children();
    // Pushed in reverse so that the first child is popped first: a root with children A (holding
    // A1) and B is visited as root, A, A1, B.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  // Reading the template made live entities in the builder's world; they are destroyed at once so
  // that they do not pile up from one asset to the next.
  root->GetWorld().DestroyNow(engine::Ref<engine::Object>(root.Lock()));
  return guids;
}


namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

[[noreturn]] void Fail(const std::string& what) { throw TreeBuildError(what); }

// Two digits a byte, high half first, so 0x0f gives "0f" and an MD5 gives the 32 lower-case digits
// that an identifier must have.
std::string Hex(engine::ByteSpan bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// An unsafe name and an unreadable file are told apart in the message. Paths are always taken
// relative to `source`.
engine::Bytes ReadSource(const std::string& source, const std::string& file) {
  std::string path;
  try {
    path = engine::SafeJoin(source, file);
  } catch (const std::exception& e) {
    Fail("the file name " + engine::QuotePathForLog(file) + " is not a safe relative path: " + e.what());
  }
  try {
    return engine::ContentFile(path).ReadBytes();  // a regular file only, never waited on
  } catch (const engine::IoError&) {
    Fail("the file " + engine::QuotePathForLog(file) + " cannot be read in " + engine::QuotePathForLog(source));
  }
}

// Makes the parent folders itself, so callers need not prepare them. A file that could not be
// opened is caught by the same check as a failed write.
void WriteOut(const fs::path& path, engine::ByteSpan bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + engine::QuotePathForLog(path.string()));
}

// Entry names become part of file names, so a name is refused if SafeJoin would refuse it. The
// join with "folder" is made just for that check and its result is dropped.
std::string CheckedName(const Json& node, const char* what) {
  if (!node.contains("name") || !node["name"].is_string() || node["name"].get<std::string>().empty())
    Fail(std::string("a ") + what + " has no name");
  const auto name = node["name"].get<std::string>();
  try {
    (void)engine::SafeJoin("folder", name);
  } catch (const std::exception&) {
    Fail(std::string("the ") + what + " name " + engine::QuoteForLog(name) + " is not safe as a file name");
  }
  return name;
}

// Without a "guid" the identifier is the MD5 of the name: it stays the same from build to build,
// but renaming the asset changes it, and each "$ref" to it must then change too.
std::string GuidOf(const Json& node, const std::string& name) {
  if (node.contains("guid")) {
    const auto guid = node["guid"].get<std::string>();
    if (!engine::BundleFormat::IsGuid(guid))
      Fail("the identifier of " + engine::QuoteForLog(name) + " is not 32 lower-case hexadecimal digits");
    return guid;
  }
  return Hex(engine::Md5(engine::AsBytes(name)));
}

// Works on its own copy of the bytes, from position 0; the empty memory stream is there because
// EncryptStream needs one to be built. Callers pass a content hash as the salt, so a file whose
// content changes gets another salt.
engine::Bytes Encipher(engine::Bytes bytes, const VolatilePassword& password, const std::string& salt) {
  EncryptStream stream(std::make_shared<engine::MemoryStream>(), password, engine::AsBytes(salt));
  stream.Transform(bytes, 0);
  return bytes;
}

// The identifiers of every {"$ref": id} in the document, in document order (a stack of its own:
// the document is as deep as the content bound lets it be).
void CollectRefs(const Json& root, std::vector<std::string>& refs) {
  std::vector<const Json*> pending{&root};
  while (!pending.empty()) {
    const Json& node = *pending.back();
    pending.pop_back();
    // An object counts as a reference when "$ref" is its sole member; with other members beside
    // it, it is walked like any other object.
    if (node.is_object() && node.size() == 1 && node.contains("$ref") && node["$ref"].is_string())
      refs.push_back(node["$ref"].get<std::string>());
    // Children go on the stack last to first, so they come off in document order. The pointers
    // stay valid because the document is not changed during the walk.
    if (node.is_structured())
      for (auto it = node.rbegin(); it != node.rend(); ++it) pending.push_back(&*it);
  }
}

// An authoring file's document, within the content bounds; TreeBuildError naming the file.
Json ParseAuthored(engine::ByteSpan bytes, const std::string& what) {
  try {
    return engine::ParseContentJson<Json>(bytes, what);
  } catch (const engine::FormatError& e) {
    Fail(e.what());
  }
}

// One asset as the layout states it, with its name and identifier checked. The file is not read,
// nor the kind judged, until the bundle is written.
struct PlannedAsset {
  std::string name, guid, kind, file;
};
struct PlannedBundle {
  std::string name;
  bool remote = true;
  // `weak` starts with the identifiers listed in the layout and grows by those found in the
  // assets.
  std::vector<std::string> labels, weak;
  std::vector<PlannedAsset> assets;
  // Names of the other bundles this one refers to, each once; filled while its assets are read.
  std::vector<std::string> direct;
};

// `out` is the staging folder. A failure may leave files half done in it, and Build removes them.
TreeBuildResult BuildInto(const std::string& source, const fs::path& out) {
  const Json layout = ParseAuthored(ReadSource(source, OnDemandTreeBuilder::kLayoutFile), OnDemandTreeBuilder::kLayoutFile);
  if (!layout.is_object()) Fail("layout.json is not a JSON object");
  // A missing member gives the fallback, but one of the wrong type is an error and is not silently
  // replaced.
  const auto text = [&](const char* member, const std::string& fallback) {
    if (!layout.contains(member)) return fallback;
    if (!layout[member].is_string()) Fail(std::string("layout.json: \"") + member + "\" is not a string");
    return layout[member].get<std::string>();
  };
  // This text enciphers the output and is also written to the packaged key file, so the two sides
  // agree.
  const auto key = text("key", "");
  if (key.empty()) Fail("layout.json names no \"key\" (the key file's text)");
  const VolatilePassword password(engine::ToBytes(key));
  BuildInfo info;
  info.bundleVersion = text("bundleVersion", "");
  info.buildTime = "";
  const auto app_version = text("applicationVersion", "1.0.0");

  TreeBuildResult result;
  auto& catalog = result.catalog;
  // Shared by bundles and raw entries: names and identifiers must be unique across both kinds,
  // since both end up in the same catalog lists.
  std::set<std::string> entry_names, asset_names;
  std::map<std::string, std::string> bundle_of_guid;
  std::vector<PlannedBundle> bundles;
  try {
    // This pass reads just the layout. Every identifier has to be known before references are
    // looked up, because a bundle may refer to an asset of one listed after it.
    for (const auto& b : layout.value("bundles", Json::array())) {
      PlannedBundle plan;
      plan.name = CheckedName(b, "bundle");
      if (!entry_names.insert(plan.name).second) Fail("two entries are named " + engine::QuoteForLog(plan.name));
      plan.remote = b.value("remote", true);
      plan.labels = b.value("labels", std::vector<std::string>{});
      plan.weak = b.value("weak", std::vector<std::string>{});
      for (const auto& a : b.value("assets", Json::array())) {
        PlannedAsset asset;
        asset.name = CheckedName(a, "asset");
        if (!asset_names.insert(asset.name).second) Fail("two assets are named " + engine::QuoteForLog(asset.name));
        asset.guid = GuidOf(a, asset.name);
        if (!bundle_of_guid.emplace(asset.guid, plan.name).second) Fail("two assets have the identifier " + asset.guid);
        asset.kind = a.value("kind", "data");
        asset.file = a.value("file", "");
        if (asset.file.empty()) Fail("the asset " + engine::QuoteForLog(asset.name) + " names no file");
        plan.assets.push_back(std::move(asset));
      }
      if (plan.assets.empty()) Fail("the bundle " + engine::QuoteForLog(plan.name) + " holds no asset");
      bundles.push_back(std::move(plan));
    }
  } catch (const Json::exception& e) {
    Fail(std::string("layout.json: ") + e.what());
  }

  // Bundles: write each, its dependencies from the references between assets.
  engine::BundleBuildManifest manifest;
  // The finished bundles, still plain, by name. They wait here until the manifest can give the
  // hash that goes into the file name and serves as the salt.
  std::map<std::string, engine::Bytes> bundle_files;
  // The assets are read through the registered classes to find the weak references they hold.
  engine::World world;
  auto& readers = world.Service<engine::AssetBundles>();
  // Must come before the assets are read: WeakReferencesOfData finds nothing in a type that is not
  // registered.
  RegisterOnDemandSampleTypes(readers);
  for (auto& plan : bundles) {
    engine::AssetBundleWriter writer(plan.name);
    for (const auto& asset : plan.assets) {
      auto bytes = ReadSource(source, asset.file);
      const auto what = "the asset " + engine::QuoteForLog(asset.name) + " (" + engine::QuotePathForLog(asset.file) + ")";
      try {
        if (asset.kind == "data") {
          const auto json = ParseAuthored(bytes, what);
          std::vector<std::string> refs;
          CollectRefs(json, refs);
          for (const auto& ref : refs) {
            // Raw entries join the map later, so a "$ref" to one fails here just like a reference
            // to an unknown identifier.
            const auto it = bundle_of_guid.find(ref);
            if (it == bundle_of_guid.end())
              Fail("the asset " + engine::QuoteForLog(asset.name) + " refers to " + engine::QuoteForLog(ref) + ", which no bundle holds");
            // References inside the same bundle make no dependency, and repeated ones count once:
            // two references from "ui" into "shared" leave `direct` as [shared].
            if (it->second != plan.name && std::find(plan.direct.begin(), plan.direct.end(), it->second) == plan.direct.end())
              plan.direct.push_back(it->second);
          }
          // The bundle keeps the author's text as read; the parsed document is used for looking up
          // references.
          writer.AddDataAsset(asset.name, asset.guid, engine::ToText(bytes));
          AddWeakReferences(plan.weak, WeakReferencesOfData(readers, asset.name, json, engine::ToText(bytes)));
        } else if (asset.kind == "entity") {
          writer.AddEntityTemplate(asset.name, asset.guid, engine::ToText(bytes));
          AddWeakReferences(plan.weak, WeakReferencesOfEntity(readers, asset.name, engine::ToText(bytes)));
        } else if (asset.kind == "texture") {
          const auto json = ParseAuthored(bytes, what);
          // A missing or mistyped member raises the JSON library's exception, which the handler
          // below reports with the asset's name and file.
          writer.AddTexture(asset.name, asset.guid, json.at("width").get<std::uint32_t>(), json.at("height").get<std::uint32_t>(),
                            json.at("rgba").get<engine::Bytes>());
        } else if (asset.kind == "raw") {
          writer.AddRawBytes(asset.name, asset.guid, std::move(bytes));
        } else {
          Fail("the asset " + engine::QuoteForLog(asset.name) + " is of an unknown kind " + engine::QuoteForLog(asset.kind));
        }
      } catch (const Json::exception& e) {
        Fail(what + " is not valid: " + e.what());
      } catch (const engine::Error& e) {
        Fail("the asset " + engine::QuoteForLog(asset.name) + ": " + e.what());
      }
    }
    // `direct` is complete only after the last asset. The hash and the bytes are taken after the
    // dependencies are added, so both are made from the whole bundle.
    for (const auto& d : plan.direct) writer.AddDependency(d);
    manifest.AddBundle(plan.name, writer.Hash(), plan.direct);
    bundle_files[plan.name] = writer.Write();
  }
  catalog.SetSingleManifestData(manifest);

  const auto server = out / "server" / "Android";
  const auto packaged = out / "packaged";
  // Needs m_AssetBundleNameWithHash and m_IsRemote to be set already, and `stored` in its final
  // form: the checksum and size describe the bytes on disk, after any enciphering. A remote entry
  // "ui" with hash "12ab" goes to server/Android/ui_12ab.enc, and a local one to
  // packaged/AssetBundle/ui_12ab.enc.
  const auto place = [&](OnDemandResourceEntry& entry, engine::Bytes stored) {
    entry.m_Crc = SecurityHashCrc32::Update(0xFFFFFFFFu, stored);
    entry.m_FileSize = static_cast<std::int64_t>(stored.size());
    const auto file = entry.m_AssetBundleNameWithHash + ".enc";
    WriteOut(entry.m_IsRemote ? server / file : packaged / "AssetBundle" / file, stored);
  };
  for (const auto& plan : bundles) {
    OnDemandResourceEntry entry;
    entry.m_Name = plan.name;
    entry.m_Type = OnDemandResource::EntryType::AssetBundle;
    entry.m_IsRemote = plan.remote;
    entry.m_Labels = plan.labels;
    entry.m_WeakReferencedGUIDs = plan.weak;
    entry.m_Hash = engine::BundleFormat::HashText(manifest.GetAssetBundleHash(manifest.NameWithHash(plan.name)));
    entry.m_AssetBundleNameWithHash = plan.name + "_" + entry.m_Hash;
    for (const auto& a : plan.assets) {
      // Names and paths are parallel lists, so they must be added together. The catalog's own
      // asset list leads from the asset back to its bundle.
      entry.m_AssetNames.push_back(a.name);
      entry.m_AssetPaths.push_back(a.file);
      catalog.m_AssetList.push_back(AssetEntry{a.name, a.file, plan.name, a.guid});
    }
    // Placed before the entry is moved into the catalog, since `place` fills in its checksum and
    // size.
    place(entry, Encipher(bundle_files[plan.name], password, entry.m_Hash));
    catalog.m_AssetBundleList.push_back(std::move(entry));
  }
  try {
    for (const auto& r : layout.value("raw", Json::array())) {
      OnDemandResourceEntry entry;
      entry.m_Name = CheckedName(r, "raw entry");
      if (!entry_names.insert(entry.m_Name).second) Fail("two entries are named " + engine::QuoteForLog(entry.m_Name));
      const auto kind = r.value("kind", "Encrypted");
      if (kind == "Encrypted")
        entry.m_Type = OnDemandResource::EntryType::Encrypted;
      else if (kind == "Plain")
        entry.m_Type = OnDemandResource::EntryType::Plain;
      else
        Fail("the raw entry " + engine::QuoteForLog(entry.m_Name) + " is of an unknown kind " + engine::QuoteForLog(kind) +
             " (Encrypted or Plain)");
      entry.m_IsRemote = r.value("remote", true);
      entry.m_Labels = r.value("labels", std::vector<std::string>{});
      const auto file = r.value("file", "");
      if (file.empty()) Fail("the raw entry " + engine::QuoteForLog(entry.m_Name) + " names no file");
      // The file's path doubles as the asset name when none is given, and the identifier is then
      // derived from that path unless "guid" is set.
      const auto asset_name = r.value("asset", file);
      if (!asset_names.insert(asset_name).second) Fail("two assets are named " + engine::QuoteForLog(asset_name));
      const auto guid = GuidOf(r, asset_name);
      if (!bundle_of_guid.emplace(guid, entry.m_Name).second) Fail("two assets have the identifier " + guid);
      auto bytes = ReadSource(source, file);
      // Taken from the bytes as authored, before enciphering, because the hash is itself the salt.
      entry.m_Hash = Hex(engine::Md5(bytes));
      entry.m_AssetBundleNameWithHash = entry.m_Name + "_" + entry.m_Hash;
      entry.m_AssetNames = {asset_name};
      entry.m_AssetPaths = {file};
      catalog.m_AssetList.push_back(AssetEntry{asset_name, file, entry.m_Name, guid});
      // Plain entries are served as they are; the CRC is over the bytes as served either way.
      place(entry, entry.IsEncrypted() ? Encipher(std::move(bytes), password, entry.m_Hash) : std::move(bytes));
      catalog.m_AssetBundleList.push_back(std::move(entry));
    }
  } catch (const Json::exception& e) {
    Fail(std::string("layout.json: ") + e.what());
  }
  if (catalog.m_AssetBundleList.empty()) Fail("layout.json names no bundle and no raw entry");
  for (const auto& entry : catalog.m_AssetBundleList) {
    if (entry.m_Labels.empty()) continue;
    // Labels appear in the order they are first met, and entries within a label in catalog order:
    // a with [x, y] and b with [y] give x: [a] and y: [a, b].
    for (const auto& label : entry.m_Labels) {
      auto it = std::find_if(catalog.m_LabeledAsset.begin(), catalog.m_LabeledAsset.end(), [&](const auto& l) { return l.m_Label == label; });
      // The iterator is taken anew from insert, as growing the list may invalidate the old one.
      if (it == catalog.m_LabeledAsset.end()) it = catalog.m_LabeledAsset.insert(catalog.m_LabeledAsset.end(), LabeledAsset{label, {}});
      it->m_OnDemandResourceNames.push_back(entry.m_Name);
    }
  }

  // Entries and labels must be final by now. The MD5 of this plain JSON names the catalog file,
  // goes into its enciphering and is the content of the hash file, through which the catalog's
  // name can be found.
  const auto json = catalog.ToJson();
  result.catalogHash = Hex(engine::Md5(engine::AsBytes(json)));
  result.hashFileName = info.GenerateHashFileName(app_version);
  WriteOut(server / ("catalog_" + result.catalogHash + ".enc"), catalog.ToFileBytes(password, result.catalogHash));
  WriteOut(server / result.hashFileName, engine::AsBytes(result.catalogHash));
  WriteOut(packaged / (std::string(OnDemandResource::OnDemandResourcePasswordPath()) + "_key.bytes"), engine::AsBytes(key));
  const Json build_info = {{"bundleVersion", info.bundleVersion}, {"buildTime", info.buildTime}};
  WriteOut(packaged / std::string(BuildInfo::BUILD_INFO_FILENAME), engine::AsBytes(build_info.dump()));
  // A readable copy of the catalog, kept outside both the server and the packaged folder, as is
  // manifest.json below.
  WriteOut(out / "catalog.json", engine::AsBytes(Json::parse(json).dump(2)));
  Json manifest_json = Json::object();
  for (const auto& name : manifest.GetAllAssetBundles())
    manifest_json[name] = {{"hash", engine::BundleFormat::HashText(manifest.GetAssetBundleHash(name))},
                           {"dependencies", manifest.GetAllDependencies(name)},
                           {"directDependencies", manifest.GetDirectDependencies(name)}};
  WriteOut(out / "manifest.json", engine::AsBytes(manifest_json.dump(2)));
  return result;
}

}  // namespace

TreeBuildResult OnDemandTreeBuilder::Build(const std::string& source, const std::string& out) {
  if (out.empty()) Fail("no output folder was given");
  const fs::path target = fs::absolute(out);
  // The target is later removed with everything in it, so an empty path and a root folder are
  // refused before any file is touched.
  if (target == target.root_path()) Fail("the output folder may not be a root folder");
  const fs::path staging = target.parent_path() / (target.filename().string() + ".building-" + std::to_string(std::random_device{}()));
  std::error_code ignored;
  try {
    fs::create_directories(staging);
    auto result = BuildInto(source, staging);
    // The old tree goes only after BuildInto has succeeded, so a build that fails there leaves it
    // as it was. An error in the removal is not checked here; if a filled folder remains, the
    // rename raises.
    fs::remove_all(target, ignored);
    fs::rename(staging, target);
    return result;
  } catch (const TreeBuildError&) {
    // A TreeBuildError already carries its message and passes on unchanged; another exception from
    // this block is rewrapped below, so it reaches the caller as the same type. The staging folder
    // is removed either way.
    fs::remove_all(staging, ignored);
    throw;
  } catch (const std::exception& e) {
    fs::remove_all(staging, ignored);
    throw TreeBuildError(e.what());
  }
}

}  // namespace vemlo::tools
