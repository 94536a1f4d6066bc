#pragma once
// One touch the tracker follows: its latest snapshot, the region it was sorted into when it first
// appeared (for its whole life), and whether the current update has seen it.

#include <cstdint>

#include "presentation/input/InputTouch.h"

namespace vemlo {

enum class E_TOUCH_REGION : std::int32_t { GAME = 0, UI = 1, MAX = 2 };

class InputTouchInfo {
 public:
  // Sorts the touch by a UI raycast through the current world's UI event system at its position:
  // UI when it hits a UI element, else GAME (also when the world has no UI at all).
  explicit InputTouchInfo(const InputTouch& touch);

  void UpdateTouch(const InputTouch& touch);

  InputTouch m_Touch;
  E_TOUCH_REGION m_Region = E_TOUCH_REGION::GAME;
  bool m_IsUpdated = true;
};

}  // namespace vemlo
