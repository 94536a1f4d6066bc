#pragma once
// An on-screen joystick. Its pad (`content`) jumps to wherever a finger presses the joystick's
// entity, and its knob (`stick`) then follows the finger within `radius` of the pad's centre. The
// knob's offset, divided by the radius, is published on two virtual input axes, each in [-1, 1],
// that the component registers while it is enabled.
//
// Positions are in the UI's world space (screen pixels under an overlay root). A press, a drag (from
// its threshold on) and a release reach the joystick through the UI event dispatcher, so its entity
// or one below it needs a hit-testable graphic: the area that takes the finger.
//
// One finger steers at a time: the pointer that pressed keeps the stick until it lifts, and other
// pointers on the area are ignored meanwhile.
//
// Enabling it without its pad or its knob logs an error naming the missing field; it then registers
// no axes and ignores the pointer until it is enabled again with both set. A pad or knob destroyed
// while it is enabled is found at the next press, drag or release: both axes go to 0 at once (a
// reader must not keep steering), one error names the missing field, and the pointer is ignored
// until it is enabled again with both set.
//
// An axis name another control already holds cannot be registered: the error is logged, this
// joystick's axis of that name is published nowhere, and disabling it removes nothing of the other
// control's. A radius of 0 or less publishes 0 on both axes with the knob at the pad's centre, with
// one warning per enable.

#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "engine/Component.h"
#include "engine/input/VirtualAxes.h"
#include "engine/math/Vector2.h"
#include "engine/ui/PointerEvents.h"
#include "engine/ui/UiRect.h"

namespace game {

class MovableJoystick final : public engine::Component, public engine::IPointerReceiver {
 public:
  // --- editor fields
  [[nodiscard]] const engine::Ref<engine::UiRect>& Content() const noexcept { return content; }
  void SetContent(const engine::Ref<engine::UiRect>& pad) noexcept { content = pad; }
  [[nodiscard]] const engine::Ref<engine::UiRect>& Stick() const noexcept { return stick; }
  void SetStick(const engine::Ref<engine::UiRect>& knob) noexcept { stick = knob; }
  [[nodiscard]] float Radius() const noexcept { return radius; }
  void SetRadius(float value) noexcept { radius = value; }
  [[nodiscard]] const std::string& HorizontalAxisName() const noexcept { return horizontalAxisName; }
  void SetHorizontalAxisName(std::string name) { horizontalAxisName = std::move(name); }
  [[nodiscard]] const std::string& VerticalAxisName() const noexcept { return verticalAxisName; }
  void SetVerticalAxisName(std::string name) { verticalAxisName = std::move(name); }

  // The axes made at the last enable; null before the first, and after an enable that lacked the
  // pad or the knob.
  [[nodiscard]] const std::shared_ptr<engine::NamedAxis>& HorizontalVirtualAxis() const noexcept {
    return horizontalVirtualAxis;
  }
  [[nodiscard]] const std::shared_ptr<engine::NamedAxis>& VerticalVirtualAxis() const noexcept {
    return verticalVirtualAxis;
  }

  // Puts the pad's centre at `pos` (UI world space, z 0) and the knob on it.
  void MoveTo(const engine::Vector2& pos);
  // Places the knob at `value` from the pad's centre, shortened to the radius, and publishes it.
  void UpdateVirtualAxes(const engine::Vector2& value);

  [[nodiscard]] bool ReceivesPointer(engine::PointerEventKind kind) const override;
  void OnPointer(engine::PointerEventKind kind, engine::PointerData& data) override;

  // The editor fields a clone copies.
  auto Fields() { return std::tie(content, stick, radius, horizontalAxisName, verticalAxisName); }

 protected:
  void OnEnabled() override;
  void OnDisabled() override;
  [[nodiscard]] std::shared_ptr<engine::Component> OnClone() const override;
  void OnRemapReferences(const engine::CloneContext& context) override;

 private:
  // Makes an axis and registers it; a taken name is logged as an error.
  std::shared_ptr<engine::NamedAxis> MakeAxis(const std::string& name) const;
  void Publish(float horizontal, float vertical) const;
  // The fields whose object is not there, "content (the pad) and stick (the knob)"; empty when both are.
  [[nodiscard]] std::string MissingFields() const;

  engine::Ref<engine::UiRect> content;
  engine::Ref<engine::UiRect> stick;
  float radius = 100.0f;
  std::string horizontalAxisName = "Horizontal";
  std::string verticalAxisName = "Vertical";
  std::shared_ptr<engine::NamedAxis> horizontalVirtualAxis;
  std::shared_ptr<engine::NamedAxis> verticalVirtualAxis;
  bool m_RadiusWarned = false;  // the warning about a radius of 0 or less, once per enable
  bool m_Armed = false;         // enabled with its pad and knob: it takes the pointer
  std::optional<int> m_HeldPointer;  // the pointer that pressed and has not lifted yet
};

}  // namespace game
