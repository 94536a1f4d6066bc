#pragma once
// A named, reference-counted handle on one on-demand asset, registered on the façade
// (AssetBundleSystem) under its asset name. Counting: the creator holds one reference, each batch
// that loads it one more, and its loading routine one while it runs; at 0 the handle is destroyed
// (its loaded asset holder disposed, its finished listeners dropped) and unregistered at the
// façade's next frame step. A destroyed handle is never handed out again: asking for its name
// before that step makes a new handle. When the façade goes, every load still running ends in
// error (finished raised, the routine's reference given back), as a failed load does: a handle that
// was ready keeps its asset until it is released. A load that completes after that gives its asset
// back at once. A finished listener that throws is logged and the others still run.
//
// Main thread only.

#include <memory>
#include <string>

#include "content/ondemand/OnDemandAssetHolder.h"
#include "engine/Event.h"
#include "engine/Routine.h"

namespace vemlo {

class IAssetHolder {
 public:
  virtual ~IAssetHolder() = default;
  // The loaded asset as an engine object (typed: GetAsset<T>), or none.
  [[nodiscard]] virtual std::shared_ptr<engine::Object> GetAssetObject() const = 0;
  [[nodiscard]] virtual const std::string& GetAssetName() const = 0;
  [[nodiscard]] virtual bool IsReady() const = 0;
  virtual IAssetHolder& OnStarted(engine::Delegate<void(IAssetHolder&)> listener) = 0;
  virtual IAssetHolder& OnFinished(engine::Delegate<void(IAssetHolder&)> listener) = 0;
  [[nodiscard]] virtual bool IsSuccessful() const = 0;
  [[nodiscard]] virtual bool IsError() const = 0;
  virtual IAssetHolder& AddRef() = 0;
  // The holder, or none when this release destroyed it.
  virtual IAssetHolder* Release() = 0;
  [[nodiscard]] virtual int GetReferenceCount() const = 0;

  template <class T>
  [[nodiscard]] std::shared_ptr<T> GetAsset() const {
    return std::dynamic_pointer_cast<T>(GetAssetObject());
  }
};

class AssetHolder final : public IAssetHolder, public std::enable_shared_from_this<AssetHolder> {
 public:
  explicit AssetHolder(std::string assetName) : m_AssetName(std::move(assetName)) {}
  ~AssetHolder() override;
  AssetHolder(const AssetHolder&) = delete;
  AssetHolder& operator=(const AssetHolder&) = delete;

  // The live registered handle of that name, without adding a reference; else a new handle with
  // count 1, registered under the name. Needs a façade in the scene (InvalidOperationError).
  static std::shared_ptr<AssetHolder> Create(const std::string& assetName);

  [[nodiscard]] std::shared_ptr<engine::Object> GetAssetObject() const override;
  [[nodiscard]] const std::string& GetAssetName() const override { return m_AssetName; }
  [[nodiscard]] bool IsReady() const override { return m_IsReady; }
  AssetHolder& OnStarted(engine::Delegate<void(IAssetHolder&)> listener) override;
  AssetHolder& OnFinished(engine::Delegate<void(IAssetHolder&)> listener) override;
  [[nodiscard]] bool IsSuccessful() const override { return m_IsReady; }
  [[nodiscard]] bool IsError() const override { return m_IsError; }
  AssetHolder& AddRef() override;
  AssetHolder* Release() override;
  [[nodiscard]] int GetReferenceCount() const override { return m_ReferenceCount; }
  [[nodiscard]] bool IsDestroyed() const noexcept { return m_Destroyed; }
  [[nodiscard]] const std::shared_ptr<OnDemandAssetHolder>& LoadedHolder() const noexcept { return m_AssetHolder; }

  // One run of the loading routine (each batch that loads the handle starts one).
  struct LoadRun {
    bool ended = false;
  };
  // The loading routine: one step per frame on the façade component (see the .cpp).
  engine::Routine LoadingAsset(std::shared_ptr<LoadRun> run);
  // Ends a run that the routine can no longer end (its façade is gone): in error, with the
  // finished event and the run's reference given back; an asset the handle holds stays. Nothing
  // when the run already ended.
  void EndLoadInError(LoadRun& run);

 private:
  void Destroy();
  void EndLoad(LoadRun& run, bool ready, bool error);

  std::string m_AssetName;
  int m_ReferenceCount = 1;
  bool m_IsReady = false;
  bool m_IsError = false;
  bool m_Destroyed = false;
  std::shared_ptr<OnDemandAssetHolder> m_AssetHolder;
  engine::Event<IAssetHolder&> m_OnStarted;
  engine::Event<IAssetHolder&> m_OnFinished;
};

}  // namespace vemlo
