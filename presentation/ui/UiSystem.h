#pragma once
// The UI system: a registry of screens by screen type, transitions that deactivate one set of screens
// and activate another (optionally wrapped in an in/out effect), notices at the start, middle and end
// of each transition, the active screens' per-frame passes, and one deferred UI action per frame.
//
// Its owner adds it, initialises it and steps it: UiUpdate once per frame (step the running
// transition, update the active screens, run the pending action), UiLateUpdate late in the frame.
// A transition request never acts at once; it starts at the next UiUpdate, and while one runs every
// further request is dropped. Each screen's activation or deactivation runs in a routine controller
// of its own, so a hook that throws ends only that screen's step.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/Delegate.h"
#include "engine/Errors.h"
#include "engine/Event.h"
#include "engine/types/Type.h"
#include "foundation/singletons/Singleton.h"
#include "foundation/util/RoutineController.h"
#include "presentation/ui/IInOutEffect.h"
#include "presentation/ui/IUiObject.h"
#include "presentation/ui/TransitionControl.h"
#include "presentation/ui/TransitionEvents.h"
#include "presentation/ui/UiObjectRegistry.h"

namespace vemlo {

class UiSystem : public Singleton<UiSystem>, public TransitionEvents {
 public:
  // An ordered list of screen types; a null list counts as empty.
  using TypeList = std::vector<engine::Type>;
  using TypeListPtr = std::shared_ptr<const TypeList>;
  using RequestHandler = engine::Delegate<void(TypeListPtr, TypeListPtr)>;
  using UiEvent = std::function<void()>;

  [[nodiscard]] static TypeListPtr MakeTypeList(std::initializer_list<engine::Type> types) {
    return std::make_shared<const TypeList>(types);
  }
  template <class... Screens>
  [[nodiscard]] static TypeListPtr Types() {
    return MakeTypeList({engine::Type::Of<Screens>()...});
  }

  // Empties the seven events and starts over with an empty registry, no transition and no pending
  // action. The old registry's screens are not finalised.
  void UiInitialize();
  // Empties the events, finalises every registered screen in order, empties the registry, and drops
  // the running transition and the pending action. Screens are neither deactivated nor destroyed.
  void UiFinalize();
  void UiUpdate();
  void UiLateUpdate();

  // Dropped while a transition is requested or running. Otherwise raises the request event with the
  // two lists as given and stores the transition, which starts at the next UiUpdate.
  void ExecuteTransition(TypeListPtr activationList, TypeListPtr deactivationList,
                         std::shared_ptr<IInOutEffect> inOutEffect = nullptr);
  [[nodiscard]] bool IsTransitionRunning() const noexcept { return m_TransitionRoutineController != nullptr; }

  // A registered type is an argument error; the object need not be of that type (and may be null).
  void AddUiObject(engine::Type type, std::shared_ptr<IUiObject> uiObject);
  // Finalises and unregisters the screen; an unregistered type is a key-not-found error.
  void RemoveUiObject(engine::Type type);
  // Finalises and unregisters every screen whose tag is `uiTag`.
  void RemoveAllUiObject(int uiTag);
  [[nodiscard]] bool IsUiObjectExist(engine::Type type) const noexcept { return m_UiObjectDictionary.Contains(type); }
  // The screen registered under T's own type as a T; null when none (or null) is registered. A
  // registered screen that is not a T is an invalid-cast error.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> GetUiObject() const;

  // The first request before the next UiUpdate wins; later ones, and those made while the pending
  // action runs, are ignored.
  void RequestUiEventExecution(UiEvent uiEvent);

  // The transition events. The persistent ones are raised at every transition; the one-shot ones at
  // the next start, interval or end only, after which they are emptied.
  void AddOnRequestTransition(RequestHandler handler) { m_OnRequestTransition.Add(std::move(handler)); }
  bool RemoveOnRequestTransition(const RequestHandler& handler) { return m_OnRequestTransition.Remove(handler); }

 private:
  using RoutineFactory = engine::Routine (UiSystem::*)(std::shared_ptr<IUiObject>);
  using ControllerList = std::vector<std::shared_ptr<RoutineController>>;

  engine::Routine TransitUiAsync(TypeListPtr activationList, TypeListPtr deactivationList,
                                 std::shared_ptr<IInOutEffect> inOutEffect);
  engine::Routine ActivateAsync(std::shared_ptr<IUiObject> uiObject);
  engine::Routine DeactivateAsync(std::shared_ptr<IUiObject> uiObject);
  engine::Routine UpdateParallelProcessAsync(TypeListPtr targetList, RoutineFactory func);
  static engine::Routine UpdateRoutineControllerListAsync(ControllerList routineControllerList);
  void ClearAllEventHandler();

  engine::Event<TypeListPtr, TypeListPtr> m_OnRequestTransition;
  UiObjectRegistry m_UiObjectDictionary;
  std::shared_ptr<RoutineController> m_TransitionRoutineController;
  UiEvent m_UiEvent;
  std::uint64_t m_UiEventSerial = 0;  // tells a newly requested action from the one being run
};

template <class T>
std::shared_ptr<T> UiSystem::GetUiObject() const {
  const auto* found = m_UiObjectDictionary.Find(engine::Type::Of<T>());
  if (!found || !*found) return nullptr;
  auto typed = std::dynamic_pointer_cast<T>(*found);
  if (!typed)
    throw engine::InvalidCastError("The screen registered as " + engine::Type::Of<T>().Name() + " is not a " +
                                   engine::Type::Of<T>().Name() + ".");
  return typed;
}

}  // namespace vemlo
