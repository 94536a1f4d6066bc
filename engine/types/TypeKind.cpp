/*
 * Maps a TypeKind to a fixed label in static storage, so the caller never frees it; the switch has
 * no default, and a value that matches no enumerator falls through to "?".
 */
#include "engine/types/TypeKind.h"

namespace engine {

const char* TypeKindName(TypeKind kind) noexcept {
  switch (kind) {
    case TypeKind::Primitive: return "primitive";
    case TypeKind::Enumeration: return "enumeration";
    case TypeKind::Text: return "text";
    case TypeKind::TextBuilder: return "text builder";
    case TypeKind::Sequence: return "sequence";
    case TypeKind::UntypedSequence: return "untyped sequence";
    case TypeKind::Class: return "class";
    case TypeKind::Struct: return "struct";
    case TypeKind::Interface: return "interface";
    case TypeKind::Array: return "array";
    case TypeKind::ObjectReference: return "object reference";
  }
  return "?";
}

}  // namespace engine
