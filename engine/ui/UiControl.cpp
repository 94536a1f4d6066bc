/*
 * Decides whether a control may take input and ends its selection when it is disabled.
 */
#include "engine/ui/UiControl.h"

#include "engine/Clone.h"
#include "engine/Entity.h"
#include "engine/ui/UiGroup.h"

namespace engine {

bool UiControl::TakesInputNow() const {
  return accepts_input_ && ReceivesCallbacks() && UiGroup::AllowsInteraction(GetEntity());
}

void UiControl::OnRemapReferences(const CloneContext& context) { context.Remap(target_graphic_); }

void UiControl::OnCreated() { UiRect::Require(GetEntity()); }

void UiControl::OnDisabled() {
  if (selected_) {
    // Cleared before the hook, so OnDeselected already sees the control as not selected.
    selected_ = false;
    OnDeselected();
  }
}

}  // namespace engine
