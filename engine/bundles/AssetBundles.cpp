/*
 * Opens asset bundles and builds the assets in them on demand. Requests are only queued when made;
 * FinishRequests, run as a world pass, ends the opens first and then the loads. An open reads the
 * header and adds the bundle to the open list, and a load finds its record and goes through Build,
 * which returns the object kept in the bundle or makes it. Building a data asset replaces its
 * references through Resolve, which may call Build again for an asset in any open bundle, while
 * m_Building stops circles. Unloading destroys what was built and removes the bundle from the
 * list.
 */
#include "engine/bundles/AssetBundles.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "engine/ContentJson.h"
#include "engine/Log.h"
#include "engine/LogQuote.h"
#include "engine/World.h"
#include "engine/assets/RecordHooks.h"
#include "engine/bundles/BundleAssets.h"

namespace engine {
namespace {

constexpr std::string_view kRefMember = "$ref";

// An object that stands for a reference: {"$ref": ...} and nothing else.
bool IsReferenceObject(const AssetJson& node) { return node.is_object() && node.size() == 1 && node.begin().key() == kRefMember; }

// Visits every value of a document, parents before children, with a stack of its own (a document
// nests as deep as its text, within the parse's bound); a visit that returns true replaced the value,
// whose children are then not entered. Where a value sits is put into words only when asked for.
class JsonWalk {
 public:
  template <class Visit>
  static void Run(AssetJson& root, Visit visit) {
    JsonWalk walk;
    // The root is visited with no level on the stack, so its Place is empty.
    if (!visit(root, walk)) walk.Enter(root);
    while (!walk.levels_.empty()) {
      auto& level = walk.levels_.back();
      // The step to the next value waits until its turn comes round again. While the children of a
      // value are walked, this level therefore still points at that value, which Place needs to
      // spell the path.
      if (level.started) {
        ++level.at;
        ++level.index;
      }
      level.started = true;
      if (level.at == level.container->end()) {
        walk.levels_.pop_back();
        continue;
      }
      AssetJson& value = *level.at;
      // Enter may grow the stack and move its levels, so `level` must not be used after this call.
      if (!visit(value, walk)) walk.Enter(value);
    }
  }

  // ".m_List[2].m_Other" for the value being visited.
  [[nodiscard]] std::string Place() const {
    std::string place;
    for (const auto& level : levels_) {
      if (level.container->is_object()) place += "." + level.at.key();
      else place += "[" + std::to_string(level.index) + "]";
    }
    return place;
  }

 private:
  // One container being walked. The index serves only to name array places; an object's place
  // comes from the iterator's key.
  struct Level {
    AssetJson* container;
    AssetJson::iterator at;
    std::size_t index = 0;
    bool started = false;
  };
  void Enter(AssetJson& value) {
    // Scalars and empty containers have nothing to visit. The stored pointer and iterator stay
    // valid because a visit may replace its value but must not add to or remove from the container
    // around it.
    if (value.is_structured() && !value.empty()) levels_.push_back({&value, value.begin()});
  }
  std::vector<Level> levels_;
};

// The source of a bundle opened from memory: a read-only stream over its buffer.
class BufferStream final : public PositionedStream {
 public:
  explicit BufferStream(BundleBuffer buffer) : buffer_(std::move(buffer)) {}

  // Lets the hash check see all the bytes without moving the read position.
  [[nodiscard]] ByteSpan Contents() const noexcept { return buffer_.Span(); }

  [[nodiscard]] bool CanRead() const override { return !disposed_; }
  [[nodiscard]] bool CanSeek() const override { return !disposed_; }
  [[nodiscard]] bool CanWrite() const override { return false; }
  [[nodiscard]] std::int64_t Length() const override {
    ThrowIfDisposed();
    return static_cast<std::int64_t>(buffer_.Size());
  }
  void SetLength(std::int64_t) override { throw NotSupportedError("A bundle's bytes cannot be changed."); }
  std::size_t Read(MutableByteSpan out) override {
    ThrowIfDisposed();
    const auto size = static_cast<std::int64_t>(buffer_.Size());
    // A position at or past the end reads as the end of the stream, not as an error.
    if (position_ >= size || out.empty()) return 0;
    // May give less than asked: with 10 bytes, position 8 and room for 4, it copies 2 and leaves
    // the position at 10.
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size - position_, static_cast<std::int64_t>(out.size())));
    std::memcpy(out.data(), buffer_.Span().data() + position_, n);
    position_ += static_cast<std::int64_t>(n);
    return n;
  }
  void Write(ByteSpan) override { throw NotSupportedError("A bundle's bytes cannot be changed."); }
  void Flush() override {}
  // Lets go of the bytes at once: an unloaded bundle's memory is not kept by whoever still holds
  // the stream.
  void Dispose() override {
    disposed_ = true;
    buffer_ = BundleBuffer();
  }
  [[nodiscard]] bool IsDisposed() const override { return disposed_; }

 private:
  BundleBuffer buffer_;
  bool disposed_ = false;
};

// The bundle's number is part of the key, so bundles that hold the same identifier do not collide:
// for bundle 3 it is "b/3/" and the identifier. The key marks an asset as being built and is also
// the one it is registered under.
std::string RecordKey(std::uint64_t bundle_id, const std::string& guid) { return "b/" + std::to_string(bundle_id) + "/" + guid; }

// Reads what the writer's PutU32 wrote: 04 03 02 01 gives 0x01020304. The caller must make sure
// that four bytes are there.
std::uint32_t ReadU32(const Bytes& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
         std::uint32_t{bytes[at + 3]} << 24;
}

}  // namespace

// --- AssetBundle

AssetBundle::AssetBundle(AssetBundles& owner, BundleHeader header, std::shared_ptr<Stream> source, std::uint64_t id)
    : m_Owner(owner), m_Header(std::move(header)), m_Source(std::move(source)), m_Id(id) {}

const BundleAssetRecord* AssetBundle::FindRecord(std::string_view nameOrGuid) const { return m_Header.FindRecord(nameOrGuid); }

// Nothing is looked up or read yet, so an unknown name shows up only as the finished request's
// error. The typed overload relies on this: it sets its type test after this call returns.
std::shared_ptr<BundleAssetRequest> AssetBundle::RequestAsset(std::string_view nameOrGuid) {
  auto request = std::make_shared<BundleAssetRequest>();
  // Kept as a weak pointer, so a waiting request does not hold the bundle in memory. The bundle
  // must itself be owned by a shared pointer.
  request->m_Bundle = std::static_pointer_cast<AssetBundle>(shared_from_this());
  request->m_Key = std::string(nameOrGuid);
  m_Owner.m_PendingLoads.push_back({request, m_Owner.m_Pass});
  return request;
}

void AssetBundle::Unload() {
  if (m_Unloaded) return;
  // Set before anything is destroyed, so a second call made during the teardown returns at once.
  m_Unloaded = true;
  // The map is emptied into a local one first, so nothing that destruction sets off can change the
  // map being looped over.
  auto built = std::move(m_Built);
  m_Built.clear();
  for (auto& [guid, object] : built) m_Owner.DestroyBuilt(object);
  if (m_Source) {
    m_Source->Dispose();
    m_Source.reset();
  }
  // Must stay last: the open list may hold the final owner of this bundle, which would then be
  // gone when the call returns.
  m_Owner.Forget(*this);
}

// --- AssetBundles

AssetBundles::AssetBundles(World& world) : m_World(world) {
  // The callback holds a plain `this`, so the service must be alive whenever the world runs this
  // phase.
  m_World.AddPass(FramePhase::SceneLoads, [this] { FinishRequests(); });
}

AssetBundles::~AssetBundles() = default;

std::shared_ptr<BundleOpenRequest> AssetBundles::OpenFromMemoryAsync(BundleBuffer buffer) {
  auto request = std::make_shared<BundleOpenRequest>();
  request->m_Source = std::make_shared<BufferStream>(std::move(buffer));
  // FinishOpen casts the source to BufferStream when this flag is set, so it may be set only where
  // the source is one.
  request->m_CheckHash = true;
  m_PendingOpens.push_back({request, m_Pass});
  return request;
}

std::shared_ptr<BundleOpenRequest> AssetBundles::OpenFromMemoryAsync(BundleBuffer buffer, const BundleHash& bodyHash) {
  auto request = OpenFromMemoryAsync(std::move(buffer));
  // Saves digesting the body again; the given hash is still compared with the one in the header.
  // Setting it after queueing is fine, since requests are finished only in a later pass.
  request->m_BodyHash = bodyHash;
  return request;
}

std::shared_ptr<BundleOpenRequest> AssetBundles::OpenFromMemoryAsync(Bytes bytes) { return OpenFromMemoryAsync(BundleBuffer(std::move(bytes))); }

std::shared_ptr<BundleOpenRequest> AssetBundles::OpenFromMemoryAsync(Bytes bytes, const BundleHash& bodyHash) {
  return OpenFromMemoryAsync(BundleBuffer(std::move(bytes)), bodyHash);
}

std::shared_ptr<BundleOpenRequest> AssetBundles::OpenFromStreamAsync(std::shared_ptr<Stream> stream) {
  // Refused at once rather than through the request. A stream that is accepted is given up to the
  // service: it is disposed when the open fails or the bundle is unloaded. Its content is not
  // compared with the header's hash.
  if (!stream) throw ArgumentNullError("A bundle cannot be opened from a null stream.");
  auto request = std::make_shared<BundleOpenRequest>();
  request->m_Source = std::move(stream);
  m_PendingOpens.push_back({request, m_Pass});
  return request;
}

// At most one bundle can match, because FinishOpen refuses a name that is already open.
std::shared_ptr<AssetBundle> AssetBundles::Find(std::string_view name) const {
  for (const auto& bundle : m_Open)
    if (bundle->Name() == name) return bundle;
  return nullptr;
}

void AssetBundles::UnloadAll() {
  // A copy, because each Unload takes its bundle out of m_Open; it also keeps the bundles alive
  // until the loop ends.
  const auto open = m_Open;
  for (const auto& bundle : open) bundle->Unload();
}

void AssetBundles::FinishRequests() {
  // Requests carry the value of m_Pass at the time they were made. If it is 5, this pass finishes
  // requests marked 5, while one made during the pass is marked 6 and waits.
  const auto pass = m_Pass++;
  // Only what was asked for before this pass: a request made by a callback below waits a frame.
  auto opens = std::move(m_PendingOpens);
  // New requests go into the emptied member and not into the list being looped over.
  m_PendingOpens.clear();
  for (auto& pending : opens) {
    if (pending.frame > pass) {
      m_PendingOpens.push_back(std::move(pending));
      continue;
    }
    FinishOpen(*pending.request);
  }
  // Taken after the opens are done, so a load can follow references into a bundle opened in this
  // same pass. The list can by now hold loads asked for during the opens, which the check below
  // puts back.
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
  // Set first, so the request counts as done on each way out, failures included.
  request.m_Done = true;
  auto source = std::move(request.m_Source);
  try {
    if (!source->CanRead() || !source->CanSeek()) throw FormatError("The bundle's stream cannot be read and positioned.");
    auto header = BundleFormat::ReadHeader(*source);
    if (request.m_CheckHash) {
      // This cast holds because m_CheckHash is set only together with a BufferStream source.
      const auto& memory = static_cast<const BufferStream&>(*source);
      const auto body = request.m_BodyHash ? *request.m_BodyHash : BundleFormat::BodyHash(memory.Contents());
      if (body != header.hash) throw FormatError("The asset bundle is damaged: its content does not match its hash.");
    }
    // Names must stay unique among the open bundles, since Find returns the first match. The
    // newcomer's source is closed and the bundle already open is left alone.
    if (Find(header.name)) {
      request.m_Error = "The asset bundle " + QuoteForLog(header.name) + " is already open.";
      Log::Error(request.m_Error);
      source->Dispose();
      return;
    }
    request.m_Bundle = std::make_shared<AssetBundle>(*this, std::move(header), std::move(source), m_NextId++);
    m_Open.push_back(request.m_Bundle);
  } catch (const std::exception& e) {
    request.m_Error = e.what();
    Log::Error(std::string("An asset bundle could not be opened: ") + e.what());
    // The source is empty here if the failure came after the new bundle had taken it over.
    if (source) source->Dispose();
  }
}

void AssetBundles::FinishLoad(BundleAssetRequest& request) {
  request.m_Done = true;
  // The strong pointer keeps the bundle, and the record inside its header, in place until the load
  // has ended.
  const auto bundle = request.m_Bundle.lock();
  // A bundle can be unloaded and still exist because someone holds a pointer to it, so both tests
  // are needed.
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
  // Only this request is refused: the asset stays built in the bundle, and a later request for the
  // right type gets it without another build.
  if (asset && request.m_IsWanted && !request.m_IsWanted(*asset)) {
    request.m_Error = "The asset '" + record->name + "' is of another type than asked for.";
    return;
  }
  request.m_Asset = std::move(asset);
}

namespace {
// Main thread only, like the service; nested builds (references) restore the outer name.
const std::string* g_BundleBeingBuilt = nullptr;
// NameOfBundleBeingBuilt returns a reference, so it needs a string that outlives the call even
// when nothing is being built.
const std::string kNoBundle;
}  // namespace

const std::string& AssetBundles::NameOfBundleBeingBuilt() noexcept { return g_BundleBeingBuilt ? *g_BundleBeingBuilt : kNoBundle; }

std::shared_ptr<Object> AssetBundles::Build(AssetBundle& bundle, const BundleAssetRecord& record, std::string& error) {
  // Requests and references to one identifier share a single object, and its after-load hooks are
  // not run again.
  if (const auto it = bundle.m_Built.find(record.guid); it != bundle.m_Built.end()) return it->second;
  // Sets the current bundle name for the whole build, hooks included, and puts the former one back
  // on every way out, exceptions too. If an asset of A refers into B, the name goes from A to B
  // and back to A.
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
        // Guards the two reads below and keeps the later `size() - 8` from wrapping round.
        if (payload.size() < 8) throw FormatError("The texture '" + record.name + "' has no size.");
        const auto width = ReadU32(payload, 0);
        const auto height = ReadU32(payload, 4);
        const auto pixels = ContentLimits::TextureBytes(width, height);
        if (!pixels)
          throw FormatError("The texture '" + record.name + "' is " + std::to_string(width) + "x" + std::to_string(height) +
                            ", larger than the " + std::to_string(ContentLimits::kMaxTextureSide) + " a side may be.");
        // A 2x2 texture must have a payload of exactly 24 bytes: 8 for the sizes and 16 of pixels.
        if (*pixels != payload.size() - 8)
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
    // The builders' messages begin with "it" so that they complete this sentence, as in "could not
    // be built: it is not a JSON object".
    error = "The asset " + QuoteForLog(record.name) + " of the bundle " + QuoteForLog(bundle.Name()) + " could not be built: " + e.what();
    Log::Error(error);
    return nullptr;
  }
  // Stored before the hooks run, so a lookup made from a hook finds this object. Failed builds are
  // not stored, and the next request tries again.
  bundle.m_Built.emplace(record.guid, asset);
  // Its records' after-load hooks run before the request that built it reports done (an asset
  // built for a reference runs them when it is built, before its holder's).
  if (auto data = std::dynamic_pointer_cast<DataAsset>(asset)) (void)RunAfterLoadHooks(data, record.name);
  // Textures and raw bytes match neither cast and run no hooks.
  if (auto entity = std::dynamic_pointer_cast<Entity>(asset)) (void)RunAfterLoadHooksOfTree(Ref<Entity>(entity), record.name);
  return asset;
}

std::shared_ptr<DataAsset> AssetBundles::ReadDataAsset(const std::string& name, std::string_view json) {
  auto document = ParseContentJson<AssetJson>(json, "The data asset '" + name + "'");
  if (!document.is_object()) throw FormatError("The data asset '" + name + "' is not a JSON object.");
  // No bundle is given to search here, so every reference object becomes null, whatever its value.
  // BuildData looks its references up instead.
  JsonWalk::Run(document, [](AssetJson& node, const JsonWalk&) {
    if (!IsReferenceObject(node)) return false;
    node = nullptr;
    return true;
  });
  const AssetReader reader(document, name, &m_Records);
  auto asset = m_Records.ReadInline(reader);
  asset->SetName(name);
  return asset;
}

Ref<Entity> AssetBundles::ReadEntityTemplate(const std::string& name, std::string_view json) {
  // BuildEntity uses only the record's name, so the other fields can stay unset. Errors reach the
  // caller as exceptions, since the catch in Build is not involved.
  BundleAssetRecord record;
  record.name = name;
  const auto bytes = ToBytes(std::string(json));
  return Ref<Entity>(std::static_pointer_cast<Entity>(BuildEntity(record, bytes)));
}

std::shared_ptr<Object> AssetBundles::BuildEntity(const BundleAssetRecord& record, const Bytes& payload) {
  const auto document = ParseContentJson<AssetJson>(payload, "it");
  if (!document.is_object()) throw FormatError("it is not a JSON object");
  const auto root = m_World.CreateTemplate(record.name);
  try {
    ReadEntityTree(AssetReader(document, record.name, &m_Records), *root);
  } catch (...) {
    // A template that failed halfway is removed from the world before the error goes on to the
    // caller.
    m_World.DestroyNow(Ref<Object>(root.Lock()));
    throw;
  }
  return root.Lock();
}

void AssetBundles::ReadEntityTree(const AssetReader& root, Entity& root_entity) {
  // Depth first, with a stack of its own: a template nests as deep as its JSON does. A reader
  // refers to the one it came from, so each stays put in `readers` until its entity is done.
  struct Pending {
    const AssetReader* node;
    Entity* entity;
    const AssetReader* children;  // null when the entity has none
    std::size_t next_child;
    std::size_t readers_before;  // what `readers` held before this entity's readers
  };
  // A deque, because adding and removing at its end leaves references to the other elements valid;
  // a vector could move the readers that `stack` points to.
  std::deque<AssetReader> readers;
  std::vector<Pending> stack;
  // Reads one entity's own fields and components, then puts it on the stack so that the loop can
  // take its children one by one.
  const auto begin = [&](const AssetReader& node, Entity& entity, std::size_t readers_before) {
    ReadEntity(node, entity);
    const AssetReader* children = nullptr;
    if (node.Has("m_Children")) {
      children = &readers.emplace_back(node.Member("m_Children"));
      if (!children->Json().is_array()) children->Fail("children are a JSON array");
    }
    stack.push_back({&node, &entity, children, 0, readers_before});
  };
  begin(root, root_entity, 0);
  while (!stack.empty()) {
    auto& top = stack.back();
    if (top.children && top.next_child < top.children->Json().size()) {
      // Advanced before the child is begun, because `begin` may grow the stack and leave `top`
      // dangling; the `continue` then fetches it afresh.
      const auto index = top.next_child++;
      // "Entity" remains the name when the child's JSON has no "m_Name".
      const auto child = m_World.CreateEntity("Entity", RefTo(top.entity));
      // Counted before the child's own reader is added, so that one is dropped too when the child
      // is done. For a root with children X and Y, X starts at 1, adds its readers and falls back
      // to 1; Y does the same, and the root ends at 0.
      const auto before = readers.size();
      begin(readers.emplace_back(top.children->Element(index)), *child, before);
      continue;
    }
    // Last, so a child made under an inactive parent is still read like the others.
    if (top.node->Has("m_Active")) top.entity->SetSelfActive(top.node->Member("m_Active").As<bool>());
    // Copied out because the pop destroys `top`.
    const auto before = top.readers_before;
    stack.pop_back();
    while (readers.size() > before) readers.pop_back();
  }
}

void AssetBundles::ReadEntity(const AssetReader& node, Entity& entity) {
  if (!node.Json().is_object()) node.Fail("an entity is a JSON object");
  if (node.Has("m_Name")) entity.SetName(node.Member("m_Name").As<std::string>());
  if (node.Has("m_Components")) {
    const auto components = node.Member("m_Components");
    if (!components.Json().is_array()) components.Fail("components are a JSON array");
    for (std::size_t i = 0; i < components.Json().size(); ++i) {
      // Made from `components`, which therefore has to outlive it.
      const AssetReader component = components.Element(i);
      if (!component.Json().is_object() || !component.Has("$type")) component.Fail("a component is an object naming its \"$type\"");
      const auto name = component.Member("$type").As<std::string>();
      const auto it = m_ComponentTypes.find(name);
      // One unknown class fails the whole template, not just this component; BuildEntity then
      // discards the entity.
      if (it == m_ComponentTypes.end()) component.Fail("names the component class '" + name + "', which is not registered");
      // The registered function makes the component on the entity, and its fields are read before
      // the next component is made.
      const auto made = it->second(entity);
      component.ReadRegisteredFields(HeldObjectOf(made));
    }
  }
}

std::shared_ptr<Object> AssetBundles::BuildData(AssetBundle& bundle, const BundleAssetRecord& record, const Bytes& payload) {
  auto document = ParseContentJson<AssetJson>(payload, "it");
  if (!document.is_object()) throw FormatError("it is not a JSON object");
  const auto key = RecordKey(bundle.m_Id, record.guid);
  // Marked before the references are followed, so one that leads back here is noticed by Resolve.
  m_Building.insert(key);
  // Clears the mark on an exception as well; a mark left behind would make later references to
  // this asset come out empty.
  struct Done {
    std::unordered_set<std::string>& set;
    const std::string& key;
    ~Done() { set.erase(key); }
  } done{m_Building, key};
  // Each {"$ref": id} becomes the key under which the resolved asset is registered, or null.
  JsonWalk::Run(document, [&](AssetJson& node, const JsonWalk& walk) {
    // A "$ref" whose value is no string is not treated as a reference, and the walk goes on into
    // it as ordinary data.
    if (!IsReferenceObject(node) || !node.begin()->is_string()) return false;
    const auto guid = node.begin()->get<std::string>();
    // The place is passed as a function, so the path, such as "Sword.m_List[2].m_Other", is put
    // together only if a warning needs it.
    const auto target = Resolve(bundle, guid, [&] { return record.name + walk.Place(); });
    node = target ? AssetJson(target->AssetPath()) : AssetJson(nullptr);
    return true;
  });
  // Comes after the walk, so the reader sees keys in place of reference objects. The assets those
  // keys name have been built and registered by then.
  const AssetReader reader(document, record.name, &m_Records);
  auto asset = m_Records.ReadInline(reader);
  m_Records.Register(key, asset);
  asset->SetName(record.name);
  return asset;
}

std::shared_ptr<DataAsset> AssetBundles::Resolve(AssetBundle& from, const std::string& guid, const std::function<std::string()>& where) {
  // The bundle that holds the reference is searched first, then the others in the order they were
  // opened, so its own copy of an identifier wins.
  std::vector<AssetBundle*> order{&from};
  for (const auto& open : m_Open)
    if (open.get() != &from) order.push_back(open.get());
  for (auto* bundle : order) {
    if (bundle->IsUnloaded()) continue;
    const auto* record = bundle->FindRecord(guid);
    // FindRecord also accepts names, but a reference must match by identifier; an asset merely
    // named like one is passed over.
    if (!record || record->guid != guid) continue;
    // If A refers to B and B back to A, building A builds B, which finds A marked and gets null; A
    // still receives B. An asset that refers to itself also gets null.
    if (m_Building.contains(RecordKey(bundle->m_Id, guid))) {
      Log::Warning("The reference " + QuoteForLog(where()) + " comes back to an asset being built; it is left empty.");
      return nullptr;
    }
    std::string error;
    // Build has already logged why it failed, so the local error text is dropped.
    auto target = std::dynamic_pointer_cast<DataAsset>(Build(*bundle, *record, error));
    if (!target)
      Log::Warning("The reference " + QuoteForLog(where()) + " names an asset that is no data asset or could not be built; it is left empty.");
    // The first open bundle with the identifier decides, even if the result is null; later ones
    // are not tried.
    return target;
  }
  // A missing target does not fail the asset that refers to it. As built assets are kept, opening
  // the other bundle afterwards does not fill the gap; it has to be open before the first build.
  Log::Warning("The reference " + QuoteForLog(where()) + " names " + QuoteForLog(guid) + ", which no open bundle holds; it is left empty.");
  return nullptr;
}

void AssetBundles::DestroyBuilt(const std::shared_ptr<Object>& object) {
  // Data assets were registered with m_Records and are destroyed there; other objects go through
  // the world, and null is ignored.
  if (auto data = std::dynamic_pointer_cast<DataAsset>(object)) {
    m_Records.Destroy(data);
  } else if (object) {
    m_World.DestroyNow(Ref<Object>(object));
  }
}

void AssetBundles::Forget(AssetBundle& bundle) {
  // Compares addresses, not names, and does nothing if the bundle is not in the list.
  m_Open.erase(std::remove_if(m_Open.begin(), m_Open.end(), [&](const auto& b) { return b.get() == &bundle; }), m_Open.end());
}

}  // namespace engine
