/*
 * Gives each pointer event kind a fixed text, which the dispatcher passes on as the hook's name; a
 * value outside the enumeration gives "?".
 */
#include "engine/ui/PointerEvents.h"

namespace engine {

const char* PointerEventKindName(PointerEventKind kind) noexcept {
  switch (kind) {
    case PointerEventKind::Press: return "Press";
    case PointerEventKind::Release: return "Release";
    case PointerEventKind::Click: return "Click";
    case PointerEventKind::DragBegin: return "DragBegin";
    case PointerEventKind::Drag: return "Drag";
    case PointerEventKind::DragEnd: return "DragEnd";
  }
  return "?";
}

}  // namespace engine
