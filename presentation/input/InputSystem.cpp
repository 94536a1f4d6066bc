#include "presentation/input/InputSystem.h"

#include <cstddef>

#include "engine/input/Input.h"

namespace vemlo {

void InputSystem::OnCreated() {
  Singleton<InputSystem>::OnCreated();
  m_TouchInfoList.assign(static_cast<std::size_t>(E_TOUCH_REGION::MAX), InfoList{});
}

void InputSystem::OnFrame() {
  if (!m_IsCallUpdate) UpdateInternal();
}

void InputSystem::CallUpdate() {
  if (m_IsCallUpdate) UpdateInternal();
}

int InputSystem::Count(E_TOUCH_REGION region) const noexcept {
  const auto r = static_cast<std::size_t>(region);
  return r < m_TouchInfoList.size() ? static_cast<int>(m_TouchInfoList[r].size()) : 0;
}

std::shared_ptr<InputTouchInfo> InputSystem::At(E_TOUCH_REGION region, int index) const {
  if (index < 0 || index >= Count(region)) return nullptr;
  return m_TouchInfoList[static_cast<std::size_t>(region)][static_cast<std::size_t>(index)];
}

InputTouchInfo* InputSystem::FindMerged(int fingerId) const noexcept {
  for (const auto& info : m_MergedInfoList)
    if (info->m_Touch.m_FingerId == fingerId) return info.get();
  return nullptr;
}

void InputSystem::UpdateInternal() {
  // 1. Nothing is seen yet in this update.
  for (auto& list : m_TouchInfoList)
    for (auto& info : list) info->m_IsUpdated = false;
  // 2. The working list: GAME infos, then UI infos.
  m_MergedInfoList.clear();
  for (const auto& list : m_TouchInfoList) m_MergedInfoList.insert(m_MergedInfoList.end(), list.begin(), list.end());
  // 3. This update's snapshots, deltas measured from what was stored for the same finger.
  m_TemporaryInputTouchList.clear();
  for (const engine::Touch& touch : GetWorld().Service<engine::Input>().Touches()) {
    if (const InputTouchInfo* info = FindMerged(touch.finger_id))
      m_TemporaryInputTouchList.emplace_back(touch, *info);
    else
      m_TemporaryInputTouchList.emplace_back(touch);
  }
  // 4. Known fingers are updated; new ones are sorted (a UI raycast) and tracked.
  for (const InputTouch& touch : m_TemporaryInputTouchList) {
    if (InputTouchInfo* info = FindMerged(touch.m_FingerId)) {
      info->UpdateTouch(touch);
      continue;
    }
    auto info = std::make_shared<InputTouchInfo>(touch);
    m_TouchInfoList[static_cast<std::size_t>(info->m_Region)].push_back(info);
    m_MergedInfoList.push_back(std::move(info));
  }
  // 5. What this update did not see is dropped.
  for (auto& list : m_TouchInfoList)
    for (std::size_t i = list.size(); i-- > 0;)
      if (!list[i]->m_IsUpdated) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace vemlo
