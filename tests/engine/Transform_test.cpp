/*
 * Checks that a transform's world pose follows from its own local pose and those of its parents,
 * first on values worked by hand, then against an independent recomputation. The hand-worked cases
 * compare within a tolerance; the later ones demand identical bits, which works only because
 * ChainWorld multiplies in the same order as the engine. Both later tests read the world matrices
 * before an edit and again after it, so a matrix kept too long shows up as a mismatch.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "WorldTestSupport.h"

namespace engine::testing {
namespace {

// Compares each component by itself; the tolerance absorbs the rounding that rotations bring in.
void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-4f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The parent has a move, a turn and a scale that all differ from the identity, so leaving out any
// of them, or applying them in the wrong order, changes the expected numbers.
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
  // Worked through: (0, 0, 1) is scaled to (0, 0, 2), turned to (2, 0, 0) and moved by the
  // parent's 10, which gives x = 12.
  child->GetTransform().SetLocalPosition({0.0f, 0.0f, 1.0f});
  // The parent turns +Z onto +X and doubles lengths.
  ExpectNear(child->GetTransform().Position(), {12.0f, 0.0f, 0.0f});
  ExpectNear(child->GetTransform().WorldScale(), {2.0f, 2.0f, 2.0f});
  ExpectNear(child->GetTransform().Forward(), {1.0f, 0.0f, 0.0f});
  // The target lies (0, 4, 0) from the parent. The turn about Y leaves that alone and the scale of
  // 2 halves it, so the local position is (0, 2, 0).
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
  // Keeping the world scale at 1 beneath a parent scaled by 2 needs a local scale of 1 / 2 = 0.5.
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
  // The child has left the list of roots, so the parent is the only one remaining.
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

// --- the kept world matrices against the chain multiplied out, as every read once did

Matrix4x4 ChainWorld(const Transform& t) {
  // Recurses to the root first, so the product builds up from the left as (root * child) *
  // grandchild. Float products depend on grouping, so another grouping could differ in the last
  // bits. It reads local matrices and never ToWorldMatrix, which is what makes it an independent
  // reference.
  const Transform* parent = t.Parent();
  return parent ? ChainWorld(*parent) * t.LocalMatrix() : t.LocalMatrix();
}

// Stricter than ==: 0.0 and -0.0 count as different, while two NaNs with the same bits count as
// equal.
bool SameBits(const Matrix4x4& a, const Matrix4x4& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }
bool SameBits(const Vector3& a, const Vector3& b) {
  // Goes field by field, so any padding in the struct has no say in the result.
  return std::memcmp(&a.x, &b.x, sizeof(float)) == 0 && std::memcmp(&a.y, &b.y, sizeof(float)) == 0 &&
         std::memcmp(&a.z, &b.z, sizeof(float)) == 0;
}

// Every world read of `t` equals, bit for bit, what the chain gives.
void ExpectAsTheChain(const Transform& t, const std::string& where) {
  SCOPED_TRACE(where + " " + t.GetEntity().Name());
  const Matrix4x4 world = ChainWorld(t);
  const Matrix4x4 inverse = world.Inverse();
  const Transform* parent = t.Parent();
  const Vector3 point{0.25f, -1.5f, 3.0f};
  EXPECT_TRUE(SameBits(t.ToWorldMatrix(), world));
  EXPECT_TRUE(SameBits(t.FromWorldMatrix(), inverse));
  // The expected position sends the local position through the parent's matrix rather than reading
  // it out of the transform's own; a root's is its local position unchanged.
  EXPECT_TRUE(SameBits(t.Position(), parent ? ChainWorld(*parent).ApplyAffineToPoint(t.LocalPosition()) : t.LocalPosition()));
  EXPECT_TRUE(SameBits(t.PointToWorld(point), world.ApplyAffineToPoint(point)));
  EXPECT_TRUE(SameBits(t.PointToLocal(point), inverse.ApplyAffineToPoint(point)));
  EXPECT_TRUE(SameBits(t.VectorToWorld(point), world.ApplyToDirection(point)));
  EXPECT_TRUE(SameBits(t.VectorToLocal(point), inverse.ApplyToDirection(point)));
}

TEST_F(TransformTest, KeptWorldMatricesAreTheChainsBitForBitThroughRandomEdits) {
  // The fixed seed repeats the same run of edits with the same standard library, so a failing step
  // can be reproduced.
  std::mt19937 random(20261219);
  // Gives 0 to n - 1. n must not be 0, as the unsigned n - 1 would wrap round to the largest
  // value.
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const auto number = [&] { return std::uniform_real_distribution<float>(-3.0f, 3.0f)(random); };
  const auto vector = [&] { return Vector3{number(), number(), number()}; };
  // Each factor lies between 0.5 and 3.5, never near 0, so the matrices stay invertible for the
  // inverse checks.
  const auto scale = [&] { return Vector3{0.5f + std::abs(number()), 0.5f + std::abs(number()), 0.5f + std::abs(number())}; };
  std::vector<Ref<Entity>> entities{parent};
  int made = 0;
  const auto make = [&] { entities.push_back(world.CreateEntity("e" + std::to_string(made++))); };
  for (int i = 0; i < 11; ++i) make();

  for (int step = 0; step < 3000; ++step) {
    // Refs to destroyed entities test false and must go before the pick below, which dereferences
    // its choice. The list is then filled up to 12 again.
    std::erase_if(entities, [](const Ref<Entity>& e) { return !e; });
    while (entities.size() < 12) make();
    Entity& e = *entities[pick(entities.size())].Get();
    Transform& t = e.GetTransform();
    // Read before the edit, since case 3 works out its expected value from the parent.
    const Transform* above = t.Parent();
    switch (pick(10)) {
      case 0: t.SetLocalPosition(vector()); break;
      case 1: t.SetLocalRotation(Quaternion::FromEulerDegrees(vector() * 60.0f)); break;
      case 2: t.SetLocalScale(scale()); break;
      case 3: {  // a world position lands where the old computation put it
        const Vector3 to = vector();
        const Vector3 expected = above ? ChainWorld(*above).Inverse().ApplyAffineToPoint(to) : to;
        t.SetPosition(to);
        EXPECT_TRUE(SameBits(t.LocalPosition(), expected)) << step;
        break;
      }
      case 4: t.SetRotation(Quaternion::FromEulerDegrees(vector() * 60.0f)); break;
      case 5: t.Rotate(vector() * 30.0f); break;
      case 6: t.MoveBy(vector()); break;
      case 7: {
        // One time in four the entity goes to the root. Otherwise a target beneath e is passed
        // over, because it would close a loop on which ChainWorld would recurse without end.
        const Ref<Entity>& to = entities[pick(entities.size())];
        if (pick(4) == 0)
          e.SetParent(nullptr, pick(2) == 0);
        else if (!to->IsDescendantOf(e))
          e.SetParent(to, pick(2) == 0);
        break;
      }
      case 8: t.SetLocalEulerDegrees(vector() * 45.0f); break;
      case 9:  // a new entity may take the place of a freed one, under the same children's eyes
        // Happens in about one step in 80 (1/10 * 1/8), so some 37 times in 3000 steps. The one
        // destroyed may be e itself, so e and t must not be used after the switch.
        if (pick(8) == 0) world.DestroyNow(entities[pick(entities.size())]);
        break;
    }
    // Reading every transform after each edit keeps stale matrices around for the next edit to expose.
    for (const auto& entity : entities)
      if (entity) ExpectAsTheChain(entity->GetTransform(), "step " + std::to_string(step));
    // Stops at the first bad step, since later ones would only repeat its mismatch.
    if (::testing::Test::HasFailure()) break;
  }
}

// One edit of each kind on a grandparent, read back through its grandchild's kept matrix.
struct AncestorEdit {
  // Also becomes the end of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  std::function<void(Entity& grandparent, World& world)> edit;
};

// Lets GoogleTest print the parameter by its name; the std::function inside has no readable form.
std::ostream& operator<<(std::ostream& out, const AncestorEdit& edit) { return out << edit.name; }

class TransformAncestorTest : public TransformTest, public ::testing::WithParamInterface<AncestorEdit> {};

TEST_P(TransformAncestorTest, AnEditAboveIsSeenBelow) {
  const auto middle = world.CreateEntity("Middle", parent);
  const auto leaf = world.CreateEntity("Leaf", middle);
  middle->GetTransform().SetLocalPosition({0.0f, 1.0f, 0.0f});
  leaf->GetTransform().SetLocalPosition({0.0f, 0.0f, 2.0f});
  // This read and the inverse below come before the edit on purpose: with nothing kept yet, a
  // missed update two levels down could not show.
  const Matrix4x4 before = leaf->GetTransform().ToWorldMatrix();  // kept from here
  (void)leaf->GetTransform().FromWorldMatrix();
  GetParam().edit(*parent.Get(), world);
  ExpectAsTheChain(leaf->GetTransform(), GetParam().name);
  // Guards the check above, which an edit without effect would pass even if the kept matrix were
  // never refreshed.
  EXPECT_FALSE(SameBits(leaf->GetTransform().ToWorldMatrix(), before)) << "the edit moved the leaf";
}

INSTANTIATE_TEST_SUITE_P(
    Edits, TransformAncestorTest,
    ::testing::Values(
        AncestorEdit{"SetLocalPosition", [](Entity& g, World&) { g.GetTransform().SetLocalPosition({1, 2, 3}); }},
        AncestorEdit{"SetLocalRotation",
                     [](Entity& g, World&) { g.GetTransform().SetLocalRotation(Quaternion::FromEulerDegrees(10, 0, 0)); }},
        AncestorEdit{"SetLocalScale", [](Entity& g, World&) { g.GetTransform().SetLocalScale({3, 3, 3}); }},
        AncestorEdit{"SetLocalEulerDegrees", [](Entity& g, World&) { g.GetTransform().SetLocalEulerDegrees({0, 0, 30}); }},
        AncestorEdit{"SetPosition", [](Entity& g, World&) { g.GetTransform().SetPosition({-4, 0, 0}); }},
        AncestorEdit{"SetRotation",
                     [](Entity& g, World&) { g.GetTransform().SetRotation(Quaternion::FromEulerDegrees(0, 45, 0)); }},
        AncestorEdit{"SetPose",
                     [](Entity& g, World&) { g.GetTransform().SetPose({0, 5, 0}, Quaternion::FromEulerDegrees(0, 0, 90)); }},
        AncestorEdit{"Rotate", [](Entity& g, World&) { g.GetTransform().Rotate({0, 20, 0}); }},
        AncestorEdit{"MoveBy", [](Entity& g, World&) { g.GetTransform().MoveBy({0, 0, 1}); }},
        AncestorEdit{"FaceTowards", [](Entity& g, World&) { g.GetTransform().FaceTowards({5, 5, 5}); }},
        AncestorEdit{"SetParentKeepingTheLocalPose",
                     [](Entity& g, World& w) {
                       // The grandparent keeps its local pose under a holder at x = 7, so the leaf
                       // moves by 7 along X although no local value in its old chain changed.
                       const auto holder = w.CreateEntity("Holder");
                       holder->GetTransform().SetLocalPosition({7, 0, 0});
                       g.SetParent(holder, false);
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine::testing
