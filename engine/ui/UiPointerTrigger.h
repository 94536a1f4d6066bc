#pragma once
// Calls handlers for the pointer events of its own entity: one list of handlers per kind of event.

#include <array>

#include "engine/Component.h"
#include "engine/Delegate.h"
#include "engine/Event.h"
#include "engine/ui/PointerEvents.h"

namespace engine {

class UiPointerTrigger final : public Component, public IPointerReceiver {
 public:
  using Handler = Delegate<void(PointerData&)>;

  void Add(PointerEventKind kind, Handler handler);
  // Removes the first equal handler; false when there was none.
  bool Remove(PointerEventKind kind, const Handler& handler);

  // Receives exactly the kinds that have handlers.
  [[nodiscard]] bool ReceivesPointer(PointerEventKind kind) const override;
  void OnPointer(PointerEventKind kind, PointerData& data) override;

 private:
  static constexpr std::size_t kKinds = 6;
  std::array<Event<PointerData&>, kKinds> entries_;
};

}  // namespace engine
