/*
 * Runs a batch of handle loads as a small state machine advanced by UpdateLoading. LoadAsset takes
 * a reference on each handle and starts its load; later steps count the handles that ended, and
 * Finish gives the references back and raises the finished event. EndWithoutFacade reaches the
 * same Finish without waiting for the handles.
 */
#include "content/assets/AssetLoader.h"

#include <algorithm>

#include "content/assets/AssetBundleSystem.h"
#include "foundation/dispatch/CallbackList.h"

namespace vemlo {

std::shared_ptr<IAssetHolder> AssetLoader::LoadAsset(const std::string& assetName) {
  auto& system = AssetBundleSystem::Require("AssetLoader::LoadAsset");
  auto holder = AssetHolder::Create(assetName);
  // A new handle goes from 1 to 2 here. Loading the same name twice adds two entries and two
  // references, which Finish releases one by one.
  holder->AddRef();
  m_AssetHolders.push_back(holder);
  system.StartLoading(holder);
  return holder;
}

AssetLoader& AssetLoader::OnFinished(engine::Delegate<void(IAssetLoader&)> listener) {
  m_OnFinished.Add(std::move(listener));
  return *this;
}

AssetLoader& AssetLoader::OnUpdate(engine::Delegate<void(IAssetLoader&)> listener) {
  m_OnUpdate.Add(std::move(listener));
  return *this;
}

float AssetLoader::GetProgress() const {
  switch (m_State) {
    // The count dates from the last step: 1 ended of 4 gives 0.25, and a fifth handle added before
    // the next step lowers it to 0.2.
    case E_STATE::LOADING:
      // A batch without handles has nothing to share out: 0, not a division by zero.
      return m_AssetHolders.empty() ? 0.0f : static_cast<float>(m_FinishedCount) / static_cast<float>(m_AssetHolders.size());
    case E_STATE::DONE: return 1.0f;
    default: return 0.0f;
  }
}

void AssetLoader::EndWithoutFacade() {
  if (m_State == E_STATE::DONE) return;
  const auto self = shared_from_this();  // a listener may drop the last other reference
  // Set before Finish empties the handle list, so GetFinished still reports how many handles the
  // batch held.
  m_FinishedCount = static_cast<int>(m_AssetHolders.size());
  Finish(true);
}

void AssetLoader::Finish(bool error) {
  // DONE is set before the event, so listeners already see IsDone and a progress of 1.
  m_State = E_STATE::DONE;
  m_IsError = error;
  const auto holders = std::move(m_AssetHolders);
  m_AssetHolders.clear();
  for (const auto& holder : holders) holder->Release();
  if (m_IsError) ++m_ErrorCount;
  m_OnFinished.RaiseGuarded([](const std::exception_ptr& e) { internal::ReportHandlerError("an asset batch's finished listener", e); },
                            *this);
}

void AssetLoader::UpdateLoading() {
  switch (m_State) {
    case E_STATE::STANDBY:
      m_State = E_STATE::LOADING;
      m_FinishedCount = 0;
      return;
    case E_STATE::LOADING: {
      const auto ended = [](const std::shared_ptr<AssetHolder>& h) { return h->IsReady() || h->IsError(); };
      m_FinishedCount = static_cast<int>(std::count_if(m_AssetHolders.begin(), m_AssetHolders.end(), ended));
      const auto self = shared_from_this();  // a listener may drop the last other reference
      m_OnUpdate.Raise(*this);
      // The size is read again after the update event: if 3 of 3 had ended and a listener adds a
      // fourth, the batch keeps loading. An empty batch matches at 0 and finishes on its second
      // step.
      if (m_FinishedCount != static_cast<int>(m_AssetHolders.size())) return;
      Finish(std::any_of(m_AssetHolders.begin(), m_AssetHolders.end(), [](const auto& h) { return h->IsError(); }));
      return;
    }
    default: return;
  }
}

}  // namespace vemlo
