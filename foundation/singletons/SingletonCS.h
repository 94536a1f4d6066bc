#pragma once
// Base of the framework's plain-object singletons. The instance is made the first time the class's
// static members are touched (once per process); Dispose runs the release hook and clears it, and
// CreateInstance makes a new one when there is none.
//
// GetInstance is a plain read; CreateInstance and Dispose must not run at the same time as any
// other call on the same class.

#include <memory>

namespace vemlo {

template <class T>
class SingletonCS {
 public:
  SingletonCS() = default;
  virtual ~SingletonCS() = default;
  SingletonCS(const SingletonCS&) = delete;
  SingletonCS& operator=(const SingletonCS&) = delete;

  [[nodiscard]] static std::shared_ptr<T> GetInstance() { return Storage(); }

  static std::shared_ptr<T> CreateInstance() {
    auto& instance = Storage();
    if (!instance) instance = std::make_shared<T>();
    return instance;
  }

  // Runs this object's release hook, then clears the class's instance, whichever object it is.
  virtual void Dispose() {
    OnDispose();
    Storage().reset();
  }

  // Puts the class back in its just-initialised state, with a fresh instance (test fixtures).
  static void ResetForTests() { Storage() = std::make_shared<T>(); }

 protected:
  virtual void OnDispose() = 0;

 private:
  // The class's instance; its initialiser is the once-per-process type initialisation.
  static std::shared_ptr<T>& Storage() {
    static std::shared_ptr<T> ms_Instance = std::make_shared<T>();
    return ms_Instance;
  }
};

}  // namespace vemlo
