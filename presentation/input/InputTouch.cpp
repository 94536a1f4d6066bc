/*
 * Builds touch snapshots and the tracked infos that hold them. InputSystem makes a snapshot for
 * each platform touch, then either passes it to UpdateTouch or wraps it in a new info, whose
 * constructor raycasts once for the region.
 */
#include "presentation/input/InputTouch.h"

#include "engine/World.h"
#include "engine/ui/UiEventDispatcher.h"
#include "presentation/input/InputTouchInfo.h"

namespace vemlo {

InputTouch::InputTouch(const engine::Touch& touch)
    : m_DeltaPosition(touch.delta_position),
      m_DeltaPositionInTime(touch.delta_position),
      m_DeltaTime(touch.delta_time),
      m_FingerId(touch.finger_id),
      m_State(touch.state),
      m_Position(touch.position),
      m_RawPosition(touch.raw_position),
      m_TapCount(touch.tap_count) {}

InputTouch::InputTouch(const engine::Touch& touch, const InputTouchInfo& info) : InputTouch(touch) {
  // The snapshot must be built before UpdateTouch overwrites the stored one, or the delta would be
  // zero: stored (100, 50) and now (112, 50) gives (12, 0).
  m_DeltaPosition = touch.position - info.m_Touch.m_Position;
}

namespace {

E_TOUCH_REGION RegionAt(const engine::Vector2& position) {
  const engine::World* world = engine::World::CurrentOrNull();
  // No UI event system means nothing of the UI can be under the finger.
  const auto* ui = world ? world->FindService<engine::UiEventDispatcher>() : nullptr;
  if (!ui) return E_TOUCH_REGION::GAME;
  return ui->Raycast(position) ? E_TOUCH_REGION::UI : E_TOUCH_REGION::GAME;
}

}  // namespace

InputTouchInfo::InputTouchInfo(const InputTouch& touch) : m_Touch(touch), m_Region(RegionAt(touch.m_Position)) {}

void InputTouchInfo::UpdateTouch(const InputTouch& touch) {
  m_Touch = touch;
  // Keeps the info out of this update's drop pass.
  m_IsUpdated = true;
}

}  // namespace vemlo
