#pragma once
// The effect a completed box leaves at the drop zone. It is shown when the box's model ends its
// bound animation, outlives the box, plays its own animation once and goes at that animation's end:
// the piece it marks is gone by then, and effects left behind would pile up over the drop zone.

#include <memory>
#include <string_view>

#include "engine/Component.h"
#include "engine/animation/ClipEvents.h"

namespace game {

class MatchEffect final : public engine::Component, public engine::IClipEventReceiver {
 public:
  // The clip event that ends the effect.
  static constexpr std::string_view END_EVENT = "OnMatchEffectEnd";

  // Animation event at the end of the effect's clip: the effect's entity goes.
  void OnMatchEffectEnd();
  bool ReceiveClipEvent(std::string_view handler) override;

 protected:
  [[nodiscard]] std::shared_ptr<engine::Component> OnClone() const override { return std::make_shared<MatchEffect>(); }
};

}  // namespace game
