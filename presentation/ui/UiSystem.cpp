/*
 * Runs screens through transitions, per-frame updates and a single pending action.
 * ExecuteTransition stores a controller over TransitUiAsync, and UiUpdate steps it once before it
 * updates the active screens and runs the action. The transition deactivates one list of types and
 * then activates the other; within a list the screens' routines advance side by side. UiInitialize
 * empties the registry without calling the screens, while UiFinalize calls their UiFinalize first.
 */
#include "presentation/ui/UiSystem.h"

#include "engine/Log.h"

namespace vemlo {

namespace {

// A registered screen may be null; using it is then a null-reference error, never a crash.
IUiObject& Use(const std::shared_ptr<IUiObject>& uiObject) {
  if (!uiObject) throw engine::NullReferenceError("The registered screen is null.");
  return *uiObject;
}

}  // namespace

void UiSystem::ClearAllEventHandler() {
  m_OnRequestTransition.Clear();
  ClearTransitionEvents();
}

void UiSystem::UiInitialize() {
  ClearAllEventHandler();
  m_UiObjectDictionary.Clear();
  m_TransitionRoutineController = nullptr;
  m_UiEvent = nullptr;
}

void UiSystem::UiFinalize() {
  ClearAllEventHandler();
  m_UiObjectDictionary.ForEach([](engine::Type, const std::shared_ptr<IUiObject>& screen) { Use(screen).UiFinalize(); });
  m_UiObjectDictionary.Clear();
  m_TransitionRoutineController = nullptr;
  m_UiEvent = nullptr;
}

void UiSystem::UiUpdate() {
  // Held for the whole call: a transition, screen or action may release the system or its
  // transition while running inside it.
  const auto keep_alive = shared_from_this();
  StepTransition(m_TransitionRoutineController,
                 [] { engine::Log::Warning("UiSystem: a transition ended early through an exception."); });
  // Comes after the transition step, so a screen whose activation finished in that step gets its
  // first UiUpdate in the same call.
  m_UiObjectDictionary.ForEach([](engine::Type, const std::shared_ptr<IUiObject>& screen) {
    IUiObject& s = Use(screen);
    if (s.IsActive()) s.UiUpdate();
  });
  if (m_UiEvent) {
    // The copy is what runs, so a reset of m_UiEvent from inside the action does not destroy the
    // function being executed.
    const UiEvent action = m_UiEvent;  // stays pending while it runs, so requests meanwhile are ignored
    const std::uint64_t serial = m_UiEventSerial;
    struct Done {
      UiSystem& system;
      std::uint64_t serial;
      ~Done() {
        // Clears the slot only if it still belongs to this action. Say action 5 calls UiFinalize,
        // which frees the slot, and then requests another, stored as 6: 6 differs from 5, so the
        // new request stays. Being in a destructor, this also runs when the action throws.
        if (system.m_UiEventSerial == serial) system.m_UiEvent = nullptr;
      }
    } done{*this, serial};
    action();
  }
}

void UiSystem::UiLateUpdate() {
  m_UiObjectDictionary.ForEach([](engine::Type, const std::shared_ptr<IUiObject>& screen) {
    IUiObject& s = Use(screen);
    if (s.IsActive()) s.UiLateUpdate();
  });
}

void UiSystem::ExecuteTransition(TypeListPtr activationList, TypeListPtr deactivationList,
                                 std::shared_ptr<IInOutEffect> inOutEffect) {
  if (m_TransitionRoutineController) return;
  m_OnRequestTransition.Raise(activationList, deactivationList);
  m_TransitionRoutineController = std::make_shared<RoutineController>(
      TransitUiAsync(std::move(activationList), std::move(deactivationList), std::move(inOutEffect)));
}

void UiSystem::AddUiObject(engine::Type type, std::shared_ptr<IUiObject> uiObject) {
  m_UiObjectDictionary.Add(type, std::move(uiObject));
}

void UiSystem::RemoveUiObject(engine::Type type) {
  const auto* found = m_UiObjectDictionary.Find(type);
  if (!found) throw engine::KeyNotFoundError("UiSystem: no screen is registered for the type '" + type.Name() + "'");
  // Copied because UiFinalize may change the registry, and `found` points into its vector.
  const auto screen = *found;
  Use(screen).UiFinalize();
  // Erased last, so the screen can still be found by its type while its UiFinalize runs.
  m_UiObjectDictionary.Erase(type);
}

void UiSystem::RemoveAllUiObject(int uiTag) {
  // The matches are fixed before the first UiFinalize runs, so a screen of a new type that such a
  // hook adds is kept, even with the same tag.
  std::vector<engine::Type> tagged;
  m_UiObjectDictionary.ForEach([&](engine::Type type, const std::shared_ptr<IUiObject>& screen) {
    if (Use(screen).GetUiTag() == uiTag) tagged.push_back(type);
  });
  for (const auto& type : tagged) {
    const auto* found = m_UiObjectDictionary.Find(type);
    if (!found) continue;  // a finalise hook removed it already
    const auto screen = *found;
    Use(screen).UiFinalize();
    m_UiObjectDictionary.Erase(type);
  }
}

void UiSystem::RequestUiEventExecution(UiEvent uiEvent) {
  // The first request wins; later ones are discarded until it has run or been reset.
  if (m_UiEvent) return;
  m_UiEvent = std::move(uiEvent);
  ++m_UiEventSerial;
}

// --- routines

engine::Routine UiSystem::TransitUiAsync(TypeListPtr activationList, TypeListPtr deactivationList,
                                         std::shared_ptr<IInOutEffect> inOutEffect) {
  RaiseTransitionStart();
  if (inOutEffect) co_yield inOutEffect->PlayInAsync(nullptr);
  co_yield UpdateParallelProcessAsync(deactivationList, &UiSystem::DeactivateAsync);
  RaiseTransitionInterval();
  if (inOutEffect) co_yield inOutEffect->PlayIntervalAsync(nullptr);
  co_yield UpdateParallelProcessAsync(activationList, &UiSystem::ActivateAsync);
  if (inOutEffect) co_yield inOutEffect->PlayOutAsync(nullptr);
  // From here on a new request is accepted, also from the handlers below.
  m_TransitionRoutineController = nullptr;
  // The whole activation list is notified, including screens that were active already and so
  // skipped activation.
  if (activationList) {
    for (const auto& type : *activationList) {
      const auto* found = m_UiObjectDictionary.Find(type);
      if (!found) continue;
      const auto screen = *found;
      Use(screen).OnFinishTransition();
    }
  }
  RaiseTransitionEnd();
}

engine::Routine UiSystem::ActivateAsync(std::shared_ptr<IUiObject> uiObject) {
  IUiObject& screen = Use(uiObject);
  // Relies on OnFinishInitialization setting the flag: an override that leaves out the base call
  // would have its screen initialised again at the next activation.
  if (!screen.IsInitialized()) {
    screen.UiInitialize();
    co_yield screen.UiInitializeAsync();
    screen.OnFinishInitialization();
  }
  // A screen that is already active gets no second round of start and finish notices.
  if (screen.IsActive()) co_return;
  screen.OnStartActivation();
  screen.UiActivate();
  co_yield screen.UiActivateAsync();
  screen.OnFinishActivation();
}

engine::Routine UiSystem::DeactivateAsync(std::shared_ptr<IUiObject> uiObject) {
  IUiObject& screen = Use(uiObject);
  if (!screen.IsInitialized() || !screen.IsActive()) co_return;
  screen.OnStartDeactivation();
  screen.UiDeactivate();
  co_yield screen.UiDeactivateAsync();
  screen.OnFinishDeactivation();
}

engine::Routine UiSystem::UpdateParallelProcessAsync(TypeListPtr targetList, RoutineFactory func) {
  if (!targetList) co_return;
  ControllerList controllers;
  for (const auto& type : *targetList) {
    const auto* found = m_UiObjectDictionary.Find(type);
    if (!found) continue;  // not registered: skipped without notice
    // The factory takes the shared_ptr by value, so the routine keeps its screen alive even if the
    // screen is removed from the registry meanwhile.
    controllers.push_back(std::make_shared<RoutineController>((this->*func)(*found)));
  }
  co_yield UpdateRoutineControllerListAsync(std::move(controllers));
}

engine::Routine UiSystem::UpdateRoutineControllerListAsync(ControllerList routineControllerList) {
  for (;;) {
    std::size_t done = 0;
    for (const auto& controller : routineControllerList) {
      // Finished controllers are stepped again in later passes, so MoveNext has to tolerate a call
      // after the end.
      controller->MoveNext();
      if (controller->IsDone()) ++done;
    }
    // With three controllers and two done, 2 >= 3 is false and the routine yields until the next
    // step; at 3 it ends. An empty list gives 0 >= 0 and ends on the first pass.
    if (done >= routineControllerList.size()) co_return;
    co_yield nullptr;
  }
}

}  // namespace vemlo
