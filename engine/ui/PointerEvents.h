#pragma once
// What the UI event dispatcher tells the elements under a pointer, and how an element listens.
//
// A pointer (a finger, or the mouse when no finger is down) that goes down over a UI element presses
// the nearest element, from the topmost graphic under it upwards, that receives presses; coming up
// releases that element and clicks the nearest click receiver above the topmost graphic, if that is
// the one the pointer went down over. Moving the pointer `DragThreshold()` pixels or more from where
// it went down starts a drag on the nearest drag receiver above the graphic it went down over; from
// then on no click follows.

#include "engine/Object.h"
#include "engine/math/Vector2.h"

namespace engine {

class Camera;
class Entity;

enum class PointerEventKind { Press, Release, Click, DragBegin, Drag, DragEnd };

[[nodiscard]] const char* PointerEventKindName(PointerEventKind kind) noexcept;

struct PointerData {
  int pointer_id = 0;             // the finger id; -1 for the mouse
  Vector2 position;               // screen pixels, now
  Vector2 delta;                  // since the previous frame
  Vector2 press_position;         // where it went down
  Ref<Entity> hit;                // the topmost raycast-target graphic under it now, or none
  Ref<Entity> press_target;       // what it pressed, or none
  Ref<Entity> drag_target;        // what it drags (or would drag), or none
  bool dragging = false;
  // The camera the pressed UI is seen through (none for a screen-space UI); valid during the call.
  const Camera* camera = nullptr;
};

// Implemented by components that want pointer events. An element receives the events it says it
// receives; the dispatcher calls every receiving component of the entity it picked, in component order.
class IPointerReceiver {
 public:
  virtual ~IPointerReceiver() = default;
  [[nodiscard]] virtual bool ReceivesPointer(PointerEventKind kind) const = 0;
  virtual void OnPointer(PointerEventKind kind, PointerData& data) = 0;
};

}  // namespace engine
