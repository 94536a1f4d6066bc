#pragma once
// A toggle: an on flag that a click flips while it accepts input, with an optional check mark shown
// while it is on.

#include "engine/Event.h"
#include "engine/ui/PointerEvents.h"
#include "engine/ui/UiControl.h"

namespace engine {

class UiToggle final : public UiControl, public IPointerReceiver {
 public:
  [[nodiscard]] bool IsChecked() const noexcept { return is_on_; }
  // Raises ValueChanged when the flag changes.
  void SetChecked(bool on);
  void SetCheckedQuietly(bool on);
  [[nodiscard]] Event<bool>& ValueChanged() noexcept { return value_changed_; }
  // The graphic enabled while the toggle is on (a check mark); optional.
  [[nodiscard]] Ref<UiGraphic> CheckMark() const noexcept { return check_graphic_; }
  void SetCheckMark(const Ref<UiGraphic>& graphic);

  [[nodiscard]] bool ReceivesPointer(PointerEventKind kind) const override;
  void OnPointer(PointerEventKind kind, PointerData& data) override;

 protected:
  [[nodiscard]] std::shared_ptr<Component> OnClone() const override;
  void OnRemapReferences(const CloneContext& context) override;

 private:
  void ShowCheck() const;

  bool is_on_ = true;
  Event<bool> value_changed_;
  Ref<UiGraphic> check_graphic_;
};

}  // namespace engine
