/*
 * Keeps a screen's lifecycle flags and plays its show and hide effects. ExecuteIn and ExecuteOut
 * only queue an effect's routine; UiUpdate makes it current and steps it, so an effect advances
 * only while updates arrive. A second request before the next update replaces the queued one,
 * which is then never stepped.
 */
#include "presentation/ui/UiObject.h"

#include "engine/Entity.h"
#include "presentation/ui/TransitionControl.h"

namespace vemlo {

void UiObject::UiInitialize() { m_IsActive = false; }

engine::Routine UiObject::UiInitializeAsync() { return EndsAtOnce(); }
engine::Routine UiObject::UiActivateAsync() { return EndsAtOnce(); }
engine::Routine UiObject::UiDeactivateAsync() { return EndsAtOnce(); }

void UiObject::OnFinishInitialization() { m_IsInitialized = true; }
void UiObject::OnFinishActivation() { m_IsActive = true; }
void UiObject::OnFinishDeactivation() { m_IsActive = false; }

void UiObject::UiUpdate() {
  if (m_NextInOutEffectRoutineController) {
    m_CurrentInOutEffectRoutineController = std::move(m_NextInOutEffectRoutineController);
    m_NextInOutEffectRoutineController = nullptr;
  }
  // A local reference: the effect's callbacks may start another effect while this one steps.
  if (const auto current = m_CurrentInOutEffectRoutineController) {
    // Cleared only if the slot still holds the controller just stepped, since a nested UiUpdate
    // could have put another there.
    if (!current->MoveNext() && m_CurrentInOutEffectRoutineController == current)
      m_CurrentInOutEffectRoutineController = nullptr;
  }
}

void UiObject::ExecuteIn(OnceFinish onceFinish) {
  if (!m_IsActive) return;
  GetEntity().SetSelfActive(true);
  if (m_InOutEffect) {
    m_NextInOutEffectRoutineController = std::make_shared<RoutineController>(m_InOutEffect->PlayInAsync(std::move(onceFinish)));
  } else if (onceFinish) {
    onceFinish();
  }
}

void UiObject::ExecuteOut(OnceFinish onceFinish) {
  if (!m_IsActive) return;
  if (m_InOutEffect) {
    // The screen may be gone by the time the effect ends.
    const auto self = engine::RefTo(this);
    m_NextInOutEffectRoutineController = std::make_shared<RoutineController>(
        m_InOutEffect->PlayOutAsync([self, onceFinish = std::move(onceFinish)] {
          // The entity goes inactive first, so the callback already finds it hidden; the callback
          // runs even when the screen is gone.
          if (const auto screen = self.Lock()) screen->GetEntity().SetSelfActive(false);
          if (onceFinish) onceFinish();
        }));
  } else {
    GetEntity().SetSelfActive(false);
    if (onceFinish) onceFinish();
  }
}

}  // namespace vemlo
