#pragma once
// A picture: a rectangle of a texture with a pivot, a density (texture pixels per world unit) and
// optional nine-slice borders. UI images draw pictures; a sliced image keeps the border strips at their
// size and stretches only the middle.

#include <memory>
#include <string>

#include "engine/Object.h"
#include "engine/math/Math.h"
#include "engine/math/Rect.h"
#include "engine/ui/Texture.h"

namespace engine {

enum class PictureMesh { FullRect, Tight };

class Picture final : public Object {
 public:
  // UI units per world unit at which a picture shows its pixels one to one.
  static constexpr float kReferencePixelsPerUnit = 100.0f;

  struct Settings {
    Rect rect;                            // in texture pixels
    Vector2 pivot{0.5f, 0.5f};            // fractions of the rectangle
    float pixels_per_unit = 100.0f;       // positive
    unsigned extrude = 0;
    PictureMesh mesh = PictureMesh::Tight;
    Vector4 border;                       // left, bottom, right, top, in texture pixels
  };

  // A texture is required, the rectangle must lie inside it, the density must be positive and the
  // borders must be non-negative and fit the rectangle (left + right ≤ width, bottom + top ≤
  // height); anything else is an argument error.
  Picture(std::shared_ptr<Texture> texture, const Settings& settings);
  [[nodiscard]] static std::shared_ptr<Picture> Create(std::shared_ptr<Texture> texture, const Settings& settings);
  // The whole texture, centred, at the reference density.
  [[nodiscard]] static std::shared_ptr<Picture> Create(std::shared_ptr<Texture> texture);

  [[nodiscard]] const std::string& Name() const noexcept { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  [[nodiscard]] const std::shared_ptr<Texture>& GetTexture() const noexcept { return texture_; }
  [[nodiscard]] const Rect& TextureRect() const noexcept { return settings_.rect; }
  [[nodiscard]] Vector2 Pivot() const noexcept { return settings_.pivot; }
  [[nodiscard]] float PixelsPerWorldUnit() const noexcept { return settings_.pixels_per_unit; }
  [[nodiscard]] unsigned Extrude() const noexcept { return settings_.extrude; }
  [[nodiscard]] PictureMesh Mesh() const noexcept { return settings_.mesh; }
  [[nodiscard]] Vector4 Border() const noexcept { return settings_.border; }
  [[nodiscard]] bool HasBorder() const noexcept;

  // The size the picture has in UI units when shown one to one.
  [[nodiscard]] Vector2 PictureSize() const;
  // Where a point of an image of `size` UI units (from its lower-left corner) samples the texture,
  // in texture pixels: stretched over the whole rectangle, or nine-sliced with the borders kept at
  // their native size (shrunk in proportion when the image is smaller than its two borders).
  [[nodiscard]] Vector2 StretchedTexel(const Vector2& size, const Vector2& point) const;
  [[nodiscard]] Vector2 SlicedTexel(const Vector2& size, const Vector2& point) const;

 private:
  std::string name_;
  std::shared_ptr<Texture> texture_;
  Settings settings_;
};

}  // namespace engine
