#pragma once
// Base of the framework's scene singletons: the first component of a class to be created becomes
// the class's instance. A later duplicate is neither registered nor destroyed; a registered
// component that the engine destroyed counts as none, so the next one created takes its place.

#include "engine/Component.h"
#include "engine/Object.h"
#include "engine/World.h"

namespace vemlo {

namespace internal {

// The registration every component singleton shares (Singleton, the task singletons). `Base` is
// the component class the singleton derives from.
template <class T, class Base>
class ComponentSingleton : public Base {
 public:
  // The registered component: empty when none was registered, and testing false once the
  // registered component has been destroyed.
  [[nodiscard]] static engine::Ref<T> GetInstance() { return ms_Instance; }

  // Forgets the registered instance; test fixtures call this so tests never depend on their order.
  static void ResetForTests() { ms_Instance = nullptr; }

 protected:
  void SetInstance(engine::Ref<T> instance) { ms_Instance = std::move(instance); }

  // Registers this component when no live instance is registered. Deriving classes that override
  // the hook call this first.
  void OnCreated() override {
    if (ms_Instance) return;
    // A component that is not a T stores none.
    SetInstance(engine::RefTo(this).template As<T>());
  }

 private:
  static inline engine::Ref<T> ms_Instance;
};

}  // namespace internal

template <class T>
class Singleton : public internal::ComponentSingleton<T, engine::Component> {
 public:
  // Destroys the registered component (not necessarily this one) at the end of the frame, and
  // forgets it in every case.
  void DestroyInstance() {
    if (const auto instance = this->GetInstance()) instance->GetWorld().Destroy(instance);
    this->SetInstance(nullptr);
  }
  // The same with an immediate destroy.
  void DestroyImmediateInstance() {
    if (const auto instance = this->GetInstance()) instance->GetWorld().DestroyNow(instance);
    this->SetInstance(nullptr);
  }
};

}  // namespace vemlo
