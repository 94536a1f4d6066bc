#pragma once
// What sort of type a run-time type is, for code that walks objects by their description (the
// object dumper, the object collector): each kind is handled differently there.

namespace engine {

enum class TypeKind {
  Primitive,        // bool, the integers of each width, float, double
  Enumeration,      // a registered enumeration
  Text,             // std::string
  TextBuilder,      // engine::TextBuilder: text that is built up in place
  Sequence,         // std::vector<E>: the generic list of E, an element type and items
  UntypedSequence,  // engine::SequenceBase: a list whose element type the member does not fix
  Class,            // a class held by reference (also any class that was not registered)
  Struct,           // a value record: a class held by value, copied when boxed
  Interface,        // an abstract contract; its members are not walked
  Array,            // std::array<E, N>: a fixed number of items of E
  ObjectReference,  // engine::Ref<X>: an engine object the member names without keeping it alive
};

[[nodiscard]] const char* TypeKindName(TypeKind kind) noexcept;

// The declared type of a member that holds a sequence whose element type the member does not fix;
// its values are boxed sequences. Never instantiated.
class SequenceBase {
 public:
  SequenceBase() = delete;
};

}  // namespace engine
