#pragma once
// A camera: looks along its entity's local +Z (X right, Y up) and maps the world to screen pixels
// through its viewport, in perspective or orthographic projection. Screen points have their origin
// at the lower left of the screen; a screen point's z is the distance in front of the camera, along
// its forward axis. The entity's scale does not affect the camera.

#include <vector>

#include "engine/Component.h"
#include "engine/math/Math.h"
#include "engine/math/Ray.h"
#include "engine/math/Rect.h"

namespace engine {

enum class CameraProjection { Perspective, Orthographic };

class Camera : public Component {
 public:
  static constexpr float kDefaultFieldOfView = 60.0f;
  static constexpr float kDefaultOrthographicSize = 5.0f;
  static constexpr float kDefaultNearClip = 0.3f;
  static constexpr float kDefaultFarClip = 1000.0f;

  // The main camera of the current world (or of `world`): the first enabled camera, in the order
  // they were enabled, that is marked main and whose entity is active. Empty when there is none.
  [[nodiscard]] static Ref<Camera> Main();
  [[nodiscard]] static Ref<Camera> Main(World& world);
  // Every enabled camera with an active entity, in the order they were enabled.
  [[nodiscard]] static std::vector<Ref<Camera>> ListAll(World& world);

  [[nodiscard]] bool IsMain() const noexcept { return is_main_; }
  void SetMain(bool is_main) noexcept { is_main_ = is_main; }

  [[nodiscard]] CameraProjection Projection() const noexcept { return projection_; }
  void SetProjection(CameraProjection projection) noexcept { projection_ = projection; }
  [[nodiscard]] bool IsOrthographic() const noexcept { return projection_ == CameraProjection::Orthographic; }
  // Half the height of the orthographic view, in world units; must be positive.
  [[nodiscard]] float OrthoHalfHeight() const noexcept { return orthographic_size_; }
  void SetOrthoHalfHeight(float size);
  // The vertical field of view in degrees, between 0 and 180 exclusive.
  [[nodiscard]] float VerticalFov() const noexcept { return field_of_view_; }
  void SetVerticalFov(float degrees);
  [[nodiscard]] float NearClip() const noexcept { return near_clip_; }
  [[nodiscard]] float FarClip() const noexcept { return far_clip_; }
  // 0 < near < far; anything else is an argument error.
  void SetClipPlanes(float near_clip, float far_clip);
  // The part of the screen the camera draws to, in fractions of the screen (0 to 1).
  [[nodiscard]] Rect Viewport() const noexcept { return viewport_; }
  void SetViewport(const Rect& viewport);
  // Drawing order: higher depths draw later, over lower ones.
  [[nodiscard]] float Depth() const noexcept { return depth_; }
  void SetDepth(float depth) noexcept { depth_ = depth; }

  // The viewport in screen pixels, and its width over its height.
  [[nodiscard]] Rect ViewportPixels() const;
  [[nodiscard]] float Aspect() const;

  [[nodiscard]] Vector3 ScreenPointOf(const Vector3& world_point) const;
  // The world point under a screen point (x, y) at distance z in front of the camera.
  [[nodiscard]] Vector3 WorldPointAt(const Vector3& screen_point) const;
  // The ray from the near plane through a screen point: from the camera's position outwards in
  // perspective, along the forward axis in orthographic projection.
  [[nodiscard]] Ray RayThroughScreenPoint(const Vector2& screen_point) const;

 protected:
  void OnEnabled() override;
  void OnDisabled() override;

 private:
  // Half the extent of the view at distance 1 (perspective) or at any distance (orthographic).
  [[nodiscard]] Vector2 HalfExtent() const;
  // A screen point as a camera-local point at `distance` in front.
  [[nodiscard]] Vector3 ScreenToLocal(const Vector2& screen_point, float distance) const;

  bool is_main_ = false;
  CameraProjection projection_ = CameraProjection::Perspective;
  float orthographic_size_ = kDefaultOrthographicSize;
  float field_of_view_ = kDefaultFieldOfView;
  float near_clip_ = kDefaultNearClip;
  float far_clip_ = kDefaultFarClip;
  Rect viewport_{0.0f, 0.0f, 1.0f, 1.0f};
  float depth_ = 0.0f;
};

}  // namespace engine
