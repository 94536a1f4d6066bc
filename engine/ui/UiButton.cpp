/*
 * Turns press, release and click events into the pressed flag and the Clicked event.
 */
#include "engine/ui/UiButton.h"

namespace engine {

std::shared_ptr<Component> UiButton::OnClone() const {
  auto copy = std::make_shared<UiButton>();
  CopyControlSettingsTo(*copy);
  return copy;
}

bool UiButton::ReceivesPointer(PointerEventKind kind) const {
  return kind == PointerEventKind::Press || kind == PointerEventKind::Release || kind == PointerEventKind::Click;
}

void UiButton::OnPointer(PointerEventKind kind, PointerData& /*data*/) {
  switch (kind) {
    case PointerEventKind::Press: pressed_ = TakesInputNow(); break;
    // Does not ask TakesInputNow, so input switched off during a press does not keep the flag set.
    case PointerEventKind::Release: pressed_ = false; break;
    case PointerEventKind::Click:
      if (TakesInputNow()) clicked_.Raise();
      break;
    default: break;
  }
}

}  // namespace engine
