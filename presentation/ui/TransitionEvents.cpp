#include "presentation/ui/TransitionEvents.h"

namespace vemlo {

void TransitionEvents::ClearTransitionEvents() noexcept {
  m_OnTransitionStart.Clear();
  m_OnTransitionInterval.Clear();
  m_OnTransitionEnd.Clear();
  m_OnceTransitionStart.Clear();
  m_OnceTransitionInterval.Clear();
  m_OnceTransitionEnd.Clear();
}

void TransitionEvents::Raise(const engine::Event<>& persistent, engine::Event<>& once) {
  persistent.Raise();
  struct Emptied {
    engine::Event<>& event;
    ~Emptied() { event.Clear(); }
  } emptied{once};  // also when a handler throws: a one-shot handler runs once
  once.Raise();
}

}  // namespace vemlo
