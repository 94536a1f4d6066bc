/*
 * Turns a compiler-mangled type name into readable text, keeping the raw name when demangling
 * fails.
 */
#include "engine/TypeName.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace engine {

std::string TypeNameOf(const std::type_info& type) {
  const char* mangled = type.name();
  int status = 0;
  // The demangler returns a malloc'ed buffer, so std::free must release it, not delete.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

}  // namespace engine
