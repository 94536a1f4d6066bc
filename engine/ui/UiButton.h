#pragma once
// A button: raises Clicked when the pointer clicks it while it accepts input.

#include "engine/Event.h"
#include "engine/ui/PointerEvents.h"
#include "engine/ui/UiControl.h"

namespace engine {

class UiButton final : public UiControl, public IPointerReceiver {
 public:
  [[nodiscard]] Event<>& Clicked() noexcept { return clicked_; }
  // Held down by a pointer that went down over it.
  [[nodiscard]] bool IsPressed() const noexcept { return pressed_; }

  [[nodiscard]] bool ReceivesPointer(PointerEventKind kind) const override;
  void OnPointer(PointerEventKind kind, PointerData& data) override;

 protected:
  // Settings only: the click handlers stay with the original.
  [[nodiscard]] std::shared_ptr<Component> OnClone() const override;

 private:
  Event<> clicked_;
  bool pressed_ = false;
};

}  // namespace engine
