#pragma once
// How game code reaches the preference store: one per world, World::Service<Preferences>(). It holds a
// memory store until the host installs the real one (a FilePreferenceStore under its data folder).

#include <memory>

#include "engine/prefs/PreferenceStore.h"

namespace engine {

class World;

class Preferences {
 public:
  explicit Preferences(World& /*world*/) : store_(std::make_shared<MemoryPreferenceStore>()) {}

  [[nodiscard]] IPreferenceStore& Store() const noexcept { return *store_; }
  // Installs the store to use from now on; null is an argument-null error.
  void Use(std::shared_ptr<IPreferenceStore> store);

 private:
  std::shared_ptr<IPreferenceStore> store_;
};

}  // namespace engine
