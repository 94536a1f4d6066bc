#pragma once
// The demo scene's assets: the colour lists with their materials, the animation graphs of the boxes,
// the box models and the screens, and the pictures of the ratings and the floor.

#include <memory>
#include <vector>

#include "engine/animation/ControllerGraph.h"
#include "engine/render/FlatImage.h"
#include "engine/ui/Picture.h"
#include "game/giftbox/DataGiftBoxColor.h"

namespace game::showcase {

class DemoContent {
 public:
  DemoContent() = delete;

  // Six colours, each a main and a sub (ribbon) material; the pastel list has its own materials.
  [[nodiscard]] static std::shared_ptr<DataGiftBoxColorList> VividColors();
  [[nodiscard]] static std::shared_ptr<DataGiftBoxColorList> PastelColors();

  // The box: "Stanby" slides it in from the waiting place (its end opens the lid), "Clear" plays the
  // clear clip whose events start the match effect, hand the clear over and destroy the box.
  [[nodiscard]] static std::shared_ptr<const engine::ControllerGraph> GiftBoxGraph();
  // A box model's bound state, whose end puts the lid back on.
  [[nodiscard]] static std::shared_ptr<const engine::ControllerGraph> GiftBoxModelGraph();
  // The battle screen's timer ("IsHurry"), last-seconds count ("DoCountDown", state "Init"), combo
  // text ("ShowCombo") and rating popup (ends with its "OnAnimEnd" event).
  [[nodiscard]] static std::shared_ptr<const engine::ControllerGraph> TimerGraph();
  [[nodiscard]] static std::shared_ptr<const engine::ControllerGraph> CountDownGraph();
  [[nodiscard]] static std::shared_ptr<const engine::ControllerGraph> ComboTextGraph();
  [[nodiscard]] static std::shared_ptr<const engine::ControllerGraph> RatingPopupGraph();
  // The match effect's one clip: the disc swells and the effect ends with the clip.
  [[nodiscard]] static std::shared_ptr<const engine::ControllerGraph> MatchEffectGraph();

  // One picture per rating, GOOD to AWESOME, and the scale each is shown at.
  [[nodiscard]] static std::vector<std::shared_ptr<engine::Picture>> RatingPictures();
  [[nodiscard]] static std::vector<float> RatingScales();
  // The floor pictures the debug header switches between.
  [[nodiscard]] static std::vector<std::shared_ptr<engine::FlatImage>> FloorPictures();

  // Seconds of the box clips (the player waits on them).
  static constexpr float READY_LENGTH = 0.4f;
  static constexpr float CLEAR_MOVE_START = 0.45f;
  static constexpr float CLEAR_LENGTH = 0.9f;
  static constexpr float BOUND_LENGTH = 0.3f;
  static constexpr float MATCH_EFFECT_LENGTH = 0.5f;
  // The combo text's pop as it shows: it starts this much larger and settles at its size.
  static constexpr float COMBO_POP_SCALE = 1.2f;
};

}  // namespace game::showcase
