#pragma once
// The six notices of a transition that the UI system and the scene system both raise: at its start,
// at its interval (between the two halves) and at its end, each as a persistent event (raised at
// every transition) and a one-shot one (raised at the next transition only, after the persistent
// one, and then emptied, so a handler added to it while it is raised is dropped too).

#include "engine/Delegate.h"
#include "engine/Event.h"

namespace vemlo {

class TransitionEvents {
 public:
  using TransitionHandler = engine::Delegate<void()>;

  void AddOnTransitionStart(TransitionHandler handler) { m_OnTransitionStart.Add(std::move(handler)); }
  bool RemoveOnTransitionStart(const TransitionHandler& handler) { return m_OnTransitionStart.Remove(handler); }
  void AddOnTransitionInterval(TransitionHandler handler) { m_OnTransitionInterval.Add(std::move(handler)); }
  bool RemoveOnTransitionInterval(const TransitionHandler& handler) { return m_OnTransitionInterval.Remove(handler); }
  void AddOnTransitionEnd(TransitionHandler handler) { m_OnTransitionEnd.Add(std::move(handler)); }
  bool RemoveOnTransitionEnd(const TransitionHandler& handler) { return m_OnTransitionEnd.Remove(handler); }
  void AddOnceTransitionStart(TransitionHandler handler) { m_OnceTransitionStart.Add(std::move(handler)); }
  bool RemoveOnceTransitionStart(const TransitionHandler& handler) { return m_OnceTransitionStart.Remove(handler); }
  void AddOnceTransitionInterval(TransitionHandler handler) { m_OnceTransitionInterval.Add(std::move(handler)); }
  bool RemoveOnceTransitionInterval(const TransitionHandler& handler) {
    return m_OnceTransitionInterval.Remove(handler);
  }
  void AddOnceTransitionEnd(TransitionHandler handler) { m_OnceTransitionEnd.Add(std::move(handler)); }
  bool RemoveOnceTransitionEnd(const TransitionHandler& handler) { return m_OnceTransitionEnd.Remove(handler); }

 protected:
  TransitionEvents() = default;
  ~TransitionEvents() = default;

  // Persistent, then one-shot. A throwing handler ends the raise (the one-shot event is emptied).
  void RaiseTransitionStart() { Raise(m_OnTransitionStart, m_OnceTransitionStart); }
  void RaiseTransitionInterval() { Raise(m_OnTransitionInterval, m_OnceTransitionInterval); }
  void RaiseTransitionEnd() { Raise(m_OnTransitionEnd, m_OnceTransitionEnd); }
  void ClearTransitionEvents() noexcept;

 private:
  static void Raise(const engine::Event<>& persistent, engine::Event<>& once);

  engine::Event<> m_OnTransitionStart;
  engine::Event<> m_OnTransitionInterval;
  engine::Event<> m_OnTransitionEnd;
  engine::Event<> m_OnceTransitionStart;
  engine::Event<> m_OnceTransitionInterval;
  engine::Event<> m_OnceTransitionEnd;
};

}  // namespace vemlo
