#include "game/joystick/MovableJoystick.h"

#include <algorithm>
#include <exception>

#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/Transform.h"
#include "game/CloneFields.h"

namespace game {

using engine::PointerEventKind;
using engine::Vector2;
using engine::Vector3;

std::shared_ptr<engine::NamedAxis> MovableJoystick::MakeAxis(const std::string& name) const {
  auto axis = std::make_shared<engine::NamedAxis>(name);
  try {
    GetWorld().Service<engine::VirtualAxes>().Register(axis);
  } catch (const engine::Error& error) {
    engine::Log::Error(std::string("MovableJoystick on ") + GetEntity().Path() + ": " + error.what());
  }
  return axis;
}

void MovableJoystick::OnEnabled() {
  m_HeldPointer.reset();
  m_Armed = false;
  m_RadiusWarned = false;
  horizontalVirtualAxis = nullptr;
  verticalVirtualAxis = nullptr;
  // Without its pad or knob the joystick could only fail at every press: it stays off instead, with
  // no axes that would read 0 forever, until it is enabled again with both set.
  if (const std::string missing = MissingFields(); !missing.empty()) {
    engine::Log::Error("MovableJoystick on " + GetEntity().Path() + ": " + missing +
                       " not set; no axes registered and no finger taken until it is enabled again with both set.");
    return;
  }
  horizontalVirtualAxis = MakeAxis(horizontalAxisName);
  verticalVirtualAxis = MakeAxis(verticalAxisName);
  m_Armed = true;
  const float side = std::max(0.0f, 2.0f * radius);
  content->SetSize({side, side});
  stick->GetEntity().SetParent(content->EntityRef(), false);
  MoveTo(Vector2::Zero());
}

void MovableJoystick::OnDisabled() {
  m_HeldPointer.reset();
  m_Armed = false;
  // By identity: an axis that lost its name to another control removes nothing of that control's.
  auto& axes = GetWorld().Service<engine::VirtualAxes>();
  if (horizontalVirtualAxis) axes.Remove(horizontalVirtualAxis);
  if (verticalVirtualAxis) axes.Remove(verticalVirtualAxis);
}

void MovableJoystick::MoveTo(const Vector2& pos) {
  content->GetTransform().SetPosition({pos.x, pos.y, 0.0f});
  stick->GetTransform().SetLocalPosition(Vector3::Zero());
}

void MovableJoystick::UpdateVirtualAxes(const Vector2& value) {
  // The axes first: what readers steer by is right even when placing the knob fails.
  if (!(radius > 0.0f)) {
    // Dividing by the radius would publish NaN: the knob stays on the pad's centre instead.
    Publish(0.0f, 0.0f);
    if (!m_RadiusWarned)
      engine::Log::Warning("MovableJoystick on " + GetEntity().Path() +
                           ": the radius must be above 0; both axes stay at 0.");
    m_RadiusWarned = true;
    stick->GetTransform().SetLocalPosition(Vector3::Zero());
    return;
  }
  const Vector2 v = Vector2::ClampLength(value, radius);
  Publish(v.x / radius, v.y / radius);
  stick->GetTransform().SetLocalPosition({v.x, v.y, 0.0f});
}

void MovableJoystick::Publish(float horizontal, float vertical) const {
  if (horizontalVirtualAxis) horizontalVirtualAxis->SetValue(horizontal);
  if (verticalVirtualAxis) verticalVirtualAxis->SetValue(vertical);
}

std::string MovableJoystick::MissingFields() const {
  std::string missing;
  if (!content) missing = "content (the pad)";
  if (!stick) missing += std::string(missing.empty() ? "" : " and ") + "stick (the knob)";
  return missing;
}

bool MovableJoystick::ReceivesPointer(PointerEventKind kind) const {
  return kind == PointerEventKind::Press || kind == PointerEventKind::Drag || kind == PointerEventKind::Release;
}

void MovableJoystick::OnPointer(PointerEventKind kind, engine::PointerData& data) {
  if (!m_Armed) return;
  // The pad or the knob may have been destroyed since the last event (the knob goes with the pad,
  // its parent): the axes go back to 0 before anything else, and the joystick says once what went.
  if (const std::string missing = MissingFields(); !missing.empty()) {
    Publish(0.0f, 0.0f);
    m_Armed = false;
    m_HeldPointer.reset();
    engine::Log::Error("MovableJoystick on " + GetEntity().Path() + ": " + missing +
                       " destroyed; both axes set to 0 and no finger taken until it is enabled again with both set.");
    return;
  }
  // The pointer that pressed owns the stick until it lifts: another finger on the area (the other
  // hand tapping) neither moves the pad nor steers, nor ends the hold when it lifts.
  if (kind == PointerEventKind::Press) {
    if (m_HeldPointer) return;
    m_HeldPointer = data.pointer_id;
  } else if (m_HeldPointer != data.pointer_id) {
    return;
  }
  switch (kind) {
    case PointerEventKind::Press:
      if (const auto at = content->WorldPointAt(data.position, data.camera)) MoveTo({at->x, at->y});
      break;
    case PointerEventKind::Drag:
      if (const auto at = content->WorldPointAt(data.position, data.camera)) {
        const Vector3 centre = content->GetTransform().Position();
        UpdateVirtualAxes({at->x - centre.x, at->y - centre.y});
      }
      break;
    case PointerEventKind::Release:
      m_HeldPointer.reset();
      UpdateVirtualAxes(Vector2::Zero());
      break;
    default: break;
  }
}

std::shared_ptr<engine::Component> MovableJoystick::OnClone() const { return CloneFields(*this); }

void MovableJoystick::OnRemapReferences(const engine::CloneContext& context) { RemapFields(*this, context); }

}  // namespace game
