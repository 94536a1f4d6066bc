#pragma once
// The one hand-over of work from any thread to the main thread, and the fan-out of the focus, pause
// and quit notices.
//
// The queues and lists are class-wide, so they exist before any dispatcher component does: work may
// be posted from any thread, with or without a dispatcher, and waits (nothing is dropped) until a
// dispatcher component's per-frame drain runs it on the main thread. Work posted by several threads
// runs in the order the queues accepted it. No lock is held while a callback runs, and no callback is
// guarded: an exception ends the drain (or the notice's walk) and leaves what was not yet taken queued.

#include <memory>
#include <type_traits>

#include "engine/CheckedList.h"
#include "engine/Delegate.h"
#include "engine/threading/SharedQueue.h"
#include "foundation/dispatch/IInvoker.h"
#include "foundation/singletons/Singleton.h"
#include "foundation/util/Unsubscriber.h"

namespace vemlo {

class MainthreadCaller : public Singleton<MainthreadCaller> {
 public:
  using Action = engine::Delegate<void()>;
  using FlagAction = engine::Delegate<void(bool)>;
  using ActionList = engine::CheckedList<Action>;
  using FlagActionList = engine::CheckedList<FlagAction>;
  using ActionToken = Unsubscriber<Action, ActionList>;
  using FlagActionToken = Unsubscriber<FlagAction, FlagActionList>;

  // Enqueues a plain post. Class-wide, so it may be called on the registered instance or without
  // one, from any thread.
  static void Post(Action action);
  // Enqueues `action(argument)` as a bound-argument post. Any thread.
  template <class T>
  static void Post(engine::Delegate<void(T)> action, std::type_identity_t<T> argument) {
    Statics().m_UpdateActionQueueWithArg.Enqueue(ActionWithArgument<T>::Create(std::move(action), std::move(argument)));
  }

  // One-shot handlers, called at the next notice of their kind. Any thread, dispatcher or not.
  static void PostOnAppFocus(FlagAction action);
  static void PostOnAppPause(FlagAction action);
  static void PostOnAppQuit(Action action);

  // Standing handlers, called at every notice of their kind until their token is disposed (or the
  // quit notice clears them). Main thread only.
  static std::shared_ptr<FlagActionToken> SetOnAppFocusCallBack(FlagAction action);
  static std::shared_ptr<FlagActionToken> SetOnAppPauseCallBack(FlagAction action);
  static std::shared_ptr<ActionToken> SetOnAppQuitCallBack(Action action);

  // The per-frame drain: every plain post, then every bound-argument post. A post made during the
  // drain into a queue not yet drained, or being drained, runs in this drain.
  void FrameUpdate();

  // Forgets the registered dispatcher and empties every queue and list (test fixtures).
  static void ResetForTests();

 protected:
  void OnFrame() override { FrameUpdate(); }
  void OnFocus(bool focused) override { FocusNotice(focused); }
  void OnPause(bool paused) override { PauseNotice(paused); }
  void OnQuit() override { Quit(); }

 private:
  struct ClassState {
    engine::SharedQueue<Action> m_UpdateActionQueue;
    engine::SharedQueue<std::shared_ptr<IInvoker<>>> m_UpdateActionQueueWithArg;
    engine::SharedQueue<Action> m_OnAppQuitQueue;
    std::shared_ptr<ActionList> m_OnAppQuitCallBackEntry = std::make_shared<ActionList>();
    engine::SharedQueue<FlagAction> m_OnAppFocusQueue;
    std::shared_ptr<FlagActionList> m_OnAppFocusCallBackEntry = std::make_shared<FlagActionList>();
    engine::SharedQueue<FlagAction> m_OnAppPauseQueue;
    std::shared_ptr<FlagActionList> m_OnAppPauseCallBackEntry = std::make_shared<FlagActionList>();
  };
  static ClassState& Statics();

  static void FocusNotice(bool focused);
  static void PauseNotice(bool paused);
  static void Quit();
};

}  // namespace vemlo
