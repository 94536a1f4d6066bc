#pragma once
// The contract of a screen managed by the UI system: initialisation once at its first activation,
// activation and deactivation (each a plain hook followed by a routine, framed by start and finish
// notices), per-frame passes while active, a group tag, and show/hide with an in/out effect.

#include "engine/Routine.h"
#include "presentation/ui/IInOutEffect.h"

namespace vemlo {

class IUiObject {
 public:
  using OnceFinish = IInOutEffect::OnceFinish;

  virtual ~IUiObject() = default;

  virtual void UiInitialize() = 0;
  virtual engine::Routine UiInitializeAsync() = 0;
  virtual void UiFinalize() = 0;
  virtual void UiActivate() = 0;
  virtual engine::Routine UiActivateAsync() = 0;
  virtual void UiDeactivate() = 0;
  virtual engine::Routine UiDeactivateAsync() = 0;
  virtual void UiUpdate() = 0;
  virtual void UiLateUpdate() = 0;
  virtual void OnFinishTransition() = 0;
  virtual void OnFinishInitialization() = 0;
  virtual void OnStartActivation() = 0;
  virtual void OnFinishActivation() = 0;
  virtual void OnStartDeactivation() = 0;
  virtual void OnFinishDeactivation() = 0;
  [[nodiscard]] virtual bool IsActive() const = 0;
  [[nodiscard]] virtual bool IsInitialized() const = 0;
  virtual void SetUiTag(int uiTag) = 0;
  [[nodiscard]] virtual int GetUiTag() const = 0;
  virtual void ExecuteIn(OnceFinish onceFinish) = 0;
  virtual void ExecuteOut(OnceFinish onceFinish) = 0;
};

}  // namespace vemlo
