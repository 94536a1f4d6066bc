#pragma once
// Engine objects and the handle that tests their liveness.
//
// Engine objects are shared-owned. A `Ref<T>` does not keep its object alive: it tests false (and
// compares equal to none) once the object is destroyed, even while some other owner still holds the
// memory, and `->` on a dead or empty handle throws instead of touching freed memory.

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "engine/Errors.h"
#include "engine/TypeName.h"

namespace engine {

class World;

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  [[nodiscard]] std::uint64_t ObjectId() const noexcept { return instance_id_; }
  [[nodiscard]] bool IsDestroyed() const noexcept { return destroyed_; }
  // The dynamic type's name, for logs.
  [[nodiscard]] std::string TypeName() const;

 private:
  friend class World;
  friend class Entity;
  friend class Component;
  friend class DataAssets;  // destroys data assets
  std::uint64_t instance_id_;
  bool destroyed_ = false;
  bool destroy_pending_ = false;  // a deferred destroy is queued
  bool destroying_ = false;       // its destroy callbacks are running
};

// Keeps an object alive for the length of one member access through a Ref.
template <class T>
class Pinned {
 public:
  explicit Pinned(std::shared_ptr<T> object) noexcept : object_(std::move(object)) {}
  T* operator->() const noexcept { return object_.get(); }

 private:
  std::shared_ptr<T> object_;
};

namespace internal {

// The engine object behind a pointer of any type that an engine object implements.
template <class U>
std::shared_ptr<Object> OwnerOf(const std::shared_ptr<U>& object) {
  if (!object) return nullptr;
  if constexpr (std::is_base_of_v<Object, U>) {
    return std::static_pointer_cast<Object>(std::const_pointer_cast<std::remove_const_t<U>>(object));
  } else {
    static_assert(std::is_polymorphic_v<U>, "a Ref to a non-object type needs a polymorphic interface");
    const auto* base = dynamic_cast<const Object*>(object.get());
    if (!base) throw InvalidCastError("The referenced type is not an engine object.");
    // Share ownership with the interface pointer's control block, seen as the object.
    return std::shared_ptr<Object>(std::const_pointer_cast<std::remove_const_t<U>>(object), const_cast<Object*>(base));
  }
}

}  // namespace internal

// T may be any type that engine objects implement (a component class or one of its interfaces).
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(const std::shared_ptr<U>& object)  // NOLINT(google-explicit-constructor)
      : owner_(internal::OwnerOf(object)), pointer_(object.get()) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& other) : owner_(other.owner_), pointer_(other.pointer_) {}  // NOLINT

  // Live: set, not freed and not destroyed.
  [[nodiscard]] bool IsAlive() const noexcept {
    const auto owner = owner_.lock();
    return owner && !owner->IsDestroyed();
  }
  explicit operator bool() const noexcept { return IsAlive(); }

  // The object, or null when it is dead or the handle is empty.
  [[nodiscard]] std::shared_ptr<T> Lock() const noexcept {
    auto owner = owner_.lock();
    if (!owner || owner->IsDestroyed()) return nullptr;
    return std::shared_ptr<T>(std::move(owner), pointer_);
  }
  // The object even when it was destroyed, as long as some owner still holds its memory; null when
  // the handle is empty or the memory is gone. For walkers that treat a destroyed object as a plain
  // one (the run-time type facility's in-place access).
  [[nodiscard]] std::shared_ptr<T> LockEvenIfDestroyed() const noexcept {
    auto owner = owner_.lock();
    if (!owner) return nullptr;
    return std::shared_ptr<T>(std::move(owner), pointer_);
  }
  // The object; throws when the handle is empty (null reference) or its object is dead.
  [[nodiscard]] std::shared_ptr<T> Get() const {
    if (!pointer_) throw NullReferenceError("an empty handle to " + TypeNameOf(typeid(T)) + " was used");
    auto object = Lock();
    if (!object) throw DestroyedObjectError("the " + TypeNameOf(typeid(T)) + " behind this handle was destroyed");
    return object;
  }
  Pinned<T> operator->() const { return Pinned<T>(Get()); }
  T& operator*() const { return *Get(); }

  // The dynamic cast of a live object; an empty handle when it is dead or not a U.
  template <class U>
  [[nodiscard]] Ref<U> As() const {
    return Ref<U>(std::dynamic_pointer_cast<U>(Lock()));
  }

  // True when the handle was never set (as opposed to set and now dead).
  [[nodiscard]] bool IsEmpty() const noexcept { return pointer_ == nullptr; }
  // The engine object the handle names, or null when it is dead or empty.
  [[nodiscard]] std::shared_ptr<Object> Owner() const noexcept {
    auto owner = owner_.lock();
    return owner && !owner->IsDestroyed() ? owner : nullptr;
  }

  // Two handles are equal when they name the same object, or both name none (empty or dead).
  template <class U>
  friend bool operator==(const Ref& a, const Ref<U>& b) noexcept {
    const auto a_owner = a.Owner();
    const auto b_owner = b.Owner();
    return a_owner == b_owner;
  }
  friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return !a.IsAlive(); }

 private:
  template <class U>
  friend class Ref;

  std::weak_ptr<Object> owner_;
  T* pointer_ = nullptr;
};

// A handle to an object that is owned by a shared pointer (every engine object is).
template <class T>
[[nodiscard]] Ref<T> RefTo(T* object) {
  if (!object) return Ref<T>();
  std::shared_ptr<Object> owner;
  if constexpr (std::is_base_of_v<Object, std::remove_const_t<T>>) {
    owner = const_cast<Object*>(static_cast<const Object*>(object))->weak_from_this().lock();
  } else {
    auto* base = dynamic_cast<const Object*>(object);
    if (base) owner = const_cast<Object*>(base)->weak_from_this().lock();
  }
  if (!owner) throw InvalidOperationError("The object is not owned by the engine.");
  return Ref<T>(std::shared_ptr<T>(owner, object));
}

}  // namespace engine
