#pragma once
// An open asset bundle and its asynchronous requests. Who keeps what alive: the AssetBundles
// service keeps every open bundle until it is unloaded; a bundle keeps its source (the bytes, or
// the stream it reads on demand) and every asset it built until then. Unload destroys every built
// asset, so handles to them test false, closes the source and forgets the bundle's name.
//
// Requests end on a later frame, in the service's pass on the main thread: poll IsDone.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/Object.h"
#include "engine/bundles/BundleFormat.h"
#include "engine/io/Stream.h"

namespace engine {

class AssetBundles;
class AssetBundle;

// What every bundle request shares: done flag and progress (0 until done, then 1).
class BundleRequest {
 public:
  virtual ~BundleRequest() = default;
  [[nodiscard]] bool IsDone() const noexcept { return m_Done; }
  [[nodiscard]] float Progress() const noexcept { return m_Done ? 1.0f : 0.0f; }
  // Why the request gave nothing; empty on success.
  [[nodiscard]] const std::string& Error() const noexcept { return m_Error; }

 protected:
  friend class AssetBundles;
  bool m_Done = false;
  std::string m_Error;
};

class BundleOpenRequest final : public BundleRequest {
 public:
  // The open bundle; null when the open failed.
  [[nodiscard]] std::shared_ptr<AssetBundle> Bundle() const noexcept { return m_Bundle; }

 private:
  friend class AssetBundles;
  std::shared_ptr<Stream> m_Source;
  bool m_CheckHash = false;                // opened from memory: the whole body is at hand
  std::optional<BundleHash> m_BodyHash;    // the body's MD5, when the caller computed it
  std::shared_ptr<AssetBundle> m_Bundle;
};

class BundleAssetRequest final : public BundleRequest {
 public:
  // The built asset; null when the bundle has none of that name or identifier, it is not of the
  // type asked for, or it could not be built.
  [[nodiscard]] std::shared_ptr<Object> Asset() const noexcept { return m_Asset; }
  template <class T>
  [[nodiscard]] std::shared_ptr<T> AssetAs() const {
    return std::dynamic_pointer_cast<T>(m_Asset);
  }

 private:
  friend class AssetBundles;
  friend class AssetBundle;
  std::weak_ptr<AssetBundle> m_Bundle;
  std::string m_Key;
  bool (*m_IsWanted)(const Object&) = nullptr;
  std::shared_ptr<Object> m_Asset;
};

class AssetBundle final : public Object {
 public:
  AssetBundle(AssetBundles& owner, BundleHeader header, std::shared_ptr<Stream> source, std::uint64_t id);

  [[nodiscard]] const std::string& Name() const noexcept { return m_Header.name; }
  [[nodiscard]] const BundleHash& Hash() const noexcept { return m_Header.hash; }
  [[nodiscard]] const std::vector<std::string>& Dependencies() const noexcept { return m_Header.dependencies; }
  [[nodiscard]] const std::vector<BundleAssetRecord>& Assets() const noexcept { return m_Header.assets; }
  [[nodiscard]] bool IsUnloaded() const noexcept { return m_Unloaded; }
  // The record of an asset by its name or identifier; null when there is none.
  [[nodiscard]] const BundleAssetRecord* FindRecord(std::string_view nameOrGuid) const;
  [[nodiscard]] bool Contains(std::string_view nameOrGuid) const { return FindRecord(nameOrGuid) != nullptr; }

  // Loads an asset by name or identifier, of any kind or (typed) only when it is a T.
  std::shared_ptr<BundleAssetRequest> RequestAsset(std::string_view nameOrGuid);
  template <class T>
  std::shared_ptr<BundleAssetRequest> RequestAsset(std::string_view nameOrGuid) {
    auto request = RequestAsset(nameOrGuid);
    request->m_IsWanted = +[](const Object& o) { return dynamic_cast<const T*>(&o) != nullptr; };
    return request;
  }

  // Destroys every asset built from it, closes its source and leaves the open bundles. Twice is
  // harmless.
  void Unload();

 private:
  friend class AssetBundles;

  AssetBundles& m_Owner;
  BundleHeader m_Header;
  std::shared_ptr<Stream> m_Source;
  std::uint64_t m_Id;
  std::unordered_map<std::string, std::shared_ptr<Object>> m_Built;  // by identifier
  bool m_Unloaded = false;
};

}  // namespace engine
