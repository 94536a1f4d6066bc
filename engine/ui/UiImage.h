#pragma once
// A UI image: draws a picture (or a plain colour without one) over its rectangle, stretched, nine-sliced
// or filled from the left by a fraction.

#include <memory>

#include "engine/ui/Picture.h"
#include "engine/ui/UiGraphic.h"

namespace engine {

enum class UiImageKind { Simple, Sliced, Filled };

class UiImage final : public UiGraphic {
 public:
  [[nodiscard]] const std::shared_ptr<Picture>& GetPicture() const noexcept { return picture_; }
  void SetPicture(std::shared_ptr<Picture> picture) noexcept { picture_ = std::move(picture); }
  [[nodiscard]] UiImageKind Kind() const noexcept { return kind_; }
  void SetKind(UiImageKind kind) noexcept { kind_ = kind; }
  // The drawn fraction of a filled image, kept within 0 to 1 (NaN counts as 0).
  [[nodiscard]] float FillFraction() const noexcept { return fill_amount_; }
  void SetFillFraction(float amount) noexcept;

  // Sizes the rectangle to the picture's native size; without a picture nothing changes.
  void FitPictureSize();
  [[nodiscard]] Vector2 PreferredSize() const override;
  // The part of the local rectangle that is drawn: all of it, or the left FillFraction() of a filled image.
  [[nodiscard]] engine::Rect DrawnLocalRect() const;
  // The colour drawn at a local point of the rectangle: the picture's texel (nine-sliced when the
  // image is sliced and the picture has borders) tinted by the drawn colour; the drawn colour alone
  // without a picture; clear outside the drawn part.
  [[nodiscard]] Color ColorAt(const Vector2& local_point) const;

 protected:
  [[nodiscard]] std::shared_ptr<Component> OnClone() const override;

 private:
  std::shared_ptr<Picture> picture_;
  UiImageKind kind_ = UiImageKind::Simple;
  float fill_amount_ = 1.0f;
};

}  // namespace engine
