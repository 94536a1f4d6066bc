#pragma once
// Base of the framework's plain-object singletons. The instance is made the first time the class's
// static members are touched (once per process); Dispose runs the release hook and clears it, and
// CreateInstance makes a new one when there is none.
//
// GetInstance may be called from any thread, also while another thread disposes or replaces the
// instance: the reader gets the instance with its own reference, or none, never an object being
// freed. CreateInstance and Dispose are to be called from one thread at a time.

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "engine/Disposable.h"

namespace vemlo {

namespace internal {

// A shared pointer that any thread may read while one thread replaces it. Each read or write holds
// a flag for the few instructions of a reference-count change, as an atomic shared pointer does
// inside; what a write replaces is released after the flag, so its destructor may use the slot.
template <class T>
class SharedSlot {
 public:
  explicit SharedSlot(std::shared_ptr<T> value) noexcept : value_(std::move(value)) {}
  SharedSlot(const SharedSlot&) = delete;
  SharedSlot& operator=(const SharedSlot&) = delete;

  [[nodiscard]] std::shared_ptr<T> Load() const {
    const Hold hold(busy_);
    return value_;
  }
  void Store(std::shared_ptr<T> value) {
    {
      const Hold hold(busy_);
      value_.swap(value);
    }
    // `value` now holds what was replaced and goes here, outside the hold.
  }

 private:
  class Hold {
   public:
    explicit Hold(std::atomic_flag& busy) noexcept : busy_(busy) {
      while (busy_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    ~Hold() { busy_.clear(std::memory_order_release); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    std::atomic_flag& busy_;
  };

  mutable std::atomic_flag busy_;
  std::shared_ptr<T> value_;
};

}  // namespace internal

template <class T>
class SingletonCS : public engine::Disposable {
 public:
  SingletonCS() = default;
  ~SingletonCS() override = default;
  SingletonCS(const SingletonCS&) = delete;
  SingletonCS& operator=(const SingletonCS&) = delete;

  [[nodiscard]] static std::shared_ptr<T> GetInstance() { return Storage().Load(); }

  static std::shared_ptr<T> CreateInstance() {
    auto& slot = Storage();
    if (auto existing = slot.Load()) return existing;
    auto made = std::make_shared<T>();
    slot.Store(made);
    return made;
  }

  // Runs this object's release hook, then clears the class's instance, whichever object it is.
  void Dispose() override {
    OnDispose();
    Storage().Store(nullptr);
  }

  // Puts the class back in its just-initialised state, with a fresh instance (test fixtures).
  static void ResetForTests() { Storage().Store(std::make_shared<T>()); }

 protected:
  virtual void OnDispose() = 0;

 private:
  // The class's instance; its initialiser is the once-per-process type initialisation.
  static internal::SharedSlot<T>& Storage() {
    static internal::SharedSlot<T> ms_Instance(std::make_shared<T>());
    return ms_Instance;
  }
};

}  // namespace vemlo
