#pragma once
// A group setting over a UI subtree: an alpha that multiplies the alpha of everything under it, and
// whether the subtree can be interacted with and whether it blocks pointer raycasts (a subtree that
// does not is invisible to the pointer: touches go to what lies below it). Groups nest: the settings
// of every active, enabled group above an element combine.

#include "engine/Component.h"

namespace engine {

class UiGroup final : public Component {
 public:
  [[nodiscard]] float Alpha() const noexcept { return alpha_; }
  // Kept within 0 to 1.
  void SetAlpha(float alpha) noexcept;
  [[nodiscard]] bool AcceptsInput() const noexcept { return accepts_input_; }
  void SetAcceptsInput(bool accepts) noexcept { accepts_input_ = accepts; }
  [[nodiscard]] bool BlocksHits() const noexcept { return blocks_raycasts_; }
  void SetBlocksHits(bool blocks) noexcept { blocks_raycasts_ = blocks; }

  // The combined settings of the groups on `entity` and above it.
  [[nodiscard]] static float CombinedAlpha(const Entity& entity);
  [[nodiscard]] static bool AllowsInteraction(const Entity& entity);
  [[nodiscard]] static bool AllowsHits(const Entity& entity);

 protected:
  [[nodiscard]] std::shared_ptr<Component> OnClone() const override;

 private:
  float alpha_ = 1.0f;
  bool accepts_input_ = true;
  bool blocks_raycasts_ = true;
};

}  // namespace engine
