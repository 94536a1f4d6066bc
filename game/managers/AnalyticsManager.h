#pragma once
// The social network's app activation: sent at start-up and again each time the app resumes from a
// pause, initialising the SDK first when it is not yet. The game sends no analytics events.

#include "foundation/singletons/Singleton.h"

namespace game {

class AnalyticsManager : public vemlo::Singleton<AnalyticsManager> {
 public:
  void AnalyticsInitialize();

 protected:
  void OnPause(bool paused) override;
};

}  // namespace game
