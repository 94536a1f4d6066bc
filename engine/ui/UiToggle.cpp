/*
 * A click and a direct call end in the same place: SetCheckedQuietly stores the flag and refreshes
 * the check mark, and SetChecked raises the event after that, so listeners see the new state.
 */
#include "engine/ui/UiToggle.h"

#include "engine/Clone.h"

namespace engine {

std::shared_ptr<Component> UiToggle::OnClone() const {
  auto copy = std::make_shared<UiToggle>();
  CopyControlSettingsTo(*copy);
  // The fields are written directly, so cloning raises no event; the copied mark is the source's
  // reference until OnRemapReferences hands it to the context.
  copy->is_on_ = is_on_;
  copy->check_graphic_ = check_graphic_;
  return copy;
}

void UiToggle::OnRemapReferences(const CloneContext& context) {
  UiControl::OnRemapReferences(context);
  context.Remap(check_graphic_);
}

void UiToggle::SetChecked(bool on) {
  if (on == is_on_) return;
  SetCheckedQuietly(on);
  value_changed_.Raise(on);
}

void UiToggle::SetCheckedQuietly(bool on) {
  is_on_ = on;
  ShowCheck();
}

void UiToggle::SetCheckMark(const Ref<UiGraphic>& graphic) {
  check_graphic_ = graphic;
  ShowCheck();
}

void UiToggle::ShowCheck() const {
  if (const auto check = check_graphic_.Lock()) check->SetEnabled(is_on_);
}

bool UiToggle::ReceivesPointer(PointerEventKind kind) const { return kind == PointerEventKind::Click; }

void UiToggle::OnPointer(PointerEventKind kind, PointerData& /*data*/) {
  if (kind == PointerEventKind::Click && TakesInputNow()) SetChecked(!is_on_);
}

}  // namespace engine
