#pragma once
// A snapshot of one tracked touch: the platform's values plus the movement since the position the
// tracker stored for the same finger in its previous update.

#include <cstdint>

#include "engine/input/Input.h"
#include "engine/math/Vector2.h"

namespace vemlo {

class InputTouchInfo;

struct InputTouch {
  // A finger seen for the first time: the delta is the platform's.
  explicit InputTouch(const engine::Touch& touch);
  // A finger tracked before: the delta is measured from the position stored in `info`.
  InputTouch(const engine::Touch& touch, const InputTouchInfo& info);

  engine::Vector2 m_DeltaPosition;
  engine::Vector2 m_DeltaPositionInTime;  // the platform's delta
  float m_DeltaTime = 0.0f;
  std::int32_t m_FingerId = 0;
  engine::TouchState m_State = engine::TouchState::Pressed;
  engine::Vector2 m_Position;
  engine::Vector2 m_RawPosition;
  std::int32_t m_TapCount = 0;
};

}  // namespace vemlo
