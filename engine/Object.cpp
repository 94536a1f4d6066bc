/*
 * Numbers engine objects from 1 in construction order and names their dynamic type.
 */
#include "engine/Object.h"

#include <atomic>
#include <typeinfo>

#include "engine/TypeName.h"

namespace engine {

namespace {
std::atomic<std::uint64_t> next_instance_id{1};
}

// Relaxed order suffices: the atomic add alone keeps ids distinct across threads.
Object::Object() : instance_id_(next_instance_id.fetch_add(1, std::memory_order_relaxed)) {}

Object::~Object() = default;

std::string Object::TypeName() const { return TypeNameOf(typeid(*this)); }

}  // namespace engine
