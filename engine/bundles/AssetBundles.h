#pragma once
// The engine's asset-bundle service (one per world): opens bundles from memory or from a seekable
// stream, keeps them open by name until they are unloaded, and builds their assets on request.
//
// Requests made in a frame end in the scene-loads phase of the next one, on the main thread, after
// the after-load hooks of the records a built data asset holds have run (RecordHooks). A
// bundle whose name is already open is refused (the request ends with no bundle and an error is
// logged). Only registered data-asset classes are built. References in data assets, written as
// {"$ref": "<identifier>"}, are resolved when the asset is built, against this bundle first and
// then the bundles open at that moment, in the order they were opened; a reference that nothing
// resolves (or that comes back to an asset being built) is left empty, with a warning.
//
// An entity template is built as a template tree of the world (World::CreateTemplate), which the
// host clones into the scene; unloading destroys it. Its JSON, for the root and each child:
//   {"m_Name": "Shop", "m_Active": true,
//    "m_Components": [{"$type": "<registered component>", "<field>": value, ...}],
//    "m_Children": [ <entity>, ... ]}
// Components are made from the classes registered with RegisterComponentType and read through the
// fields their classes registered with the run-time type facility; the tree's after-load hooks run
// when it is built. An unknown component class, or a member of the wrong kind, fails the build.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/Component.h"
#include "engine/Entity.h"
#include "engine/assets/DataAssets.h"
#include "engine/bundles/AssetBundle.h"
#include "engine/bundles/BundleBuffer.h"

namespace engine {

class World;

class AssetBundles {
 public:
  explicit AssetBundles(World& world);
  ~AssetBundles();
  AssetBundles(const AssetBundles&) = delete;
  AssetBundles& operator=(const AssetBundles&) = delete;

  // The bundle's hash is checked: a body whose MD5 is not the stored hash fails the open.
  std::shared_ptr<BundleOpenRequest> OpenFromMemoryAsync(BundleBuffer buffer);
  std::shared_ptr<BundleOpenRequest> OpenFromMemoryAsync(Bytes bytes);
  // The same when the caller hashed the body while it produced the bytes (BundleBodyHasher): that
  // hash is compared instead of a second pass over the bytes.
  std::shared_ptr<BundleOpenRequest> OpenFromMemoryAsync(BundleBuffer buffer, const BundleHash& bodyHash);
  std::shared_ptr<BundleOpenRequest> OpenFromMemoryAsync(Bytes bytes, const BundleHash& bodyHash);
  // The stream is read on demand while the bundle is open, and disposed when it is unloaded.
  std::shared_ptr<BundleOpenRequest> OpenFromStreamAsync(std::shared_ptr<Stream> stream);

  // The open bundle of that name, or null.
  [[nodiscard]] std::shared_ptr<AssetBundle> Find(std::string_view name) const;
  [[nodiscard]] std::vector<std::shared_ptr<AssetBundle>> OpenBundles() const { return m_Open; }
  // Unloads every open bundle.
  void UnloadAll();

  template <class T>
  void RegisterDataAssetType(const std::string& name) {
    m_Records.RegisterType<T>(name);
  }

  // Lets entity templates name component class T in "$type".
  template <class T>
  void RegisterComponentType(const std::string& name) {
    static_assert(std::is_base_of_v<Component, T>, "a template component is a Component");
    m_ComponentTypes[name] = +[](Entity& entity) -> std::shared_ptr<Component> { return entity.Add<T>().Lock(); };
  }

  // The name of the bundle whose asset is being built now (its hooks are running), or empty: lets a
  // record's after-load hook tell which bundle holds it.
  [[nodiscard]] static const std::string& NameOfBundleBeingBuilt() noexcept;

  // Tooling: the data asset or entity template a payload describes, read as a bundle builds it but
  // outside any bundle: references are left empty and no hooks run. FormatError on bad input. The
  // template is the caller's to destroy.
  std::shared_ptr<DataAsset> ReadDataAsset(const std::string& name, std::string_view json);
  Ref<Entity> ReadEntityTemplate(const std::string& name, std::string_view json);

  // Where authored assets are read from when content is simulated instead of bundled; empty by
  // default.
  void SetAuthoringRoot(std::string root) { m_AuthoringRoot = std::move(root); }
  [[nodiscard]] const std::string& AuthoringRoot() const noexcept { return m_AuthoringRoot; }

  // Ends the requests made before this frame (the service's pass; tests may call it).
  void FinishRequests();
  [[nodiscard]] std::size_t PendingRequests() const noexcept { return m_PendingOpens.size() + m_PendingLoads.size(); }

 private:
  friend class AssetBundle;

  void FinishOpen(BundleOpenRequest& request);
  void FinishLoad(BundleAssetRequest& request);
  // The asset of `record` in `bundle`, built on first use; null (with the reason) when it cannot be.
  std::shared_ptr<Object> Build(AssetBundle& bundle, const BundleAssetRecord& record, std::string& error);
  std::shared_ptr<Object> BuildData(AssetBundle& bundle, const BundleAssetRecord& record, const Bytes& payload);
  std::shared_ptr<Object> BuildEntity(const BundleAssetRecord& record, const Bytes& payload);
  void ReadEntityTree(const AssetReader& root, Entity& root_entity);
  // An entity's own members: name and components.
  void ReadEntity(const AssetReader& node, Entity& entity);
  // The asset a reference names, or null; `where` names the reference in a warning.
  std::shared_ptr<DataAsset> Resolve(AssetBundle& from, const std::string& guid, const std::function<std::string()>& where);
  void Forget(AssetBundle& bundle);
  void DestroyBuilt(const std::shared_ptr<Object>& object);

  World& m_World;
  std::uint64_t m_Pass = 0;
  std::uint64_t m_NextId = 1;
  DataAssets m_Records;  // the registered classes, and every built data asset by "b/<id>/<guid>"
  std::string m_AuthoringRoot;
  std::vector<std::shared_ptr<AssetBundle>> m_Open;
  struct PendingOpen {
    std::shared_ptr<BundleOpenRequest> request;
    std::uint64_t frame;
  };
  struct PendingLoad {
    std::shared_ptr<BundleAssetRequest> request;
    std::uint64_t frame;
  };
  std::vector<PendingOpen> m_PendingOpens;
  std::vector<PendingLoad> m_PendingLoads;
  std::unordered_map<std::string, std::shared_ptr<Component> (*)(Entity&)> m_ComponentTypes;
  std::unordered_set<std::string> m_Building;  // "b/<id>/<guid>" of the assets being built
};

}  // namespace engine
