#pragma once
// The root of a UI: the rectangle that covers the screen (or a camera's view) and that every UI element
// under it is laid out in. The root keeps its own rectangle and pose in step with the screen:
//
// - ScreenOverlay: drawn over everything; its world units are screen pixels divided by the scale
//   factor, with the lower-left corner of the screen at the root's lower-left corner.
// - Camera: a plane `CameraDistance()` in front of the root's camera, facing it and scaled to fill the
//   camera's view exactly, so one unit of the root is still one pixel divided by the scale factor.
//   Without a camera it behaves as an overlay.
//
// A UI root owns the UiRect of its entity (added when missing) and is kept up to date when the screen
// changes and, for a camera root, at every frame's UI event pass (the camera may move).

#include "engine/Component.h"
#include "engine/ui/UiRect.h"

namespace engine {

class Camera;

enum class UiRootMode { ScreenOverlay, Camera };

class UiRoot final : public Component {
 public:
  static constexpr float kDefaultPlaneDistance = 100.0f;

  [[nodiscard]] UiRootMode Mode() const noexcept { return mode_; }
  void SetMode(UiRootMode mode);
  [[nodiscard]] Ref<Camera> GetCamera() const noexcept { return camera_; }
  void SetCamera(const Ref<Camera>& camera);
  [[nodiscard]] float CameraDistance() const noexcept { return plane_distance_; }
  void SetCameraDistance(float distance);
  // Screen pixels per UI unit; must be positive.
  [[nodiscard]] float ScaleFactor() const noexcept { return scale_factor_; }
  void SetScaleFactor(float factor);
  // Among overlay roots, and among camera roots of one camera, higher orders are drawn (and hit) first.
  [[nodiscard]] int DrawOrder() const noexcept { return sort_order_; }
  void SetDrawOrder(int order) noexcept { sort_order_ = order; }

  // The camera the root's UI is seen through: its camera in camera mode, none for an overlay.
  [[nodiscard]] Camera* EventCamera() const;
  [[nodiscard]] UiRect& Rect() const;

  // Brings the root's rectangle and pose in line with the screen and the camera.
  void Refresh();

 protected:
  void OnCreated() override;
  void OnEnabled() override;
  void OnDisabled() override;
  void OnDestroyed() override;

 private:
  UiRootMode mode_ = UiRootMode::ScreenOverlay;
  Ref<Camera> camera_;
  float plane_distance_ = kDefaultPlaneDistance;
  float scale_factor_ = 1.0f;
  int sort_order_ = 0;
  bool listening_ = false;
};

}  // namespace engine
