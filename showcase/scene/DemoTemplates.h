#pragma once
// The demo scene's templates, built by code and kept outside the running scene until cloned: the
// piece model, the gift box, the box models, the rating popup and the five screens.

#include <memory>
#include <vector>

#include "engine/World.h"
#include "game/giftbox/GiftBoxBase.h"
#include "game/giftbox/GiftBoxModel.h"
#include "game/screens/UiManager.h"
#include "game/screens/UiRating.h"

namespace game::showcase {

class DemoTemplates {
 public:
  // The screen size the screen templates are laid out for.
  static constexpr float SCREEN_WIDTH = 1080.0f;
  static constexpr float SCREEN_HEIGHT = 1920.0f;
  // The piece's radius in world units.
  static constexpr float PIECE_RADIUS = 0.35f;

  // A sphere with a collider; material slot 0 takes the piece's colour.
  [[nodiscard]] static engine::Ref<engine::Entity> PieceModel(engine::World& world);
  // The box: its controller and its hidden match effect.
  [[nodiscard]] static engine::Ref<GiftBoxBase> GiftBox(engine::World& world);
  // Box models of 2, 3, 4 and 5 slots, each with a lid and marked materials.
  [[nodiscard]] static std::vector<engine::Ref<GiftBoxModel>> GiftBoxModels(engine::World& world);
  [[nodiscard]] static engine::Ref<UiRating> RatingPopup(engine::World& world);
  // The setup list of the five screens, in build order: home, battle, win, lose, header.
  [[nodiscard]] static std::vector<UiSetup> Screens(engine::World& world, const engine::Ref<UiRating>& ratingTemplate);
};

}  // namespace game::showcase
