#include "engine/ui/UiToggle.h"

namespace engine {

void UiToggle::SetIsOn(bool on) {
  if (on == is_on_) return;
  SetIsOnWithoutNotify(on);
  value_changed_.Raise(on);
}

void UiToggle::SetIsOnWithoutNotify(bool on) {
  is_on_ = on;
  ShowCheck();
}

void UiToggle::SetCheckGraphic(const Ref<UiGraphic>& graphic) {
  check_graphic_ = graphic;
  ShowCheck();
}

void UiToggle::ShowCheck() const {
  if (const auto check = check_graphic_.Lock()) check->SetEnabled(is_on_);
}

bool UiToggle::ReceivesPointer(PointerEventKind kind) const { return kind == PointerEventKind::Click; }

void UiToggle::OnPointer(PointerEventKind kind, PointerData& /*data*/) {
  if (kind == PointerEventKind::Click && IsInteractable()) SetIsOn(!is_on_);
}

}  // namespace engine
