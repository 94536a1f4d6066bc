/*
 * Keeps the root's rectangle, pose and scale matched to the screen or to a camera's view. Refresh
 * does all of this from the current settings; creation, enabling, screen resizes and the setters
 * for mode, camera, distance and scale each call it. Enabling and disabling also add the root to
 * and remove it from the event dispatcher.
 */
#include "engine/ui/UiRoot.h"

#include "engine/Entity.h"
#include "engine/Errors.h"
#include "engine/World.h"
#include "engine/camera/Camera.h"
#include "engine/display/Screen.h"
#include "engine/ui/UiEventDispatcher.h"

namespace engine {

void UiRoot::OnCreated() {
  // The rectangle must exist before Refresh, which does nothing without one.
  UiRect::Require(GetEntity());
  GetWorld().Service<Screen>().Resized().Add({this, &UiRoot::Refresh});
  listening_ = true;
  Refresh();
}

void UiRoot::OnDestroyed() {
  // The flag pairs this removal with the registration in OnCreated. The handler is built from the
  // same object and method so that it equals the registered one.
  if (listening_) GetWorld().Service<Screen>().Resized().Remove({this, &UiRoot::Refresh});
  listening_ = false;
}

void UiRoot::OnEnabled() {
  Refresh();
  GetWorld().Service<UiEventDispatcher>().AddRoot(RefTo(this));
}

void UiRoot::OnDisabled() { GetWorld().Service<UiEventDispatcher>().RemoveRoot(RefTo(this)); }

void UiRoot::SetMode(UiRootMode mode) {
  mode_ = mode;
  Refresh();
}

void UiRoot::SetCamera(const Ref<Camera>& camera) {
  camera_ = camera;
  Refresh();
}

void UiRoot::SetCameraDistance(float distance) {
  // Written as a negation so that NaN is rejected too; the stored value stays as it was when this
  // throws.
  if (!(distance > 0.0f)) throw ArgumentOutOfRangeError("A UI root's plane distance must be positive.");
  plane_distance_ = distance;
  Refresh();
}

void UiRoot::SetScaleFactor(float factor) {
  if (!(factor > 0.0f)) throw ArgumentOutOfRangeError("A UI root's scale factor must be positive.");
  scale_factor_ = factor;
  Refresh();
}

Camera* UiRoot::EventCamera() const {
  if (mode_ != UiRootMode::Camera) return nullptr;
  const auto camera = camera_.Lock();
  // A camera that is gone or inactive gives null, and Refresh then lays the root out as an
  // overlay.
  return camera && camera->ReceivesCallbacks() ? camera.get() : nullptr;
}

UiRect& UiRoot::Rect() const {
  UiRect* rect = UiRect::Of(GetEntity());
  if (!rect) throw DestroyedObjectError("The UI root's rectangle has been destroyed.");
  return *rect;
}

void UiRoot::Refresh() {
  UiRect* rect = UiRect::Of(GetEntity());
  if (!rect) return;
  const Camera* camera = EventCamera();
  const auto& screen = GetWorld().Service<Screen>();
  // The type is qualified because the member function Rect() hides its name here.
  const engine::Rect pixels = camera ? camera->ViewportPixels()
                                     : engine::Rect{0.0f, 0.0f, static_cast<float>(screen.Width()),
                                                    static_cast<float>(screen.Height())};
  // With both anchors at one point the size below is the whole size, whatever rectangle the parent
  // has.
  rect->SetAnchors({0.0f, 0.0f}, {0.0f, 0.0f});
  rect->SetPivot({0.5f, 0.5f});
  // At a scale factor of 2, a screen 1920 pixels wide becomes 960 units, and the local scale set
  // below brings it back to 1920.
  rect->SetSize(pixels.Size() / scale_factor_);

  // The pose is set after the layout calls, because those move the transform to preserve its
  // anchored offset.
  Transform& t = GetTransform();
  float world_per_pixel = 1.0f;
  if (!camera) {
    const Vector2 centre = pixels.Center();
    t.SetPose({centre.x, centre.y, 0.0f}, Quaternion::Identity());
  } else {
    // The plane fills the view: through the centre of the camera's pixels, facing the camera.
    const Vector2 centre = pixels.Center();
    const Vector3 middle = camera->WorldPointAt({centre.x, centre.y, plane_distance_});
    const Vector3 top = camera->WorldPointAt({centre.x, pixels.MaxY(), plane_distance_});
    // Middle to top is half the viewport's height. If that is 54 world units for a viewport 1080
    // pixels high, one pixel is 54 / 540 = 0.1 units.
    world_per_pixel = (top - middle).Length() / (pixels.height * 0.5f);
    t.SetPose(middle, camera->GetTransform().Rotation());
  }
  // One root unit is ScaleFactor() pixels, whatever the scale of the entities above the root.
  const Vector3 parent_scale = t.Parent() ? t.Parent()->WorldScale() : Vector3::One();
  const float s = world_per_pixel * scale_factor_;
  t.SetLocalScale({s / parent_scale.x, s / parent_scale.y, s / parent_scale.z});
}

}  // namespace engine
