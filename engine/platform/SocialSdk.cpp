/*
 * Keeps an initialised flag and call counts, so that ActivateApp counts an event only after
 * Initialize.
 */
#include "engine/platform/SocialSdk.h"

#include "engine/Log.h"

namespace engine {

void SocialSdk::Initialize(const std::function<void()>& on_initialized) {
  // Set before the callback runs, so the callback can already call ActivateApp.
  initialized_ = true;
  ++initialize_count_;
  Log::Info("Social SDK stand-in: initialised");
  if (on_initialized) on_initialized();
}

void SocialSdk::ActivateApp() {
  if (!initialized_) {
    Log::Warning("Social SDK stand-in: activate-app before initialisation was not sent");
    return;
  }
  ++activate_app_count_;
  Log::Info("Social SDK stand-in: activate-app sent");
}

}  // namespace engine
