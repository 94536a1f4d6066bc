/*
 * Checks how a camera maps world positions to screen pixels and back, which camera counts as the
 * main one, and which settings it refuses. The fixture fixes the screen resolution first, since
 * each expected pixel figure is worked out from it. The mapping tests place a camera through the
 * fixture's helper, choose a projection or viewport, then compare points in both directions within
 * a small tolerance. A screen point carries its depth along the view direction as its third
 * number.
 */
#include "engine/camera/Camera.h"

#include <gtest/gtest.h>

#include "engine/WorldTestSupport.h"
#include "engine/display/Screen.h"

namespace engine {
namespace {

using testing::WorldTest;

class CameraTest : public WorldTest {
 protected:
  // A portrait screen, so the aspect is 1080 / 1920 = 0.5625. Another resolution here would change
  // the expected pixels in the mapping tests.
  CameraTest() { world.Service<Screen>().SetResolution(1080, 1920); }

  Ref<Camera> MakeCamera(const char* name, const Vector3& position, const Quaternion& rotation = Quaternion::Identity()) {
    const auto entity = world.CreateEntity(name);
    entity->GetTransform().SetPosition(position);
    entity->GetTransform().SetRotation(rotation);
    return entity->Add<Camera>();
  }
};

// One tolerance serves both pixels and world units. EXPECT rather than ASSERT lets one run report
// all three components.
void ExpectNear(const Vector3& actual, const Vector3& expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-3f) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-3f) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-3f) << what;
}

TEST_F(CameraTest, OrthographicCameraMapsItsViewBoxOntoThePixels) {
  const auto camera = MakeCamera("cam", {0, 0, -10});
  camera->SetProjection(CameraProjection::Orthographic);
  // 1920 pixels over 10 units gives 192 pixels per unit, so x = 1 lands at 540 + 192 and y = -2.5
  // at 960 - 480.
  camera->SetOrthoHalfHeight(5);  // 10 units high, 5.625 wide on a 9:16 screen
  struct Case {
    Vector3 world;
    Vector3 screen;
  };
  const Case cases[] = {
      {{0, 0, 0}, {540, 960, 10}},
      {{2.8125f, 5, 0}, {1080, 1920, 10}},
      {{-2.8125f, -5, 5}, {0, 0, 15}},
      {{1, -2.5f, -9}, {540 + 192, 480, 1}},
  };
  for (const auto& c : cases) {
    ExpectNear(camera->ScreenPointOf(c.world), c.screen, "world to screen");
    ExpectNear(camera->WorldPointAt(c.screen), c.world, "screen to world");
  }
  const Ray ray = camera->RayThroughScreenPoint({1080, 1920});
  ExpectNear(ray.origin, {2.8125f, 5, -10 + camera->NearClip()}, "ray origin on the near plane");
  ExpectNear(ray.direction, Vector3::Forward(), "orthographic rays are parallel");
}

TEST_F(CameraTest, PerspectiveCameraProjectsThroughItsFieldOfView) {
  const auto camera = MakeCamera("cam", {0, 1, 0});
  camera->SetVerticalFov(90);  // at distance d the view is 2d high
  const float aspect = 1080.0f / 1920.0f;
  ExpectNear(camera->ScreenPointOf({0, 1, 4}), {540, 960, 4}, "centre");
  // The camera stands at y = 1. At distance 2 the view reaches 2 units above that, so y = 3 is the
  // top edge.
  ExpectNear(camera->ScreenPointOf({0, 3, 2}), {540, 1920, 2}, "top edge");
  ExpectNear(camera->ScreenPointOf({-2 * aspect, -1, 2}), {0, 0, 2}, "lower left corner");
  ExpectNear(camera->WorldPointAt({1080, 960, 3}), {3 * aspect, 1, 3}, "right edge at depth 3");

  const Ray ray = camera->RayThroughScreenPoint({540, 1920});
  ExpectNear(ray.direction, Vector3(0, 1, 1).Normalized(), "ray through the top edge");
  // Following the ray reaches the point the screen point came from.
  const Vector3 hit = ray.GetPoint((Vector3(0, 3, 2) - ray.origin).Length());
  // The length is measured from the ray's own origin, so the check holds wherever along the line
  // that ray starts.
  ExpectNear(hit, {0, 3, 2}, "point along the ray");
}

TEST_F(CameraTest, TurnedCameraAndPartialViewport) {
  // Turned a quarter about Y: it looks along +X.
  const auto camera = MakeCamera("cam", {0, 0, 0}, Quaternion::FromAxisAngle(90, Vector3::Up()));
  camera->SetViewport({0.5f, 0, 0.5f, 1});  // the right half of the screen
  EXPECT_EQ(camera->ViewportPixels(), Rect(540, 0, 540, 1920));
  // The viewport spans x from 540 to 1080, so its centre is 810, and 10 units along +X are now
  // depth.
  ExpectNear(camera->ScreenPointOf({10, 0, 0}), {810, 960, 10}, "straight ahead");
  const Vector3 round_trip = camera->ScreenPointOf(camera->WorldPointAt({600, 100, 7}));
  ExpectNear(round_trip, {600, 100, 7}, "round trip");
}

TEST_F(CameraTest, MainCameraIsTheFirstEnabledOneMarkedMain) {
  EXPECT_FALSE(Camera::Main(world));
  const auto plain = MakeCamera("plain", {});
  const auto first = MakeCamera("first", {});
  const auto second = MakeCamera("second", {});
  EXPECT_FALSE(Camera::Main(world)) << "no camera is marked main";
  first->SetMain(true);
  second->SetMain(true);
  EXPECT_EQ(Camera::Main(world), first);
  first->GetEntity().SetSelfActive(false);
  // The call without a world has to find the same cameras as the one given it.
  EXPECT_EQ(Camera::Main(), second);
  first->GetEntity().SetSelfActive(true);  // enabled again: now after the second
  EXPECT_EQ(Camera::Main(), second);
  world.DestroyNow(second);
  EXPECT_EQ(Camera::Main(), first);
  // Disabling and enabling lost nothing: the plain camera and the first remain, only the destroyed
  // one is gone.
  EXPECT_EQ(Camera::ListAll(world).size(), 2u);
}

TEST_F(CameraTest, SettingsOutOfRangeAreRefused) {
  const auto camera = MakeCamera("cam", {});
  EXPECT_THROW(camera->SetVerticalFov(0), ArgumentOutOfRangeError);
  EXPECT_THROW(camera->SetVerticalFov(180), ArgumentOutOfRangeError);
  EXPECT_THROW(camera->SetOrthoHalfHeight(0), ArgumentOutOfRangeError);
  EXPECT_THROW(camera->SetClipPlanes(0, 10), ArgumentOutOfRangeError);
  EXPECT_THROW(camera->SetClipPlanes(5, 5), ArgumentOutOfRangeError);
  EXPECT_THROW(camera->SetViewport({0, 0, 0, 1}), ArgumentOutOfRangeError);
  // A refused value must leave the old one in place, so neither 0 nor 180 was stored.
  EXPECT_EQ(camera->VerticalFov(), Camera::kDefaultFieldOfView);
}

}  // namespace
}  // namespace engine
