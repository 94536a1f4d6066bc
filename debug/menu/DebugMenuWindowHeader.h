#pragma once
// The title bar of a debug window, built in code on its own entity (which must lie under a UI
// root): a strip 50 units high along the top of its parent with the window's name, a close button
// at its right end, and drags of the strip reported to the window.

#include <string>

#include "engine/Component.h"
#include "engine/Delegate.h"
#include "engine/ui/PointerEvents.h"

namespace vemlo {

class DebugMenuWindowHeader final : public engine::Component {
 public:
  using DragHandler = engine::Delegate<void(engine::PointerData&)>;
  using CloseHandler = engine::Delegate<void()>;

  // Builds the strip with its "Text" and its "Close Button" (showing "×").
  void Setup(const std::string& name, DragHandler onDrag, CloseHandler onClose);
};

}  // namespace vemlo
