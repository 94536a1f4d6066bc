/*
 * Activates at once when the SDK is initialised, otherwise from the callback given to Initialize.
 * Resuming repeats the same check, so it also covers an SDK not yet initialised.
 */
#include "game/managers/AnalyticsManager.h"

#include "engine/World.h"
#include "engine/platform/SocialSdk.h"

namespace game {

void AnalyticsManager::AnalyticsInitialize() {
  auto& sdk = GetWorld().Service<engine::SocialSdk>();
  if (sdk.IsInitialized()) {
    sdk.ActivateApp();
    return;
  }
  engine::World* world = &GetWorld();  // the world outlives the SDK it owns
  sdk.Initialize([world] { world->Service<engine::SocialSdk>().ActivateApp(); });
}

void AnalyticsManager::OnPause(bool paused) {
  if (!paused) AnalyticsInitialize();
}

}  // namespace game
