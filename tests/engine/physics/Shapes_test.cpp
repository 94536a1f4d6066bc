/*
 * Checks collision contacts, poses and bounds against values worked out by hand or read from
 * entity transforms. Contact cases build world shapes directly from a pose and go through Collide,
 * which gives a normal and depth or nothing. The pose test walks a three-entity parent chain and
 * compares PoseOf with the transform's own world matrix, then drives one PoseCache through a
 * sequence of edits where each Changed result depends on the Get before it.
 */
#include "engine/physics/Shapes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/World.h"

namespace engine::collision {
namespace {

WorldShape Sphere(const Vector3& center, float radius) { return SphereInWorld(Pose::At(center), Vector3::Zero(), radius); }
// The size is the full edge length, so a box of height 1 centred at y = -0.5 has its top face at y
// = 0.
WorldShape Box(const Vector3& center, const Vector3& size, float turn_z = 0.0f) {
  return BoxInWorld(Pose::At(center, Quaternion::FromEulerDegrees(0.0f, 0.0f, turn_z)), Vector3::Zero(), size);
}

TEST(ShapesTest, ContactNormalPointsFromTheFirstShapeToTheSecond) {
  struct Case {
    const char* name;
    WorldShape a, b;
    bool touching;
    Vector3 normal;
    float depth;
  };
  const Vector3 up = Vector3::Up();
  for (const Case& c : {
           // Sphere depth is the radii minus the distance: 1 + 1 - 1.5 = 0.5. At a distance of
           // exactly 2 the depth would be 0, and that counts as no contact. With the centre inside
           // a box, the depth is the way out through the nearest face plus the radius: 0.5 - 0.3 +
           // 0.25 = 0.45.
           Case{"spheres", Sphere({0, 0, 0}, 1.0f), Sphere({1.5f, 0, 0}, 1.0f), true, Vector3::Right(), 0.5f},
           Case{"spheres apart", Sphere({0, 0, 0}, 1.0f), Sphere({2.5f, 0, 0}, 1.0f), false, {}, 0.0f},
           Case{"spheres just touching", Sphere({0, 0, 0}, 1.0f), Sphere({2.0f, 0, 0}, 1.0f), false, {}, 0.0f},
           Case{"sphere on a box", Box({0, -0.5f, 0}, {4, 1, 4}), Sphere({1, 0.4f, 0}, 0.5f), true, up, 0.1f},
           Case{"box under a sphere, swapped", Sphere({1, 0.4f, 0}, 0.5f), Box({0, -0.5f, 0}, {4, 1, 4}), true, -up, 0.1f},
           Case{"sphere centre inside a box", Box({0, 0, 0}, {4, 1, 4}), Sphere({0, 0.3f, 0}, 0.25f), true, up, 0.45f},
           Case{"box on a box", Box({0, -0.5f, 0}, {4, 1, 4}), Box({0.5f, 0.4f, 0}, {1, 1, 1}), true, up, 0.1f},
           Case{"boxes apart", Box({0, 0, 0}, {1, 1, 1}), Box({1.1f, 0, 0}, {1, 1, 1}), false, {}, 0.0f},
           // A diamond's corner reaches down to 0.707 below its centre.
           Case{"turned box on a box", Box({0, -0.5f, 0}, {4, 1, 4}), Box({0, 0.7f, 0}, {1, 1, 1}, 45.0f), true, up,
                std::sqrt(0.5f) - 0.7f},
           Case{"turned boxes apart", Box({0, -0.5f, 0}, {4, 1, 4}), Box({0, 0.72f, 0}, {1, 1, 1}, 45.0f), false, {}, 0.0f},
       }) {
    SCOPED_TRACE(c.name);
    const auto contact = Collide(c.a, c.b);
    ASSERT_EQ(contact.has_value(), c.touching);
    if (!contact) continue;
    // The length of the difference also catches a flipped normal, which would give about 2.
    EXPECT_LT((contact->normal - c.normal).Length(), 1e-5f);
    EXPECT_NEAR(contact->depth, c.depth, 1e-5f);
  }
}

TEST(ShapesTest, PoseOfAChainMatchesTheTransforms) {
  World world;
  auto root = world.CreateEntity("Root");
  root->GetTransform().SetLocalPosition({1, 2, 3});
  root->GetTransform().SetLocalRotation(Quaternion::FromEulerDegrees(10, 20, 30));
  root->GetTransform().SetLocalScale({2, 2, 2});
  auto middle = world.CreateEntity("Middle", root);
  middle->GetTransform().SetLocalPosition({0.5f, -1, 2});
  middle->GetTransform().SetLocalRotation(Quaternion::FromEulerDegrees(90, 0, 0));
  auto leaf = world.CreateEntity("Leaf", middle);
  leaf->GetTransform().SetLocalPosition({0, 0.25f, 0});
  leaf->GetTransform().SetLocalScale({1, 3, 1});
  // Exact to rounding, also with an unevenly scaled parent above a turned child.
  root->GetTransform().SetLocalScale({2, 1, 2.5f});
  const Pose pose = PoseOf(*leaf);
  const Matrix4x4 matrix = leaf->GetTransform().ToWorldMatrix();
  EXPECT_LT((pose.position - leaf->GetTransform().Position()).Length(), 1e-5f);
  for (int i = 0; i < 3; ++i) {
    // The first three columns hold the turned and scaled local axes, so the pose's axes must carry
    // scale too and are not unit vectors.
    const Vector4 column = matrix.GetColumn(i);
    EXPECT_LT((pose.axes[static_cast<std::size_t>(i)] - Vector3{column.x, column.y, column.z}).Length(), 1e-5f);
  }
  // From a known ancestor the result is the same.
  const Pose from_middle = PoseOf(*leaf, &*middle, PoseOf(*middle));
  EXPECT_TRUE(Same(from_middle.position, pose.position));

  PoseCache cache;
  (void)cache.Get(*leaf, nullptr, Pose{});
  // The first Get counts as a change; a repeat with nothing edited does not.
  EXPECT_TRUE(cache.Changed());
  (void)cache.Get(*leaf, nullptr, Pose{});
  EXPECT_FALSE(cache.Changed());
  root->GetTransform().SetLocalScale({2, 2, 2.5f});  // any link of the chain counts
  EXPECT_LT((cache.Get(*leaf, nullptr, Pose{}).position - leaf->GetTransform().Position()).Length(), 1e-5f);
  EXPECT_TRUE(cache.Changed());
  leaf->SetParent(root);  // so does a new parent
  (void)cache.Get(*leaf, nullptr, Pose{});
  EXPECT_TRUE(cache.Changed());
}

TEST(ShapesTest, BoundsCoverTurnedBoxes) {
  const auto bounds = BoundsOf(Box({1, 2, 3}, {2, 2, 2}, 45.0f));
  // Half edges of 1 turned by 45 degrees about z reach cos 45 + sin 45 = 1.414 along x and y,
  // while z keeps its reach of 1.
  EXPECT_NEAR(bounds.max.x, 1.0f + std::sqrt(2.0f), 1e-5f);
  EXPECT_NEAR(bounds.min.y, 2.0f - std::sqrt(2.0f), 1e-5f);
  EXPECT_NEAR(bounds.max.z, 4.0f, 1e-5f);
}

}  // namespace
}  // namespace engine::collision
