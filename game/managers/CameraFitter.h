#pragma once
// Fits the main camera's view to the screen's aspect once, when it is created: a screen of the design
// aspect keeps the camera's orthographic size, a taller one gets a smaller size so that the design
// width still fits.

#include "engine/Component.h"

namespace game {

class CameraFitter : public engine::Component {
 public:
  static constexpr float DEFAULT_BASE_WIDTH = 9.0f;
  static constexpr float DEFAULT_BASE_HEIGHT = 16.0f;

  // The design aspect is set before the component's creation hook reads it.
  explicit CameraFitter(float baseWidth = DEFAULT_BASE_WIDTH, float baseHeight = DEFAULT_BASE_HEIGHT) noexcept
      : baseWidth(baseWidth), baseHeight(baseHeight) {}

  float baseWidth;
  float baseHeight;

 protected:
  void OnCreated() override;
};

}  // namespace game
