/*
 * Checks that renderers share their materials and images while the slots, shape, size and colour
 * belong to one renderer. Several tests fill a renderer on a template, clone it and compare the
 * copy with the original. The rest pin down the errors for slots and sizes out of range.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/WorldTestSupport.h"
#include "engine/Clone.h"
#include "engine/render/ShapeRenderer.h"
#include "engine/render/FlatRenderer.h"

namespace engine::testing {
namespace {

using ::testing::ElementsAre;

class RenderersTest : public WorldTest {
 protected:
  std::shared_ptr<Material> main = Material::Create("Gift_BoxMaterial_Main", Color::Red());
  std::shared_ptr<Material> sub = Material::Create("Gift_BoxMaterial_Sub");
  std::shared_ptr<Material> blue = Material::Create("Blue", Color::Blue());
};

TEST_F(RenderersTest, MaterialsAreTheSameOnlyWhenTheyAreOneObject) {
  // Same name and same colour, yet unequal: references compare by object, not by content.
  const auto twin = Material::Create(main->Name(), main->GetColor());
  EXPECT_NE(Ref<Material>(twin), Ref<Material>(main));
  EXPECT_EQ(Ref<Material>(main), Ref<Material>(main));
}

TEST_F(RenderersTest, ReplacingASlotChangesThisRendererOnly) {
  auto piece = world.CreateTemplate("Piece");
  auto renderer = piece->Add<ShapeRenderer>(ShapeRenderer::MaterialList{main, sub});
  renderer->SetShape(MeshShape::Sphere);
  renderer->SetSize({0.5f, 0.5f, 0.5f});

  auto copy = Clone(renderer);
  // The copy has a slot list of its own, so it becomes blue, sub while the original stays main,
  // sub.
  copy->SetMaterial(0, blue);
  EXPECT_THAT(copy->Materials(), ElementsAre(blue, sub));
  EXPECT_THAT(renderer->Materials(), ElementsAre(main, sub));
  EXPECT_EQ(copy->GetMaterial(1), sub);  // shared, not duplicated
  EXPECT_EQ(copy->Shape(), MeshShape::Sphere);
  EXPECT_EQ(copy->Size(), (Vector3{0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(main->Name(), "Gift_BoxMaterial_Main");  // the material itself is untouched
}

TEST_F(RenderersTest, SlotsOutsideTheListAreOutOfRange) {
  auto renderer = world.CreateEntity("Mesh")->Add<ShapeRenderer>(ShapeRenderer::MaterialList{main});
  EXPECT_THROW((void)renderer->GetMaterial(1), ArgumentOutOfRangeError);
  EXPECT_THROW(renderer->SetMaterial(1, blue), ArgumentOutOfRangeError);
  // A renderer added without materials has no slots, so even index 0 is out of range.
  EXPECT_THROW((void)world.CreateEntity("Empty")->Add<ShapeRenderer>()->GetMaterial(0), ArgumentOutOfRangeError);
}

TEST_F(RenderersTest, FlatRendererCloneKeepsPictureAndColour) {
  auto floor = FlatImage::Create("Floor", 512, 256);
  auto renderer = world.CreateTemplate("Floor")->Add<FlatRenderer>(floor);
  renderer->SetColor(Color::Gray());
  auto copy = Clone(renderer);
  EXPECT_EQ(copy->Image(), floor);
  EXPECT_EQ(copy->GetColor(), Color::Gray());
  // 512 by 256 pixels give 5.12 by 2.56 units, so the default scale is 100 pixels to a unit.
  EXPECT_EQ(floor->WorldSize(), (Vector2{5.12f, 2.56f}));
}

TEST(FlatImageTest, RejectsImpossibleSizes) {
  EXPECT_THROW(FlatImage("a", -1, 4), ArgumentOutOfRangeError);
  EXPECT_THROW(FlatImage("a", 4, -1), ArgumentOutOfRangeError);
  EXPECT_THROW(FlatImage("a", 4, 4, 0.0f), ArgumentOutOfRangeError);
  // Only negative sizes are refused; an image of zero by zero is valid, unlike a scale of zero.
  EXPECT_NO_THROW(FlatImage("empty", 0, 0));
}

}  // namespace
}  // namespace engine::testing
