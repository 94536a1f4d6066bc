#pragma once
// The base of UI elements the player works: buttons, toggles, dropdowns, input fields. A control can
// be made to refuse input (itself or through a group above it), and the one the player last pressed
// is the selected control, which receives typed text.

#include <string>

#include "engine/Component.h"
#include "engine/ui/UiGraphic.h"

namespace engine {

class UiEventDispatcher;

class UiControl : public Component {
 public:
  [[nodiscard]] bool AcceptsInput() const noexcept { return accepts_input_; }
  void SetAcceptsInput(bool accepts) noexcept { accepts_input_ = accepts; }
  // Accepts input, is active and enabled, and not in a group that forbids interaction.
  [[nodiscard]] bool TakesInputNow() const;
  // The graphic that shows the control (for tinting); optional.
  [[nodiscard]] Ref<UiGraphic> TintedGraphic() const noexcept { return target_graphic_; }
  void SetTintedGraphic(const Ref<UiGraphic>& graphic) noexcept { target_graphic_ = graphic; }
  [[nodiscard]] bool IsSelected() const noexcept { return selected_; }
  // The control's rectangle (added when missing).
  [[nodiscard]] UiRect& Rect() const { return UiRect::Require(GetEntity()); }

 protected:
  // Called by the event dispatcher when the control becomes, or stops being, the selected one.
  virtual void OnSelected() {}
  virtual void OnDeselected() {}
  // Text typed while the control is selected, and whether submit was pressed after it.
  virtual void OnTextInput(const std::string& /*text*/, bool /*submit*/) {}
  void OnCreated() override;
  void OnDisabled() override;
  // For the clone hooks of controls: the accepts-input flag and the target graphic, which a clone
  // points at the copy of the graphic when that is inside the cloned tree.
  void CopyControlSettingsTo(UiControl& copy) const {
    copy.accepts_input_ = accepts_input_;
    copy.target_graphic_ = target_graphic_;
  }
  void OnRemapReferences(const CloneContext& context) override;

 private:
  friend class UiEventDispatcher;
  bool accepts_input_ = true;
  bool selected_ = false;
  Ref<UiGraphic> target_graphic_;
};

}  // namespace engine
