#pragma once
// Comparable callbacks. A delegate is a callable plus what it is bound to, so "remove the first
// equal handler" can find the handler again: two delegates are equal when they call the same free
// function, or the same member function on the same instance, or are copies of one functor delegate.

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "engine/Errors.h"

namespace engine {

template <class Signature>
class Delegate;

template <class R, class... Args>
class Delegate<R(Args...)> {
 public:
  using FreeFunction = R (*)(Args...);

  Delegate() = default;
  Delegate(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): mirrors a null callback

  // A free function; equal to every delegate of the same function.
  Delegate(FreeFunction function) {  // NOLINT(google-explicit-constructor)
    if (function) BindFree(function);
  }
  // A member function bound to an instance the caller keeps alive; equal when both match.
  template <class T, class Member>
    requires std::is_member_function_pointer_v<Member>
  Delegate(T* instance, Member member) {
    static_assert(sizeof(Member) <= kKeySize, "member function pointer too large for a delegate key");
    if (!instance) throw ArgumentNullError("Delegate target cannot be null.");
    instance_ = instance;
    StoreKey(member);
    thunk_ = [](const Delegate& self, Args... args) -> R {
      Member m;
      std::memcpy(&m, self.key_, sizeof m);
      return std::invoke(m, static_cast<T*>(const_cast<void*>(self.instance_)), std::forward<Args>(args)...);
    };
  }

  // Any other callable (a lambda, a bound functor). Each such delegate is its own identity; copies
  // of it compare equal, two delegates made from equal-looking lambdas do not.
  // A lambda without captures counts as the free function it converts to.
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, Delegate> && !std::is_same_v<std::decay_t<F>, FreeFunction> &&
             !std::is_same_v<std::decay_t<F>, std::nullptr_t> && std::is_invocable_r_v<R, std::decay_t<F>&, Args...>)
  Delegate(F&& functor) {  // NOLINT(google-explicit-constructor)
    using Stored = std::decay_t<F>;
    if constexpr (std::is_convertible_v<Stored, FreeFunction>) {
      BindFree(static_cast<FreeFunction>(functor));
    } else {
      auto stored = std::make_shared<Stored>(std::forward<F>(functor));
      instance_ = stored.get();
      owned_ = std::move(stored);
      thunk_ = [](const Delegate& self, Args... args) -> R {
        return std::invoke(*static_cast<Stored*>(const_cast<void*>(self.instance_)), std::forward<Args>(args)...);
      };
    }
  }

  R operator()(Args... args) const {
    if (!thunk_) throw NullReferenceError("Delegate is empty.");
    return thunk_(*this, std::forward<Args>(args)...);
  }

  explicit operator bool() const noexcept { return thunk_ != nullptr; }

  friend bool operator==(const Delegate& a, const Delegate& b) noexcept {
    return a.thunk_ == b.thunk_ && a.instance_ == b.instance_ && std::memcmp(a.key_, b.key_, kKeySize) == 0;
  }
  friend bool operator==(const Delegate& a, std::nullptr_t) noexcept { return !a.thunk_; }

 private:
  static constexpr std::size_t kKeySize = 2 * sizeof(void*);

  void BindFree(FreeFunction function) {
    StoreKey(function);
    thunk_ = [](const Delegate& self, Args... args) -> R {
      FreeFunction f;
      std::memcpy(&f, self.key_, sizeof f);
      return f(std::forward<Args>(args)...);
    };
  }

  template <class K>
  void StoreKey(const K& key) {
    static_assert(std::is_trivially_copyable_v<K>);
    std::memcpy(key_, &key, sizeof key);
  }

  R (*thunk_)(const Delegate&, Args...) = nullptr;
  const void* instance_ = nullptr;
  alignas(std::max_align_t) unsigned char key_[kKeySize] = {};
  std::shared_ptr<void> owned_;  // storage of a functor delegate, shared by its copies
};

}  // namespace engine
