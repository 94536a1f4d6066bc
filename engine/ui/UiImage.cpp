/*
 * Works out which part of its rectangle an image covers and what colour it has at a point there.
 * The fill fraction cuts the drawn part, then the point is mapped to a texel and tinted with the
 * group-faded colour.
 */
#include "engine/ui/UiImage.h"

#include <algorithm>
#include <cmath>

namespace engine {

std::shared_ptr<Component> UiImage::OnClone() const {
  auto copy = std::make_shared<UiImage>();
  CopyGraphicSettingsTo(*copy);
  copy->picture_ = picture_;
  copy->kind_ = kind_;
  copy->fill_amount_ = fill_amount_;
  return copy;
}

void UiImage::SetFillFraction(float amount) noexcept { fill_amount_ = std::isnan(amount) ? 0.0f : math::ClampUnit(amount); }

void UiImage::FitPictureSize() {
  if (picture_) Rect().SetRectSize(picture_->PictureSize());
}

Vector2 UiImage::PreferredSize() const { return picture_ ? picture_->PictureSize() : Vector2::Zero(); }

engine::Rect UiImage::DrawnLocalRect() const {
  engine::Rect r = Rect().LocalRect();
  // Only the width shrinks, so the left edge stays put: 200 wide at 0.25 draws the left 50.
  if (kind_ == UiImageKind::Filled) r.width *= fill_amount_;
  return r;
}

Color UiImage::ColorAt(const Vector2& local_point) const {
  if (!DrawnLocalRect().Contains(local_point)) return Color::Clear();
  const Color tint = DrawnColor();
  if (!picture_) return tint;
  // Mapping uses the full rectangle, not the drawn part, so a partial fill crops the picture
  // instead of squeezing it.
  const engine::Rect r = Rect().LocalRect();
  const Vector2 from_corner = local_point - r.Min();
  const Vector2 texel = kind_ == UiImageKind::Sliced && picture_->HasBorder()
                            ? picture_->SlicedTexel(r.Size(), from_corner)
                            : picture_->StretchedTexel(r.Size(), from_corner);
  const Texture& texture = *picture_->GetTexture();
  // A point on the far edge can map to the texture's width, one past the last column, so the index
  // is clamped.
  const int x = std::clamp(static_cast<int>(math::Floor(texel.x)), 0, texture.Width() - 1);
  const int y = std::clamp(static_cast<int>(math::Floor(texel.y)), 0, texture.Height() - 1);
  return texture.GetPixel(x, y) * tint;
}

}  // namespace engine
