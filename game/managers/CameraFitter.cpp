/*
 * Multiplies the camera's half height by screen aspect over design aspect: at 9 by 16, a 1080 by
 * 1920 screen gives 120 × 1/120 = 1.
 */
#include "game/managers/CameraFitter.h"

#include "engine/World.h"
#include "engine/camera/Camera.h"
#include "engine/display/Screen.h"

namespace game {

void CameraFitter::OnCreated() {
  const auto& screen = GetWorld().Service<engine::Screen>();
  const auto camera = engine::Camera::Main(GetWorld());
  const float width = static_cast<float>(screen.Width());
  const float height = static_cast<float>(screen.Height());
  camera->SetOrthoHalfHeight(width / baseWidth * (baseHeight / height) * camera->OrthoHalfHeight());
}

}  // namespace game
