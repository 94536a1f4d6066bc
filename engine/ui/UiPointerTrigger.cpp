/*
 * Routes a pointer event to the handler list indexed by its kind's numeric value, and reports a
 * kind as received only while that list has handlers.
 */
#include "engine/ui/UiPointerTrigger.h"

namespace engine {

void UiPointerTrigger::Add(PointerEventKind kind, Handler handler) {
  // at() throws std::out_of_range for a kind beyond the array.
  entries_.at(static_cast<std::size_t>(kind)).Add(std::move(handler));
}

bool UiPointerTrigger::Remove(PointerEventKind kind, const Handler& handler) {
  return entries_.at(static_cast<std::size_t>(kind)).Remove(handler);
}

bool UiPointerTrigger::ReceivesPointer(PointerEventKind kind) const {
  return !entries_.at(static_cast<std::size_t>(kind)).Empty();
}

void UiPointerTrigger::OnPointer(PointerEventKind kind, PointerData& data) {
  entries_.at(static_cast<std::size_t>(kind)).Raise(data);
}

}  // namespace engine
