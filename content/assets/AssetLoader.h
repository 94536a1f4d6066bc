#pragma once
// A batch of asset loads that the façade steps once per frame: STANDBY until its first step, then
// LOADING (raising its update event each step) until every handle is ready or in error, then DONE:
// it releases its handles, raises its finished event and is dropped from the façade in that step.
// A batch whose façade goes before it is done ends DONE in error at once.
//
// Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "content/assets/AssetHolder.h"
#include "engine/Event.h"

namespace vemlo {

class IAssetLoader {
 public:
  virtual ~IAssetLoader() = default;
  virtual std::shared_ptr<IAssetHolder> LoadAsset(const std::string& assetName) = 0;
  virtual IAssetLoader& OnFinished(engine::Delegate<void(IAssetLoader&)> listener) = 0;
  virtual IAssetLoader& OnUpdate(engine::Delegate<void(IAssetLoader&)> listener) = 0;
  [[nodiscard]] virtual bool IsSuccessful() const = 0;
  [[nodiscard]] virtual bool IsError() const = 0;
  [[nodiscard]] virtual bool IsDone() const = 0;
  [[nodiscard]] virtual float GetProgress() const = 0;
  [[nodiscard]] virtual int GetTotal() const = 0;
  [[nodiscard]] virtual int GetFinished() const = 0;
};

class AssetLoader final : public IAssetLoader, public std::enable_shared_from_this<AssetLoader> {
 public:
  enum class E_STATE { STANDBY = 0, DOWNLOADING = 1, LOADING = 2, DONE = 3 };

  // Adds a reference for the batch and starts the handle's loading routine on the façade; a
  // handle taken from the registry is loaded again.
  std::shared_ptr<IAssetHolder> LoadAsset(const std::string& assetName) override;
  AssetLoader& OnFinished(engine::Delegate<void(IAssetLoader&)> listener) override;
  AssetLoader& OnUpdate(engine::Delegate<void(IAssetLoader&)> listener) override;
  [[nodiscard]] bool IsSuccessful() const override { return !m_IsError; }
  [[nodiscard]] bool IsError() const override { return m_IsError; }
  [[nodiscard]] bool IsDone() const override { return m_State == E_STATE::DONE; }
  // In LOADING the share of handles ended (0 while the batch has none); 1 once DONE; else 0.
  [[nodiscard]] float GetProgress() const override;
  [[nodiscard]] int GetTotal() const override { return static_cast<int>(m_AssetHolders.size()); }
  [[nodiscard]] int GetFinished() const override { return m_FinishedCount; }
  [[nodiscard]] E_STATE State() const noexcept { return m_State; }

  // One step of the batch (the façade's frame step calls it).
  void UpdateLoading();
  // Ends the batch in error when it is not done: nothing steps it once its façade is gone.
  void EndWithoutFacade();

 private:
  // DONE: the handles released, the finished event raised.
  void Finish(bool error);

  E_STATE m_State = E_STATE::STANDBY;
  std::vector<std::shared_ptr<AssetHolder>> m_AssetHolders;
  engine::Event<IAssetLoader&> m_OnUpdate;
  engine::Event<IAssetLoader&> m_OnFinished;
  bool m_IsError = false;
  int m_ErrorCount = 0;
  int m_FinishedCount = 0;
};

}  // namespace vemlo
