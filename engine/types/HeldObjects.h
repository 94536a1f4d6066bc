#pragma once
// In-place access to the objects a member holds, for walkers over large object graphs (the object
// collector): no box and no copy, so a class held by value is met as itself, inside its owner.
//
//   std::shared_ptr<X>          the object, when set
//   engine::Ref<X>              the object, when its memory is still held, destroyed or not
//   a class X held by value     the value itself, kept alive by the object that holds it
//   std::vector<E>, std::array  each item that holds an object, in order (E one of the above, or a
//                               nested sequence of them, whose items are met in turn)
//
// Numbers, texts, enumerations and builders hold no objects here.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/Object.h"
#include "engine/types/TextBuilder.h"
#include "engine/types/Type.h"

namespace engine {

class BoxedValue;

// One object met in place. `type` is the class its members are read as: its actual class when
// that is registered (or the same as the static one), else the class it is held as; `address`
// points at it as that class. `keep` shares ownership of it (its own owner, or the object that holds
// it by value); a static member's value owns nothing and lives as long as the program.
struct HeldObject {
  Type type;
  void* address = nullptr;
  std::shared_ptr<void> keep;
};

// Receives the objects a member holds.
class HeldObjectSink {
 public:
  virtual void Take(HeldObject object) = 0;

 protected:
  ~HeldObjectSink() = default;
};

namespace internal {

// The object at `pointer`, held as an X, described as HeldObject says.
template <class X>
HeldObject DescribeHeld(X* pointer, std::shared_ptr<void> keep) {
  using Plain = std::remove_const_t<X>;
  Plain* plain = const_cast<Plain*>(pointer);
  const Type held_as = Type::Of<Plain>();
  if constexpr (std::is_polymorphic_v<Plain>) {
    const Type actual = Type::OfObject(*plain);
    if (actual != held_as && actual.IsRegistered()) return {actual, dynamic_cast<void*>(plain), std::move(keep)};
  }
  return {held_as, plain, std::move(keep)};
}

// Whether T is Template<...> for some arguments.
template <class T, template <class...> class Template>
inline constexpr bool kSpecializes = false;
template <template <class...> class Template, class... Args>
inline constexpr bool kSpecializes<Template<Args...>, Template> = true;

template <class T>
inline constexpr bool kIsStdArray = false;
template <class E, std::size_t N>
inline constexpr bool kIsStdArray<std::array<E, N>> = true;

}  // namespace internal

// An object the caller owns, described as a walk meets it; none for null.
template <class T>
[[nodiscard]] HeldObject HeldObjectOf(const std::shared_ptr<T>& object) {
  if (!object) return {};
  using Plain = std::remove_const_t<T>;
  auto* pointer = const_cast<Plain*>(object.get());
  return internal::DescribeHeld(pointer, std::shared_ptr<void>(object, static_cast<void*>(pointer)));
}

// How a member of the C++ type M is met in place. kSingle: it holds at most one object;
// kHoldsObjects: Visit hands some to the sink.
template <class M>
struct HeldTraits {
  static constexpr bool kSingle = false;
  static constexpr bool kHoldsObjects = false;
  static std::size_t Visit(const M&, const std::shared_ptr<void>&, HeldObjectSink&) { return 0; }
};

template <class X>
struct HeldTraits<std::shared_ptr<X>> {
  static constexpr bool kSingle = !std::is_same_v<std::remove_const_t<X>, TextBuilder>;
  static constexpr bool kHoldsObjects = kSingle;
  static std::size_t Visit(const std::shared_ptr<X>& value, const std::shared_ptr<void>&, HeldObjectSink& sink) {
    if constexpr (kSingle) {
      if (!value) return 0;
      sink.Take(internal::DescribeHeld(value.get(), std::shared_ptr<void>(value, const_cast<std::remove_const_t<X>*>(value.get()))));
      return 1;
    } else {
      return 0;
    }
  }
};

template <class X>
struct HeldTraits<Ref<X>> {
  static constexpr bool kSingle = true;
  static constexpr bool kHoldsObjects = true;
  static std::size_t Visit(const Ref<X>& value, const std::shared_ptr<void>&, HeldObjectSink& sink) {
    auto object = value.LockEvenIfDestroyed();
    if (!object) return 0;
    X* pointer = object.get();
    sink.Take(internal::DescribeHeld(pointer, std::shared_ptr<void>(std::move(object), const_cast<std::remove_const_t<X>*>(pointer))));
    return 1;
  }
};

// A class held by value: met inside its owner.
template <class X>
  requires(std::is_class_v<X> && !std::is_same_v<X, std::string> && !std::is_same_v<X, TextBuilder> &&
           !std::is_same_v<X, BoxedValue> && !internal::kSpecializes<X, std::shared_ptr> &&
           !internal::kSpecializes<X, std::vector> && !internal::kSpecializes<X, Ref> && !internal::kIsStdArray<X>)
struct HeldTraits<X> {
  static constexpr bool kSingle = true;
  static constexpr bool kHoldsObjects = true;
  static std::size_t Visit(const X& value, const std::shared_ptr<void>& owner, HeldObjectSink& sink) {
    sink.Take(internal::DescribeHeld(&value, std::shared_ptr<void>(owner, const_cast<X*>(&value))));
    return 1;
  }
};

namespace internal {
template <class Items>
struct HeldItems {
  using Item = typename Items::value_type;
  static constexpr bool kSingle = false;
  static constexpr bool kHoldsObjects = HeldTraits<Item>::kHoldsObjects;
  static std::size_t Visit(const Items& items, const std::shared_ptr<void>& owner, HeldObjectSink& sink) {
    std::size_t met = 0;
    if constexpr (kHoldsObjects)
      for (const auto& item : items) met += HeldTraits<Item>::Visit(item, owner, sink);
    return met;
  }
};
}  // namespace internal

template <class E, class A>
struct HeldTraits<std::vector<E, A>> : internal::HeldItems<std::vector<E, A>> {};
template <class E, std::size_t N>
struct HeldTraits<std::array<E, N>> : internal::HeldItems<std::array<E, N>> {};

}  // namespace engine
