#pragma once
// A rating popup of the battle screen: a picture per rating, shown at its own scale, that removes
// itself at the end of its animation.

#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/Component.h"
#include "engine/animation/ClipEvents.h"
#include "engine/ui/Picture.h"
#include "engine/ui/UiImage.h"

namespace game {

enum class E_COMBO_RATING { GOOD = 0, WAOUH = 1, AMAZING = 2, AWESOME = 3 };

// The rating's name as the screen shows it ("GOOD", "WAOUH", ...).
[[nodiscard]] std::string_view ComboRatingName(E_COMBO_RATING rating) noexcept;

class UiRating : public engine::Component, public engine::IClipEventReceiver {
 public:
  // The rating's picture at its native size, and the image scaled by the rating's scale. A rating
  // beyond either list is an out-of-range error.
  void SetImage(E_COMBO_RATING rate);
  // Animation event at the end of the popup's clip: the popup goes.
  void OnAnimEnd();
  bool ReceiveClipEvent(std::string_view handler) override;

  engine::Ref<engine::UiImage> m_ImagePicture;
  std::vector<std::shared_ptr<engine::Picture>> m_RatingPictureList;  // one per rating
  std::vector<float> m_RatingScale;                                    // one per rating

  // The scene fields a clone copies.
  auto Fields() { return std::tie(m_ImagePicture, m_RatingPictureList, m_RatingScale); }

 protected:
  [[nodiscard]] std::shared_ptr<engine::Component> OnClone() const override;
  void OnRemapReferences(const engine::CloneContext& context) override;
};

}  // namespace game
