#pragma once
// The component base of screens: keeps the initialised and active flags and the group tag, and shows
// or hides the screen's entity, through the screen's in/out effect when it has one. A screen that
// overrides a hook calls the base first.

#include <memory>

#include "engine/Component.h"
#include "foundation/util/RoutineController.h"
#include "presentation/ui/IInOutEffect.h"
#include "presentation/ui/IUiObject.h"

namespace vemlo {

class UiObject : public engine::Component, public IUiObject {
 public:
  UiObject() = default;

  void UiInitialize() override;
  engine::Routine UiInitializeAsync() override;
  void UiFinalize() override {}
  void UiActivate() override {}
  engine::Routine UiActivateAsync() override;
  void UiDeactivate() override {}
  engine::Routine UiDeactivateAsync() override;
  void OnFinishTransition() override {}
  void OnFinishInitialization() override;
  void OnStartActivation() override {}
  void OnFinishActivation() override;
  void OnStartDeactivation() override {}
  void OnFinishDeactivation() override;
  // Steps the show/hide effect: a waiting one replaces the current one (unfinished or not), then the
  // current one takes one step and is dropped once it is done.
  void UiUpdate() override;
  void UiLateUpdate() override {}
  // Both do nothing unless the screen is active; neither changes the active flag.
  // In: the entity becomes active, then the effect's in phase (or the callback at once).
  void ExecuteIn(OnceFinish onceFinish) override;
  // Out: the effect's out phase, at whose end the entity becomes inactive and the callback runs (or
  // both at once without an effect).
  void ExecuteOut(OnceFinish onceFinish) override;

  [[nodiscard]] bool IsActive() const final { return m_IsActive; }
  [[nodiscard]] bool IsInitialized() const final { return m_IsInitialized; }
  void SetUiTag(int uiTag) final { m_UiTag = uiTag; }
  [[nodiscard]] int GetUiTag() const final { return m_UiTag; }

 protected:
  // The show/hide effect; null unless a deriving screen sets it.
  std::shared_ptr<IInOutEffect> m_InOutEffect;

 private:
  std::shared_ptr<RoutineController> m_CurrentInOutEffectRoutineController;
  std::shared_ptr<RoutineController> m_NextInOutEffectRoutineController;
  bool m_IsInitialized = false;
  bool m_IsActive = false;
  int m_UiTag = 0;
};

}  // namespace vemlo
