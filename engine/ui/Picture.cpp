/*
 * Checks a picture's settings once, at construction, and afterwards maps points of a drawn image
 * to texture pixels. Both Create forms end in the constructor, so the mapping functions can count
 * on a positive size and density and on borders that fit. Stretching is one proportion per axis;
 * slicing treats each axis on its own and adds the rectangle's corner afterwards.
 */
#include "engine/ui/Picture.h"

#include "engine/Errors.h"

namespace engine {

namespace {

// One axis of a nine-slice: `low` and `high` border pixels of a `pixels`-wide source drawn `length`
// units long at `units_per_pixel`; returns the source pixel under `at`.
float SliceAxis(float at, float length, float pixels, float low, float high, float units_per_pixel) {
  float low_units = low * units_per_pixel;
  float high_units = high * units_per_pixel;
  const float borders = low_units + high_units;
  // Too short for both borders: they share the length in proportion. With 10-pixel borders at one
  // unit per pixel and a length of 10, each gets 5 units and still shows all its 10 pixels.
  if (borders > length && borders > 0.0f) {
    const float shrink = length / borders;
    low_units *= shrink;
    high_units *= shrink;
  }
  if (at < low_units) return low_units > 0.0f ? at / low_units * low : 0.0f;
  // Tested before the middle, so that when the borders fill the whole length nothing is divided by
  // an empty middle.
  if (at >= length - high_units) {
    const float into = at - (length - high_units);
    return pixels - high + (high_units > 0.0f ? into / high_units * high : 0.0f);
  }
  const float middle_units = length - low_units - high_units;
  // With 30 pixels, borders of 10 and a length of 50 at one unit per pixel, at = 25 gives 10 + 15
  // / 30 * 10 = 15.
  return low + (at - low_units) / middle_units * (pixels - low - high);
}

}  // namespace

Picture::Picture(std::shared_ptr<Texture> texture, const Settings& settings)
    : texture_(std::move(texture)), settings_(settings) {
  if (!texture_) throw ArgumentNullError("A picture needs a texture.");
  const Rect& r = settings_.rect;
  // The negated comparison also refuses a NaN width or height.
  if (!(r.width > 0.0f && r.height > 0.0f) || r.x < 0.0f || r.y < 0.0f ||
      r.MaxX() > static_cast<float>(texture_->Width()) || r.MaxY() > static_cast<float>(texture_->Height()))
    throw ArgumentError("A picture's rectangle must lie inside its texture.");
  if (!(settings_.pixels_per_unit > 0.0f)) throw ArgumentError("A picture's pixels per unit must be positive.");
  const Vector4& b = settings_.border;
  if (b.x < 0.0f || b.y < 0.0f || b.z < 0.0f || b.w < 0.0f || b.x + b.z > r.width || b.y + b.w > r.height)
    throw ArgumentError("A picture's borders must be non-negative and fit its rectangle.");
}

std::shared_ptr<Picture> Picture::Create(std::shared_ptr<Texture> texture, const Settings& settings) {
  return std::make_shared<Picture>(std::move(texture), settings);
}

std::shared_ptr<Picture> Picture::Create(std::shared_ptr<Texture> texture) {
  // Needed ahead of the constructor's own check, because the texture's size is read first.
  if (!texture) throw ArgumentNullError("A picture needs a texture.");
  Settings settings;
  settings.rect = {0.0f, 0.0f, static_cast<float>(texture->Width()), static_cast<float>(texture->Height())};
  return Create(std::move(texture), settings);
}

bool Picture::HasBorder() const noexcept {
  const Vector4& b = settings_.border;
  return b.x > 0.0f || b.y > 0.0f || b.z > 0.0f || b.w > 0.0f;
}

Vector2 Picture::PictureSize() const {
  // At 200 pixels per unit the factor is 0.5, so a 100-pixel-wide picture measures 50 UI units.
  return settings_.rect.Size() * (kReferencePixelsPerUnit / settings_.pixels_per_unit);
}

Vector2 Picture::StretchedTexel(const Vector2& size, const Vector2& point) const {
  const Rect& r = settings_.rect;
  // Both sides of the size must be non-zero, since they divide here.
  return {r.x + point.x / size.x * r.width, r.y + point.y / size.y * r.height};
}

Vector2 Picture::SlicedTexel(const Vector2& size, const Vector2& point) const {
  const Rect& r = settings_.rect;
  const Vector4& b = settings_.border;
  const float units_per_pixel = kReferencePixelsPerUnit / settings_.pixels_per_unit;
  return {r.x + SliceAxis(point.x, size.x, r.width, b.x, b.z, units_per_pixel),
          r.y + SliceAxis(point.y, size.y, r.height, b.y, b.w, units_per_pixel)};
}

}  // namespace engine
