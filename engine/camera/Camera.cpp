/*
 * Keeps a list of enabled cameras per world and converts between world points and screen pixels.
 * OnEnabled and OnDisabled maintain the list, and Main and ListAll only look it up, so asking for
 * a camera in a world without a list creates nothing. Conversions in both directions rest on
 * ViewportPixels and HalfExtent, so a change to either moves points and rays together.
 * ScreenToLocal serves both WorldPointAt and RayThroughScreenPoint, and ScreenPointOf is the same
 * mapping run backwards.
 */
#include "engine/camera/Camera.h"

#include <algorithm>

#include "engine/Errors.h"
#include "engine/World.h"
#include "engine/display/Screen.h"

namespace engine {

namespace {

// The enabled cameras of one world, in the order they were enabled.
struct CameraList {
  explicit CameraList(World& /*world*/) {}
  std::vector<Ref<Camera>> cameras;
};

}  // namespace

Ref<Camera> Camera::Main() { return Main(World::Current()); }

Ref<Camera> Camera::Main(World& world) {
  const auto* list = world.FindService<CameraList>();
  if (!list) return {};
  for (const auto& camera : list->cameras)
    if (camera && camera->IsMain() && camera->ReceivesCallbacks()) return camera;
  return {};
}

std::vector<Ref<Camera>> Camera::ListAll(World& world) {
  std::vector<Ref<Camera>> result;
  if (const auto* list = world.FindService<CameraList>())
    for (const auto& camera : list->cameras)
      if (camera && camera->ReceivesCallbacks()) result.push_back(camera);
  return result;
}

void Camera::OnEnabled() { GetWorld().Service<CameraList>().cameras.push_back(RefTo(this)); }

void Camera::OnDisabled() {
  auto& cameras = GetWorld().Service<CameraList>().cameras;
  const auto self = RefTo(this);
  // Empty references go out along with this camera, so entries whose camera is gone do not pile up
  // in the list.
  std::erase_if(cameras, [&](const Ref<Camera>& c) { return !c || c == self; });
}

void Camera::SetOrthoHalfHeight(float size) {
  // Written as a negated test so that NaN, which fails every comparison, is refused too; the
  // setters below do the same.
  if (!(size > 0.0f)) throw ArgumentOutOfRangeError("The orthographic size must be positive.");
  orthographic_size_ = size;
}

void Camera::SetVerticalFov(float degrees) {
  if (!(degrees > 0.0f && degrees < 180.0f))
    throw ArgumentOutOfRangeError("The field of view must lie between 0 and 180 degrees.");
  field_of_view_ = degrees;
}

void Camera::SetClipPlanes(float near_clip, float far_clip) {
  if (!(near_clip > 0.0f && far_clip > near_clip))
    throw ArgumentOutOfRangeError("The clip planes need 0 < near < far.");
  near_clip_ = near_clip;
  far_clip_ = far_clip;
}

void Camera::SetViewport(const Rect& viewport) {
  if (!(viewport.width > 0.0f && viewport.height > 0.0f))
    throw ArgumentOutOfRangeError("A camera viewport needs a positive size.");
  viewport_ = viewport;
}

Rect Camera::ViewportPixels() const {
  const auto& screen = GetWorld().Service<Screen>();
  const auto w = static_cast<float>(screen.Width());
  const auto h = static_cast<float>(screen.Height());
  // A viewport of {0.5, 0, 0.5, 1} on a 1920 × 1080 screen gives {960, 0, 960, 1080}, and so an
  // aspect of about 0.89.
  return {viewport_.x * w, viewport_.y * h, viewport_.width * w, viewport_.height * h};
}

float Camera::Aspect() const {
  const Rect pixels = ViewportPixels();
  return pixels.width / pixels.height;
}

Vector2 Camera::HalfExtent() const {
  // In perspective this is the half height at distance 1: a field of view of 60 degrees gives tan
  // 30°, about 0.577. Callers multiply it by the distance.
  const float half_height = IsOrthographic() ? orthographic_size_ : math::Tan(field_of_view_ * 0.5f * math::DEG2RAD);
  return {half_height * Aspect(), half_height};
}

Vector3 Camera::ScreenToLocal(const Vector2& screen_point, float distance) const {
  const Rect pixels = ViewportPixels();
  // Maps the viewport to -1 to 1 on each axis: with x 0 and width 1920, pixel 480 becomes 0.25 × 2
  // - 1 = -0.5. Points outside the viewport are not clamped and go past that range.
  const float ndc_x = (screen_point.x - pixels.x) / pixels.width * 2.0f - 1.0f;
  const float ndc_y = (screen_point.y - pixels.y) / pixels.height * 2.0f - 1.0f;
  const Vector2 half = HalfExtent();
  const float scale = IsOrthographic() ? 1.0f : distance;
  return {ndc_x * half.x * scale, ndc_y * half.y * scale, distance};
}

Vector3 Camera::ScreenPointOf(const Vector3& world_point) const {
  const Transform& t = GetTransform();
  // Undoes the position first and then the rotation, the reverse of WorldPointAt; both must leave
  // the entity's scale out to stay inverses.
  const Vector3 local = Quaternion::Inverse(t.Rotation()) * (world_point - t.Position());
  const Vector2 half = HalfExtent();
  const float scale = IsOrthographic() ? 1.0f : local.z;
  const float ndc_x = local.x / (half.x * scale);
  const float ndc_y = local.y / (half.y * scale);
  const Rect pixels = ViewportPixels();
  return {pixels.x + (ndc_x + 1.0f) * 0.5f * pixels.width, pixels.y + (ndc_y + 1.0f) * 0.5f * pixels.height, local.z};
}

Vector3 Camera::WorldPointAt(const Vector3& screen_point) const {
  const Transform& t = GetTransform();
  return t.Position() + t.Rotation() * ScreenToLocal({screen_point.x, screen_point.y}, screen_point.z);
}

Ray Camera::RayThroughScreenPoint(const Vector2& screen_point) const {
  const Transform& t = GetTransform();
  const Vector3 on_near = ScreenToLocal(screen_point, near_clip_);
  // The perspective eye is the local origin, so the near-plane point is also the direction to it.
  // It is not normalised here.
  const Vector3 direction = IsOrthographic() ? Vector3::Forward() : on_near;
  return Ray(t.Position() + t.Rotation() * on_near, t.Rotation() * direction);
}

}  // namespace engine
