#include "engine/bundles/AssetBundles.h"

#include <algorithm>

#include "engine/Log.h"
#include "engine/World.h"
#include "engine/assets/RecordHooks.h"
#include "engine/bundles/BundleAssets.h"
#include "engine/io/MemoryStream.h"

namespace engine {
namespace {

constexpr std::string_view kRefMember = "$ref";

std::string RecordKey(std::uint64_t bundle_id, const std::string& guid) { return "b/" + std::to_string(bundle_id) + "/" + guid; }

std::uint32_t ReadU32(const Bytes& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
         std::uint32_t{bytes[at + 3]} << 24;
}

}  // namespace

// --- AssetBundle

AssetBundle::AssetBundle(AssetBundles& owner, BundleHeader header, std::shared_ptr<Stream> source, std::uint64_t id)
    : m_Owner(owner), m_Header(std::move(header)), m_Source(std::move(source)), m_Id(id) {}

const BundleAssetRecord* AssetBundle::FindRecord(std::string_view nameOrGuid) const {
  for (const auto& record : m_Header.assets)
    if (record.name == nameOrGuid || record.guid == nameOrGuid) return &record;
  return nullptr;
}

std::shared_ptr<BundleAssetRequest> AssetBundle::RequestAsset(std::string_view nameOrGuid) {
  auto request = std::make_shared<BundleAssetRequest>();
  request->m_Bundle = std::static_pointer_cast<AssetBundle>(shared_from_this());
  request->m_Key = std::string(nameOrGuid);
  m_Owner.m_PendingLoads.push_back({request, m_Owner.m_Pass});
  return request;
}

void AssetBundle::Unload() {
  if (m_Unloaded) return;
  m_Unloaded = true;
  auto built = std::move(m_Built);
  m_Built.clear();
  for (auto& [guid, object] : built) m_Owner.DestroyBuilt(object);
  if (m_Source) {
    m_Source->Dispose();
    m_Source.reset();
  }
  m_Owner.Forget(*this);
}

// --- AssetBundles

AssetBundles::AssetBundles(World& world) : m_World(world) {
  m_World.AddPass(FramePhase::SceneLoads, [this] { FinishRequests(); });
}

AssetBundles::~AssetBundles() = default;

std::shared_ptr<BundleOpenRequest> AssetBundles::OpenFromMemoryAsync(Bytes bytes) {
  auto request = std::make_shared<BundleOpenRequest>();
  request->m_Source = std::make_shared<MemoryStream>(std::move(bytes), false);
  m_PendingOpens.push_back({request, m_Pass});
  return request;
}

std::shared_ptr<BundleOpenRequest> AssetBundles::OpenFromStreamAsync(std::shared_ptr<Stream> stream) {
  if (!stream) throw ArgumentNullError("A bundle cannot be opened from a null stream.");
  auto request = std::make_shared<BundleOpenRequest>();
  request->m_Source = std::move(stream);
  m_PendingOpens.push_back({request, m_Pass});
  return request;
}

std::shared_ptr<AssetBundle> AssetBundles::Find(std::string_view name) const {
  for (const auto& bundle : m_Open)
    if (bundle->Name() == name) return bundle;
  return nullptr;
}

void AssetBundles::UnloadAll() {
  const auto open = m_Open;
  for (const auto& bundle : open) bundle->Unload();
}

void AssetBundles::FinishRequests() {
  const auto pass = m_Pass++;
  // Only what was asked for before this pass: a request made by a callback below waits a frame.
  auto opens = std::move(m_PendingOpens);
  m_PendingOpens.clear();
  for (auto& pending : opens) {
    if (pending.frame > pass) {
      m_PendingOpens.push_back(std::move(pending));
      continue;
    }
    FinishOpen(*pending.request);
  }
  auto loads = std::move(m_PendingLoads);
  m_PendingLoads.clear();
  for (auto& pending : loads) {
    if (pending.frame > pass) {
      m_PendingLoads.push_back(std::move(pending));
      continue;
    }
    FinishLoad(*pending.request);
  }
}

void AssetBundles::FinishOpen(BundleOpenRequest& request) {
  request.m_Done = true;
  auto source = std::move(request.m_Source);
  try {
    if (!source->CanRead() || !source->CanSeek()) throw FormatError("The bundle's stream cannot be read and positioned.");
    auto header = BundleFormat::ReadHeader(*source);
    if (Find(header.name)) {
      request.m_Error = "The asset bundle '" + header.name + "' is already open.";
      Log::Error(request.m_Error);
      source->Dispose();
      return;
    }
    request.m_Bundle = std::make_shared<AssetBundle>(*this, std::move(header), std::move(source), m_NextId++);
    m_Open.push_back(request.m_Bundle);
  } catch (const std::exception& e) {
    request.m_Error = e.what();
    Log::Error(std::string("An asset bundle could not be opened: ") + e.what());
    if (source) source->Dispose();
  }
}

void AssetBundles::FinishLoad(BundleAssetRequest& request) {
  request.m_Done = true;
  const auto bundle = request.m_Bundle.lock();
  if (!bundle || bundle->IsUnloaded()) {
    request.m_Error = "The bundle was unloaded before the asset '" + request.m_Key + "' was loaded.";
    return;
  }
  const auto* record = bundle->FindRecord(request.m_Key);
  if (!record) {
    request.m_Error = "The bundle '" + bundle->Name() + "' holds no asset '" + request.m_Key + "'.";
    return;
  }
  auto asset = Build(*bundle, *record, request.m_Error);
  if (asset && request.m_IsWanted && !request.m_IsWanted(*asset)) {
    request.m_Error = "The asset '" + record->name + "' is of another type than asked for.";
    return;
  }
  request.m_Asset = std::move(asset);
}

namespace {
// Main thread only, like the service; nested builds (references) restore the outer name.
const std::string* g_BundleBeingBuilt = nullptr;
const std::string kNoBundle;
}  // namespace

const std::string& AssetBundles::NameOfBundleBeingBuilt() noexcept { return g_BundleBeingBuilt ? *g_BundleBeingBuilt : kNoBundle; }

std::shared_ptr<Object> AssetBundles::Build(AssetBundle& bundle, const BundleAssetRecord& record, std::string& error) {
  if (const auto it = bundle.m_Built.find(record.guid); it != bundle.m_Built.end()) return it->second;
  struct Building {
    const std::string* previous;
    explicit Building(const std::string& name) : previous(g_BundleBeingBuilt) { g_BundleBeingBuilt = &name; }
    ~Building() { g_BundleBeingBuilt = previous; }
  } building(bundle.Name());
  std::shared_ptr<Object> asset;
  try {
    const auto payload = BundleFormat::ReadRange(*bundle.m_Source, record.offset, record.length);
    switch (record.kind) {
      case BundleAssetKind::Data:
        asset = BuildData(bundle, record, payload);
        break;
      case BundleAssetKind::Texture: {
        if (payload.size() < 8) throw FormatError("The texture '" + record.name + "' has no size.");
        const auto width = ReadU32(payload, 0);
        const auto height = ReadU32(payload, 4);
        if (std::uint64_t{width} * height * 4 != payload.size() - 8)
          throw FormatError("The texture '" + record.name + "' does not hold width x height pixels.");
        asset = std::make_shared<BundleTexture>(record.name, width, height, Bytes(payload.begin() + 8, payload.end()));
        break;
      }
      case BundleAssetKind::Raw:
        asset = std::make_shared<BundleRawBytes>(record.name, payload);
        break;
      case BundleAssetKind::Entity:
        asset = BuildEntity(record, payload);
        break;
    }
  } catch (const std::exception& e) {
    error = "The asset '" + record.name + "' of the bundle '" + bundle.Name() + "' could not be built: " + e.what();
    Log::Error(error);
    return nullptr;
  }
  bundle.m_Built.emplace(record.guid, asset);
  // Its records' after-load hooks run before the request that built it reports done (an asset
  // built for a reference runs them when it is built, before its holder's).
  if (auto data = std::dynamic_pointer_cast<DataAsset>(asset)) (void)RunAfterLoadHooks(data, record.name);
  if (auto entity = std::dynamic_pointer_cast<Entity>(asset)) (void)RunAfterLoadHooksOfTree(Ref<Entity>(entity), record.name);
  return asset;
}

std::shared_ptr<DataAsset> AssetBundles::ReadDataAsset(const std::string& name, std::string_view json) {
  AssetJson document;
  try {
    document = AssetJson::parse(json);
  } catch (const AssetJson::exception& e) {
    throw FormatError("The data asset '" + name + "' is not valid JSON: " + e.what());
  }
  if (!document.is_object()) throw FormatError("The data asset '" + name + "' is not a JSON object.");
  std::function<void(AssetJson&)> empty_refs = [&](AssetJson& node) {
    if (node.is_object()) {
      if (node.size() == 1 && node.contains(kRefMember)) {
        node = nullptr;
        return;
      }
      for (auto& [member, value] : node.items()) empty_refs(value);
    } else if (node.is_array()) {
      for (auto& item : node) empty_refs(item);
    }
  };
  empty_refs(document);
  const AssetReader reader(document, name, &m_Records);
  auto asset = m_Records.ReadInline(reader);
  asset->SetName(name);
  return asset;
}

Ref<Entity> AssetBundles::ReadEntityTemplate(const std::string& name, std::string_view json) {
  BundleAssetRecord record;
  record.name = name;
  const auto bytes = ToBytes(std::string(json));
  return Ref<Entity>(std::static_pointer_cast<Entity>(BuildEntity(record, bytes)));
}

std::shared_ptr<Object> AssetBundles::BuildEntity(const BundleAssetRecord& record, const Bytes& payload) {
  AssetJson document;
  try {
    document = AssetJson::parse(payload.begin(), payload.end());
  } catch (const AssetJson::exception& e) {
    throw FormatError(std::string("it is not valid JSON: ") + e.what());
  }
  if (!document.is_object()) throw FormatError("it is not a JSON object");
  const auto root = m_World.CreateTemplate(record.name);
  try {
    ReadEntity(AssetReader(document, record.name, &m_Records), *root);
  } catch (...) {
    m_World.DestroyNow(Ref<Object>(root.Lock()));
    throw;
  }
  return root.Lock();
}

void AssetBundles::ReadEntity(const AssetReader& node, Entity& entity) {
  if (!node.Json().is_object()) node.Fail("an entity is a JSON object");
  if (node.Has("m_Name")) entity.SetName(node.Member("m_Name").As<std::string>());
  if (node.Has("m_Components")) {
    const auto components = node.Member("m_Components");
    if (!components.Json().is_array()) components.Fail("components are a JSON array");
    for (std::size_t i = 0; i < components.Json().size(); ++i) {
      const AssetReader component = components.Element(i);
      if (!component.Json().is_object() || !component.Has("$type")) component.Fail("a component is an object naming its \"$type\"");
      const auto name = component.Member("$type").As<std::string>();
      const auto it = m_ComponentTypes.find(name);
      if (it == m_ComponentTypes.end()) component.Fail("names the component class '" + name + "', which is not registered");
      const auto made = it->second(entity);
      component.ReadRegisteredFields(HeldObjectOf(made));
    }
  }
  if (node.Has("m_Children")) {
    const auto children = node.Member("m_Children");
    if (!children.Json().is_array()) children.Fail("children are a JSON array");
    for (std::size_t i = 0; i < children.Json().size(); ++i) {
      const auto child = m_World.CreateEntity("Entity", RefTo(&entity));
      ReadEntity(children.Element(i), *child);
    }
  }
  // Last, so a child made under an inactive parent is still read like the others.
  if (node.Has("m_Active")) entity.SetActive(node.Member("m_Active").As<bool>());
}

std::shared_ptr<Object> AssetBundles::BuildData(AssetBundle& bundle, const BundleAssetRecord& record, const Bytes& payload) {
  AssetJson document;
  try {
    document = AssetJson::parse(payload.begin(), payload.end());
  } catch (const AssetJson::exception& e) {
    throw FormatError(std::string("it is not valid JSON: ") + e.what());
  }
  if (!document.is_object()) throw FormatError("it is not a JSON object");
  const auto key = RecordKey(bundle.m_Id, record.guid);
  m_Building.insert(key);
  struct Done {
    std::unordered_set<std::string>& set;
    const std::string& key;
    ~Done() { set.erase(key); }
  } done{m_Building, key};
  // Each {"$ref": id} becomes the key under which the resolved asset is registered, or null.
  std::function<void(AssetJson&, const std::string&)> resolve = [&](AssetJson& node, const std::string& where) {
    if (node.is_object()) {
      if (node.size() == 1 && node.contains(kRefMember) && node[kRefMember].is_string()) {
        const auto target = Resolve(bundle, node[kRefMember].get<std::string>(), where);
        node = target ? AssetJson(target->AssetPath()) : AssetJson(nullptr);
        return;
      }
      for (auto& [member, value] : node.items()) resolve(value, where + "." + member);
    } else if (node.is_array()) {
      for (std::size_t i = 0; i < node.size(); ++i) resolve(node[i], where + "[" + std::to_string(i) + "]");
    }
  };
  resolve(document, record.name);
  const AssetReader reader(document, record.name, &m_Records);
  auto asset = m_Records.ReadInline(reader);
  m_Records.Register(key, asset);
  asset->SetName(record.name);
  return asset;
}

std::shared_ptr<DataAsset> AssetBundles::Resolve(AssetBundle& from, const std::string& guid, const std::string& where) {
  std::vector<AssetBundle*> order{&from};
  for (const auto& open : m_Open)
    if (open.get() != &from) order.push_back(open.get());
  for (auto* bundle : order) {
    if (bundle->IsUnloaded()) continue;
    const auto* record = bundle->FindRecord(guid);
    if (!record || record->guid != guid) continue;
    if (m_Building.contains(RecordKey(bundle->m_Id, guid))) {
      Log::Warning("The reference " + where + " comes back to an asset being built; it is left empty.");
      return nullptr;
    }
    std::string error;
    auto target = std::dynamic_pointer_cast<DataAsset>(Build(*bundle, *record, error));
    if (!target) Log::Warning("The reference " + where + " names an asset that is no data asset or could not be built; it is left empty.");
    return target;
  }
  Log::Warning("The reference " + where + " names " + guid + ", which no open bundle holds; it is left empty.");
  return nullptr;
}

void AssetBundles::DestroyBuilt(const std::shared_ptr<Object>& object) {
  if (auto data = std::dynamic_pointer_cast<DataAsset>(object)) {
    m_Records.Destroy(data);
  } else if (object) {
    m_World.DestroyNow(Ref<Object>(object));
  }
}

void AssetBundles::Forget(AssetBundle& bundle) {
  m_Open.erase(std::remove_if(m_Open.begin(), m_Open.end(), [&](const auto& b) { return b.get() == &bundle; }), m_Open.end());
}

}  // namespace engine
