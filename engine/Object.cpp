#include "engine/Object.h"

#include <atomic>
#include <cxxabi.h>
#include <typeinfo>

namespace engine {

namespace {
std::atomic<std::uint64_t> next_instance_id{1};
}

Object::Object() : instance_id_(next_instance_id.fetch_add(1, std::memory_order_relaxed)) {}

Object::~Object() = default;

std::string Object::TypeName() const { return TypeNameOf(typeid(*this)); }

std::string TypeNameOf(const std::type_info& type) {
  const char* mangled = type.name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

}  // namespace engine
