#include <gtest/gtest.h>

#include "WorldTestSupport.h"

namespace engine::testing {
namespace {

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-4f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class TransformTest : public WorldTest {
 protected:
  TransformTest() {
    parent = world.CreateEntity("Parent");
    auto& t = parent->GetTransform();
    t.SetLocalPosition({10.0f, 0.0f, 0.0f});
    t.SetLocalRotation(Quaternion::FromEulerDegrees(0.0f, 90.0f, 0.0f));
    t.SetLocalScale({2.0f, 2.0f, 2.0f});
  }
  Ref<Entity> parent;
};

TEST_F(TransformTest, WorldPoseComposesTheParentChain) {
  auto child = world.CreateEntity("Child", parent);
  child->GetTransform().SetLocalPosition({0.0f, 0.0f, 1.0f});
  // The parent turns +Z onto +X and doubles lengths.
  ExpectNear(child->GetTransform().Position(), {12.0f, 0.0f, 0.0f});
  ExpectNear(child->GetTransform().WorldScale(), {2.0f, 2.0f, 2.0f});
  ExpectNear(child->GetTransform().Forward(), {1.0f, 0.0f, 0.0f});
  child->GetTransform().SetPosition({10.0f, 4.0f, 0.0f});
  ExpectNear(child->GetTransform().LocalPosition(), {0.0f, 2.0f, 0.0f});
  ExpectNear(child->GetTransform().PointToLocal(child->GetTransform().PointToWorld({1.0f, 2.0f, 3.0f})),
             {1.0f, 2.0f, 3.0f});
}

TEST_F(TransformTest, SetParentKeepingTheWorldPose) {
  auto child = world.CreateEntity("Child");
  auto& t = child->GetTransform();
  t.SetPosition({1.0f, 2.0f, 3.0f});
  t.SetRotation(Quaternion::FromEulerDegrees(30.0f, 0.0f, 0.0f));
  child->SetParent(parent, true);
  ExpectNear(t.Position(), {1.0f, 2.0f, 3.0f});
  EXPECT_TRUE(t.Rotation() == Quaternion::FromEulerDegrees(30.0f, 0.0f, 0.0f));
  ExpectNear(t.WorldScale(), {1.0f, 1.0f, 1.0f});
  ExpectNear(t.LocalScale(), {0.5f, 0.5f, 0.5f});
  // And back to the root: the world pose survives again.
  child->SetParent(nullptr, true);
  ExpectNear(t.Position(), {1.0f, 2.0f, 3.0f});
  ExpectNear(t.LocalScale(), {1.0f, 1.0f, 1.0f});
}

TEST_F(TransformTest, SetParentKeepingTheLocalPose) {
  auto child = world.CreateEntity("Child");
  auto& t = child->GetTransform();
  t.SetLocalPosition({0.0f, 0.0f, 1.0f});
  child->SetParent(parent, false);
  ExpectNear(t.LocalPosition(), {0.0f, 0.0f, 1.0f});
  ExpectNear(t.Position(), {12.0f, 0.0f, 0.0f});
  EXPECT_EQ(parent->ChildCount(), 1u);
  EXPECT_EQ(world.RootEntities().size(), 1u);
}

TEST_F(TransformTest, LookAtFacesTheTarget) {
  auto e = world.CreateEntity("Eye");
  e->GetTransform().SetPosition({0.0f, 0.0f, 0.0f});
  e->GetTransform().FaceTowards({0.0f, 0.0f, -5.0f});
  ExpectNear(e->GetTransform().Forward(), {0.0f, 0.0f, -1.0f});
  e->GetTransform().FaceTowards({0.0f, 0.0f, 0.0f});  // its own position: no change, no NaN
  ExpectNear(e->GetTransform().Forward(), {0.0f, 0.0f, -1.0f});
}

}  // namespace
}  // namespace engine::testing
