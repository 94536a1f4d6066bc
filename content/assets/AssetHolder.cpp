#include "content/assets/AssetHolder.h"

#include "content/assets/AssetBundleSystem.h"
#include "foundation/dispatch/CallbackList.h"

namespace vemlo {

AssetHolder::~AssetHolder() {
  if (m_AssetHolder) m_AssetHolder->Dispose();
}

std::shared_ptr<AssetHolder> AssetHolder::Create(const std::string& assetName) {
  auto& system = AssetBundleSystem::Require("AssetHolder::Create");
  auto& slot = system.AssetHolders[assetName];
  // A destroyed handle waiting for the next frame step counts as absent: handing it out would
  // bring back a handle whose asset holder is already disposed.
  if (slot && !slot->IsDestroyed()) return slot;
  slot = std::make_shared<AssetHolder>(assetName);
  return slot;
}

std::shared_ptr<engine::Object> AssetHolder::GetAssetObject() const {
  return m_AssetHolder ? m_AssetHolder->GetAsset() : nullptr;
}

AssetHolder& AssetHolder::OnStarted(engine::Delegate<void(IAssetHolder&)> listener) {
  m_OnStarted.Add(std::move(listener));
  return *this;
}

AssetHolder& AssetHolder::OnFinished(engine::Delegate<void(IAssetHolder&)> listener) {
  m_OnFinished.Add(std::move(listener));
  return *this;
}

AssetHolder& AssetHolder::AddRef() {
  ++m_ReferenceCount;
  return *this;
}

AssetHolder* AssetHolder::Release() {
  if (m_ReferenceCount-- == 1) {
    Destroy();
    return nullptr;
  }
  return this;
}

void AssetHolder::Destroy() {
  if (m_Destroyed) return;
  m_Destroyed = true;
  if (const auto system = AssetBundleSystem::GetInstance()) system->AssetHoldersDelete.push_back(shared_from_this());
  if (m_AssetHolder) m_AssetHolder->Dispose();
  m_OnFinished.Clear();
}

engine::Routine AssetHolder::LoadingAsset(std::shared_ptr<LoadRun> run) {
  // The routine's own reference keeps the handle (and so this frame) alive while it runs.
  const auto self = shared_from_this();
  AddRef();
  m_OnStarted.Raise(*this);
  const auto task = OndemandResourceManager::GetInstance()->LoadAsset(m_AssetName);
  task->then([weak = std::weak_ptr<AssetHolder>(self), run](std::shared_ptr<OnDemandAssetHolder> loaded) {
    const auto holder = weak.lock();
    if (!holder || holder->m_Destroyed || run->ended) {
      if (loaded) loaded->Dispose();
      return;
    }
    // Loaded again by another batch: the earlier asset holder gives its bundle back.
    if (holder->m_AssetHolder && holder->m_AssetHolder != loaded) holder->m_AssetHolder->Dispose();
    holder->m_AssetHolder = std::move(loaded);
  });
  while (!task->IsDone()) co_yield nullptr;
  EndLoad(*run, task->IsSucess(), task->IsFailed());
}

void AssetHolder::EndLoad(LoadRun& run, bool ready, bool error) {
  if (run.ended) return;
  run.ended = true;
  const auto self = shared_from_this();  // a listener may drop the last other reference
  m_IsReady = ready;
  m_IsError = error;
  // A listener that throws is logged: the run's reference is given back all the same.
  m_OnFinished.RaiseGuarded([](const std::exception_ptr& e) { internal::ReportHandlerError("an asset handle's finished listener", e); },
                            *this);
  Release();
}

void AssetHolder::EndLoadInError(LoadRun& run) {
  // As any failed load: an asset the handle holds from an earlier batch stays until it is released.
  EndLoad(run, false, true);
}

}  // namespace vemlo
