/*
 * Shows one rating's picture and destroys its own entity when the clip event "OnAnimEnd" arrives.
 * The rating's enum value, 0 to 3, is the index into both the picture list and the scale list, so
 * both must keep the enum's order.
 */
#include "game/screens/UiRating.h"

#include "game/CloneFields.h"
#include "engine/World.h"

namespace game {

std::string_view ComboRatingName(E_COMBO_RATING rating) noexcept {
  switch (rating) {
    case E_COMBO_RATING::GOOD: return "GOOD";
    case E_COMBO_RATING::WAOUH: return "WAOUH";
    case E_COMBO_RATING::AMAZING: return "AMAZING";
    case E_COMBO_RATING::AWESOME: return "AWESOME";
  }
  // Reached only by a value outside the four enumerators, such as a cast from 7.
  return "?";
}

void UiRating::SetImage(E_COMBO_RATING rate) {
  const auto index = static_cast<std::size_t>(rate);
  m_ImagePicture->SetPicture(m_RatingPictureList.at(index));
  m_ImagePicture->FitPictureSize();
  const float k = m_RatingScale.at(index);
  m_ImagePicture->GetTransform().SetLocalScale({k, k, k});
}

void UiRating::OnAnimEnd() { GetWorld().Destroy(EntityRef()); }

bool UiRating::ReceiveClipEvent(std::string_view handler) {
  static const engine::ClipEventTable<UiRating> table{{"OnAnimEnd", &UiRating::OnAnimEnd}};
  return table.Invoke(*this, handler);
}

std::shared_ptr<engine::Component> UiRating::OnClone() const { return CloneFields(*this); }

void UiRating::OnRemapReferences(const engine::CloneContext& context) { RemapFields(*this, context); }

}  // namespace game
