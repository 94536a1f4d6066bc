#pragma once
// The touch tracker: follows the platform's touches from frame to frame by finger id and sorts each
// into a region for its whole life: UI when it began over a UI element, GAME otherwise. Callers read
// the tracked touches of each region by index; an info stays the same object, updated in place,
// for as long as its finger is tracked.
//
// A touch is tracked as long as the platform reports its finger id in consecutive updates (the
// update in which it is reported lifted included). A finger id that comes back in the very next
// update, for a new touch, continues the old info: same region, delta from the old position.
//
// It updates itself in its per-frame callback, or, with the call-update setting on, only when its
// owner calls CallUpdate.

#include <memory>
#include <vector>

#include "foundation/singletons/Singleton.h"
#include "presentation/input/InputTouchInfo.h"

namespace vemlo {

class InputSystem : public Singleton<InputSystem> {
 public:
  // Authored settings the tracker does not read itself.
  float m_DoubleClickTime = 0.2f;
  float m_DoubleClickDistance = 0.02f;

  [[nodiscard]] bool IsCallUpdate() const noexcept { return m_IsCallUpdate; }
  void SetCallUpdate(bool callUpdate) noexcept { m_IsCallUpdate = callUpdate; }

  // Updates the tracker when the call-update setting is on; otherwise does nothing.
  void CallUpdate();

  [[nodiscard]] int GetTouchGameCount() const noexcept { return Count(E_TOUCH_REGION::GAME); }
  // Null for an index outside the list.
  [[nodiscard]] std::shared_ptr<InputTouchInfo> GetTouchGame(int index) const { return At(E_TOUCH_REGION::GAME, index); }
  [[nodiscard]] int GetTouchUiCount() const noexcept { return Count(E_TOUCH_REGION::UI); }
  [[nodiscard]] std::shared_ptr<InputTouchInfo> GetTouchUi(int index) const { return At(E_TOUCH_REGION::UI, index); }

 protected:
  void OnCreated() override;
  void OnFrame() override;

 private:
  using InfoList = std::vector<std::shared_ptr<InputTouchInfo>>;

  void UpdateInternal();
  [[nodiscard]] int Count(E_TOUCH_REGION region) const noexcept;
  [[nodiscard]] std::shared_ptr<InputTouchInfo> At(E_TOUCH_REGION region, int index) const;
  [[nodiscard]] InputTouchInfo* FindMerged(int fingerId) const noexcept;

  bool m_IsCallUpdate = false;
  std::vector<InfoList> m_TouchInfoList;    // one list per region, GAME first
  InfoList m_MergedInfoList;                // this update's working list: GAME infos, then UI infos
  std::vector<InputTouch> m_TemporaryInputTouchList;  // this update's snapshots, in platform order
};

}  // namespace vemlo
