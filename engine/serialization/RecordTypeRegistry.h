#pragma once
// The record kinds that the binary record format may build. Reading a stream that names a kind
// nobody registered fails, so stored or downloaded bytes can only ever produce the types the
// program chose to accept.

#include <string>
#include <typeindex>
#include <typeinfo>

#include "engine/serialization/SerialValue.h"

namespace engine {

class RecordTypeRegistry {
 public:
  // Registers T under T::RecordTypeName(). Registering again is harmless; the same name for
  // another type raises InvalidOperationError.
  template <RecordType T>
  static void Register() {
    Add(T::RecordTypeName(), typeid(T));
  }
  template <RecordType T>
  [[nodiscard]] static bool IsRegistered() {
    return TypeOf(T::RecordTypeName()) == std::type_index(typeid(T));
  }
  // The type registered under a kind name, or typeid(void) when there is none.
  [[nodiscard]] static std::type_index TypeOf(const std::string& kind);

  // Forgets every registration (test fixtures).
  static void ResetForTests();

 private:
  static void Add(const std::string& kind, const std::type_info& type);
};

}  // namespace engine
