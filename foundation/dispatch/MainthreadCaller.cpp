/*
 * Keeps one shared state with a queue for each kind of one-shot work and a list for each kind of
 * standing handler. Posting only enqueues; callbacks run later, when the frame update empties the
 * two work queues or a notice empties its own queue and then walks its list. The quit notice also
 * ends the standing registrations of all three kinds.
 */
#include "foundation/dispatch/MainthreadCaller.h"

#include "engine/threading/CurrentThread.h"

namespace vemlo {

namespace {

// Takes and runs entries until the queue is seen empty, so work posted into it meanwhile runs too.
template <class Item, class Call>
void Drain(engine::SharedQueue<Item>& queue, Call&& call) {
  Item item;
  // An entry leaves the queue before it is called, so one that throws is not run again by the next
  // drain. Only an empty queue ends the loop: an entry that posts itself anew on each call would
  // keep the frame from finishing.
  while (queue.TryPop(item)) {
    call(item);
    item = Item();  // the entry's captures go before the next one runs
  }
}

template <class Handler>
std::shared_ptr<Unsubscriber<Handler, engine::CheckedList<Handler>>> Subscribe(
    const std::shared_ptr<engine::CheckedList<Handler>>& list, Handler handler) {
  engine::DebugCheckMainThread("Registering a standing application handler");
  return Unsubscriber<Handler, engine::CheckedList<Handler>>::SubscribeAndCreate(list, std::move(handler));
}

// A notice: the one-shot handlers (gone afterwards), then every standing handler in list order (they
// stay). A standing list changed during its walk fails the walk.
template <class... Args>
void Notify(engine::SharedQueue<engine::Delegate<void(Args...)>>& one_shot,
            std::shared_ptr<engine::CheckedList<engine::Delegate<void(Args...)>>> standing, Args... args) {
  // Posting does not look at the delegate, so an empty one can be queued and is skipped here.
  Drain(one_shot, [&](const engine::Delegate<void(Args...)>& action) {
    if (action) action(args...);
  });
  standing->ForEach([&](const engine::Delegate<void(Args...)>& action) { action(args...); });
}

}  // namespace

MainthreadCaller::ClassState& MainthreadCaller::Statics() {
  // Built by the first call, whichever thread makes it, while other callers wait; a post made
  // during static initialisation therefore finds its queue ready.
  static ClassState state;
  return state;
}

void MainthreadCaller::Post(Action action) { Statics().m_UpdateActionQueue.Enqueue(std::move(action)); }

void MainthreadCaller::PostOnAppFocus(FlagAction action) { Statics().m_OnAppFocusQueue.Enqueue(std::move(action)); }

void MainthreadCaller::PostOnAppPause(FlagAction action) { Statics().m_OnAppPauseQueue.Enqueue(std::move(action)); }

void MainthreadCaller::PostOnAppQuit(Action action) { Statics().m_OnAppQuitQueue.Enqueue(std::move(action)); }

std::shared_ptr<MainthreadCaller::FlagActionToken> MainthreadCaller::SetOnAppFocusCallBack(FlagAction action) {
  return Subscribe(Statics().m_OnAppFocusCallBackEntry, std::move(action));
}

std::shared_ptr<MainthreadCaller::FlagActionToken> MainthreadCaller::SetOnAppPauseCallBack(FlagAction action) {
  return Subscribe(Statics().m_OnAppPauseCallBackEntry, std::move(action));
}

std::shared_ptr<MainthreadCaller::ActionToken> MainthreadCaller::SetOnAppQuitCallBack(Action action) {
  return Subscribe(Statics().m_OnAppQuitCallBackEntry, std::move(action));
}

void MainthreadCaller::FrameUpdate() {
  engine::DebugCheckMainThread("MainthreadCaller::FrameUpdate");
  auto& statics = Statics();
  Drain(statics.m_UpdateActionQueue, [](const Action& action) {
    if (action) action();
  });
  // A plain action posted from a bound call waits for the next frame, as its queue was drained
  // above.
  Drain(statics.m_UpdateActionQueueWithArg, [](const std::shared_ptr<IInvoker<>>& invoker) {
    if (invoker) invoker->invoke();
  });
}

void MainthreadCaller::FocusNotice(bool focused) {
  Notify(Statics().m_OnAppFocusQueue, Statics().m_OnAppFocusCallBackEntry, focused);
}

void MainthreadCaller::PauseNotice(bool paused) {
  Notify(Statics().m_OnAppPauseQueue, Statics().m_OnAppPauseCallBackEntry, paused);
}

void MainthreadCaller::Quit() {
  auto& statics = Statics();
  Notify(statics.m_OnAppQuitQueue, statics.m_OnAppQuitCallBackEntry);
  // The lists are cleared after the walk because a change during it would fail it. If a handler
  // throws, these lines are not reached and all three lists keep their handlers.
  statics.m_OnAppQuitCallBackEntry->Clear();
  statics.m_OnAppFocusCallBackEntry->Clear();
  statics.m_OnAppPauseCallBackEntry->Clear();
}

void MainthreadCaller::ResetForTests() {
  Singleton<MainthreadCaller>::ResetForTests();
  auto& statics = Statics();
  statics.m_UpdateActionQueue.Clear();
  statics.m_UpdateActionQueueWithArg.Clear();
  statics.m_OnAppQuitQueue.Clear();
  statics.m_OnAppFocusQueue.Clear();
  statics.m_OnAppPauseQueue.Clear();
  statics.m_OnAppQuitCallBackEntry->Clear();
  statics.m_OnAppFocusCallBackEntry->Clear();
  statics.m_OnAppPauseCallBackEntry->Clear();
}

}  // namespace vemlo
