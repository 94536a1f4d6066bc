#pragma once
// Textures generated pixel by pixel, so a debug menu needs no art: a rounded rectangle in a flat,
// a raised and a sunken look, a check mark and an arrow. Each call makes a new size × size texture
// and uploads it. The constants are single precision; pixel (0, 0) is the lower-left corner, so the
// raised and sunken shading lies on the upper rows.

#include <memory>

#include "engine/ui/Picture.h"
#include "engine/ui/Texture.h"

namespace vemlo {

class DebugMenuUtility {
 public:
  DebugMenuUtility() = delete;

  [[nodiscard]] static std::shared_ptr<engine::Texture> GenerateRectTexture(int size);
  [[nodiscard]] static std::shared_ptr<engine::Texture> GenerateConvexRectTexture(int size);
  [[nodiscard]] static std::shared_ptr<engine::Texture> GenerateSunkenRectTexture(int size);
  [[nodiscard]] static std::shared_ptr<engine::Texture> GenerateCheckmarkTexture(int size);
  [[nodiscard]] static std::shared_ptr<engine::Texture> GenerateArrowTexture(int size);

  // The size of the textures the tab bar and the window header are drawn with.
  static constexpr int SLICED_TEXTURE_SIZE = 32;
  // A nine-slice picture of a generated SLICED_TEXTURE_SIZE texture: the whole texture, centred
  // pivot, 100 pixels per unit, no extrusion, a full-rectangle mesh and a border of 10 on each side.
  [[nodiscard]] static std::shared_ptr<engine::Picture> CreateSlicedPicture(std::shared_ptr<engine::Texture> texture);
};

}  // namespace vemlo
