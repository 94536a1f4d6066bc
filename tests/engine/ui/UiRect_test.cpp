/*
 * Checks how a UiRect turns anchors, pivot, size and offset into a place in its parent and on the
 * screen. The fixture's parent rectangle starts outside every UI root, so the first tests work in
 * parent space alone, and the later ones move it under the root to get screen pixels. Overlay
 * roots are queried with a null camera, a camera root with its camera. Expected values are mostly
 * read right after a setter, without a frame; only the moved camera needs one.
 */
#include "engine/ui/UiRect.h"

#include <gtest/gtest.h>

#include "engine/camera/Camera.h"
#include "engine/ui/UiTestSupport.h"

namespace engine {
namespace {

using testing::UiTest;

// The rectangle in its parent's space (no rotation or scale in these tests).
Rect InParent(const UiRect& rect) {
  // The local rectangle is measured from the pivot, which sits at the transform's position, so
  // adding that position gives parent space. A 50 x 20 rectangle with its pivot at its top right
  // is (-50, -20, 50, 20) locally; at (200, 100) it becomes (150, 80, 50, 20).
  const Rect local = rect.LocalRect();
  const Vector3 p = rect.GetTransform().LocalPosition();
  return {local.x + p.x, local.y + p.y, local.width, local.height};
}

class UiRectTest : public UiTest {
 protected:
  UiRectTest() {
    parent = world.CreateEntity("parent");
    UiRect& rect = UiRect::Require(*parent.Get());
    rect.SetSize({400, 200});  // local rectangle (-200, -100) to (200, 100)
  }
  UiRect& Child(const Ref<Entity>& e) { return UiRect::Require(*e.Get()); }
  static void Place(UiRect& rect, const Vector2& anchor_min, const Vector2& anchor_max, const Vector2& pivot,
                    const Vector2& size, const Vector2& anchored) {
    rect.SetAnchors(anchor_min, anchor_max);
    rect.SetPivot(pivot);
    rect.SetSize(size);
    rect.SetOffsetFromAnchor(anchored);
  }

  Ref<Entity> parent;
};

TEST_F(UiRectTest, AnchorsPivotAndSizePlaceTheRectangleInItsParent) {
  struct Case {
    const char* name;
    Vector2 anchor_min, anchor_max, pivot, size, anchored;
    Rect expected;
  };
  // Size is added to the span between the anchors: the inset case gets 400 - 20 = 380 by 200 - 10
  // = 190. Where the anchors coincide on an axis the span is zero and size is the full extent, as
  // with the strip's height of 100. The offset runs from the anchor point to the pivot: "moved"
  // has its pivot at (30, -40), so its lower left is (30 - 25, -40 - 10) = (5, -50).
  const Case cases[] = {
      {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {50, 20}, {0, 0}, {-25, -10, 50, 20}},
      {"moved", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {50, 20}, {30, -40}, {5, -50, 50, 20}},
      {"lower-left corner", {0, 0}, {0, 0}, {0, 0}, {50, 20}, {0, 0}, {-200, -100, 50, 20}},
      {"pivot at top right", {1, 1}, {1, 1}, {1, 1}, {50, 20}, {0, 0}, {150, 80, 50, 20}},
      {"fills the parent", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {-200, -100, 400, 200}},
      {"inset by a negative size", {0, 0}, {1, 1}, {0.5f, 0.5f}, {-20, -10}, {0, 0}, {-190, -95, 380, 190}},
      {"strip along the top", {0, 1}, {1, 1}, {0.5f, 1}, {0, 100}, {0, 0}, {-200, 0, 400, 100}},
      {"column at the left", {0, 0}, {0, 1}, {0, 0.5f}, {0, 0}, {10, 0}, {-190, -100, 0, 200}},
  };
  for (const auto& c : cases) {
    const auto e = world.CreateEntity(c.name, parent);
    UiRect& rect = Child(e);
    Place(rect, c.anchor_min, c.anchor_max, c.pivot, c.size, c.anchored);
    EXPECT_EQ(InParent(rect), c.expected) << c.name;
    EXPECT_EQ(rect.OffsetFromAnchor(), c.anchored) << c.name;
    // RectSize is the resulting extent, not the size passed in: the case that fills its parent
    // passes (0, 0) and gets 400 x 200.
    EXPECT_EQ(rect.RectSize(), c.expected.Size()) << c.name;
  }
}

TEST_F(UiRectTest, ChildrenKeepTheirAnchoredPlacesWhenTheParentChanges) {
  const auto corner = world.CreateEntity("corner", parent);
  UiRect& corner_rect = Child(corner);
  Place(corner_rect, {1, 1}, {1, 1}, {1, 1}, {40, 40}, {-5, -5});
  const auto fill = world.CreateEntity("fill", corner);
  UiRect& fill_rect = Child(fill);
  Place(fill_rect, {0, 0}, {1, 1}, {0.5f, 0.5f}, {-10, -10}, {0, 0});

  // The corner's pivot goes to (300 - 5, 150 - 5) = (295, 145), and its lower left lies 40 further
  // in on both axes.
  Child(parent).SetSize({600, 300});  // now (-300, -150) to (300, 150)
  EXPECT_EQ(InParent(corner_rect), Rect(255, 105, 40, 40)) << "still 5 units in from the top right";
  EXPECT_EQ(fill_rect.OffsetFromAnchor(), Vector2::Zero());
  Child(parent).SetPivot({0, 0});  // now (0, 0) to (600, 300)
  EXPECT_EQ(InParent(corner_rect), Rect(555, 255, 40, 40));
  // With its pivot at the top right, the corner now spans (-60, -20) to (0, 0). The grandchild is
  // 10 smaller on each axis, 50 x 10, and centred on (-30, -10), which puts its lower left at
  // (-55, -15).
  corner_rect.SetSize({60, 20});  // the stretched grandchild follows its parent's size
  EXPECT_EQ(InParent(fill_rect), Rect(-55, -15, 50, 10));
}

TEST_F(UiRectTest, MovingTheTransformMovesTheRectangle) {
  const auto e = world.CreateEntity("e", parent);
  UiRect& rect = Child(e);
  rect.SetAnchors({0, 0}, {0, 0});
  // The anchor is the parent's lower-left corner (-200, -100), so the offset derived from this
  // position is (-150 + 200, -60 + 100) = (50, 40).
  e->GetTransform().SetLocalPosition({-150, -60, 0});
  EXPECT_EQ(rect.OffsetFromAnchor(), Vector2(50, 40));
  rect.SetRectSize({30, 30});
  EXPECT_EQ(rect.Size(), Vector2(30, 30));
}

TEST_F(UiRectTest, ScreenPointsConvertThroughTheOverlayRoot) {
  parent->SetParent(root_entity, false);
  Child(parent).SetOffsetFromAnchor({100, 0});  // centred at screen (640, 960)
  const UiRect& rect = Child(parent);
  EXPECT_EQ(rect.ScreenRect(nullptr), Rect(440, 860, 400, 200));
  EXPECT_EQ(*rect.LocalPointAt({640, 960}, nullptr), Vector2::Zero());
  // Screen y grows upwards, as local y does: 100 pixels above the centre is local +100.
  EXPECT_EQ(*rect.LocalPointAt({440, 1060}, nullptr), Vector2(-200, 100));
  struct Case {
    Vector2 point;
    bool inside;
  };
  // The left and lower edges belong to the rectangle, the right and upper ones do not, so two
  // elements that share an edge never both contain a point on it.
  const Case cases[] = {{{640, 960}, true}, {{440, 860}, true}, {{839.9f, 1059.9f}, true},
                        {{840, 960}, false}, {{640, 1060}, false}, {{439.9f, 960}, false}};
  for (const auto& c : cases) EXPECT_EQ(rect.ContainsScreenPoint(c.point, nullptr), c.inside) << c.point;

  root->SetScaleFactor(2);  // two pixels per unit: the root is 540 x 960 units
  EXPECT_EQ(root->Rect().RectSize(), Vector2(540, 960));
  // The offset of 100 units is now 200 pixels, so the centre is at x = 540 + 200 = 740 and the 400
  // x 200 units cover 800 x 400 pixels around it.
  EXPECT_EQ(rect.ScreenRect(nullptr), Rect(540 + 200 - 400, 960 - 200, 800, 400));
  EXPECT_EQ(*rect.LocalPointAt({740, 960}, nullptr), Vector2::Zero());
}

TEST_F(UiRectTest, TheRootFollowsTheScreenSize) {
  const auto top_right = world.CreateEntity("top right", root_entity);
  UiRect& rect = Child(top_right);
  Place(rect, {1, 1}, {1, 1}, {1, 1}, {100, 50}, {0, 0});
  EXPECT_EQ(rect.ScreenRect(nullptr), Rect(980, 1870, 100, 50));
  // No frame runs before the checks: the root's size and its child's place must already be right
  // when next read. The child's left edge becomes 720 - 100 = 620.
  world.Service<Screen>().SetResolution(720, 1280);
  EXPECT_EQ(root->Rect().RectSize(), Vector2(720, 1280));
  EXPECT_EQ(rect.ScreenRect(nullptr), Rect(620, 1230, 100, 50));
  EXPECT_EQ(rect.Root(), root);
  EXPECT_FALSE(UiRect::Require(*parent.Get()).Root()) << "a rectangle outside every root";
}

TEST_F(UiRectTest, ACameraRootFillsItsCameraViewAtItsPlaneDistance) {
  const auto camera_entity = world.CreateEntity("camera");
  camera_entity->GetTransform().SetPosition({3, 2, -20});
  const auto camera = camera_entity->Add<Camera>();
  root->SetMode(UiRootMode::Camera);
  root->SetCamera(camera);
  root->SetCameraDistance(50);
  const UiRect& root_rect = root->Rect();
  EXPECT_EQ(root_rect.RectSize(), Vector2(1080, 1920));
  // The camera stands at z = -20 and looks along +z, so a distance of 50 puts the root at z = 30.
  EXPECT_NEAR(root->GetTransform().Position().z, 30, 1e-3f);
  const auto corners = root_rect.WorldCorners();
  // Corner 0 is the lower left and corner 2 the upper right. Together they must land on the
  // screen's own corners, which shows that the root fills the view exactly.
  const Vector3 lower_left = camera->ScreenPointOf(corners[0]);
  const Vector3 upper_right = camera->ScreenPointOf(corners[2]);
  EXPECT_NEAR(lower_left.x, 0, 0.05f);
  EXPECT_NEAR(lower_left.y, 0, 0.05f);
  EXPECT_NEAR(upper_right.x, 1080, 0.05f);
  EXPECT_NEAR(upper_right.y, 1920, 0.05f);

  parent->SetParent(root_entity, false);
  Child(parent).SetOffsetFromAnchor({-300, 500});
  const Rect screen = Child(parent).ScreenRect(camera.Get().get());
  EXPECT_NEAR(screen.x, 540 - 300 - 200, 0.05f);
  EXPECT_NEAR(screen.y, 960 + 500 - 100, 0.05f);
  EXPECT_NEAR(screen.width, 400, 0.05f);
  // The element's centre is at screen (540 - 300, 960 + 500) = (240, 1460), so a point 100 right
  // of it and 50 above must come back as local (100, 50).
  const auto local = Child(parent).LocalPointAt({240 + 100, 1460 + 50}, camera.Get().get());
  ASSERT_TRUE(local);
  EXPECT_NEAR(local->x, 100, 0.05f);
  EXPECT_NEAR(local->y, 50, 0.05f);

  // The camera moves: the next UI pass puts the root back in front of it.
  camera_entity->GetTransform().SetPosition({0, 0, 0});
  Frame();
  EXPECT_NEAR(root->GetTransform().Position().z, 50, 1e-3f);
  // Behind the camera nothing is met.
  camera_entity->GetTransform().SetRotation(Quaternion::FromAxisAngle(180, Vector3::Up()));
  // No Frame() may run between the turn and this query, since a UI pass places the root in front
  // of the camera again. The result is empty rather than a mirrored point.
  EXPECT_FALSE(Child(parent).LocalPointAt({540, 960}, camera.Get().get()));
}

}  // namespace
}  // namespace engine
