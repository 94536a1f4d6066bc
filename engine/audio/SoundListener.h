#pragma once
// The point the mix is heard from. One enabled listener hears everything (the mixer has no distance
// attenuation); with none, the mix is silent, and with more, the first one enabled hears. The
// software mixer warns when either happens.

#include "engine/Component.h"

namespace engine {

class SoundListener : public Component {
 protected:
  void OnEnabled() override;
  void OnDisabled() override;
};

}  // namespace engine
