#pragma once
// Base of the framework's scene singletons: the first component of a class to be created becomes
// the class's instance. A later duplicate is neither registered nor destroyed; a registered
// component that the engine destroyed counts as none, so the next one created takes its place.

#include "engine/Component.h"
#include "engine/Object.h"
#include "engine/World.h"

namespace vemlo {

template <class T>
class Singleton : public engine::Component {
 public:
  // The registered component: empty when none was registered, and testing false once the
  // registered component has been destroyed.
  [[nodiscard]] static engine::Ref<T> GetInstance() { return ms_Instance; }

  // Destroys the registered component (not necessarily this one) at the end of the frame, and
  // forgets it in every case.
  void DestroyInstance() {
    if (ms_Instance) ms_Instance->GetWorld().Destroy(ms_Instance);
    ms_Instance = nullptr;
  }
  // The same with an immediate destroy.
  void DestroyImmediateInstance() {
    if (ms_Instance) ms_Instance->GetWorld().DestroyImmediate(ms_Instance);
    ms_Instance = nullptr;
  }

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

}  // namespace vemlo
