// A box model takes a colour through the marks in its material names.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/World.h"
#include "engine/render/Material.h"
#include "engine/render/ShapeRenderer.h"
#include "game/giftbox/DataGiftBoxColor.h"
#include "game/giftbox/GiftBoxModel.h"

namespace game {
namespace {

TEST(GiftBoxModel, RecolouringGoesByTheMarksInTheMaterialNames) {
  engine::World world;
  // Captures the log so that the error texts can be compared at the end. Log::Reset undoes this
  // for later tests.
  const auto log = engine::Log::Capture();
  const auto model = world.CreateEntity("Model")->Add<GiftBoxModel>();
  const auto lid = world.CreateEntity("Top", model->EntityRef());
  model->m_Top = lid;
  using engine::Material;
  // The sub mark comes first in this name, so the main mark wins by priority and not by position.
  const auto both = Material::Create("Ribbon_BoxMaterial_Sub_BoxMaterial_Main");
  const auto plain = Material::Create("Plain");
  model->GetEntity().Add<engine::ShapeRenderer>(engine::ShapeRenderer::MaterialList{
      Material::Create("Body_BoxMaterial_Main"), Material::Create("Body_BoxMaterial_Sub"), both, plain});
  // The lid has its own renderer and is reached through m_Top, so one SetColorMaterial call has to
  // recolour both lists.
  lid->Add<engine::ShapeRenderer>(engine::ShapeRenderer::MaterialList{plain, Material::Create("Lid_BoxMaterial_Sub")});
  const auto color = std::make_shared<DataGiftBoxColor>(Material::Create("Red_Main"), Material::Create("Red_Sub"));

  model->SetColorMaterial(color);
  const auto& body = model->FindComponent<engine::ShapeRenderer>()->Materials();
  EXPECT_EQ(body[0], color->m_MainMat);
  EXPECT_EQ(body[1], color->m_SubMat);
  EXPECT_EQ(body[2], color->m_MainMat) << "a name with both marks counts as main";
  EXPECT_EQ(body[3], plain);
  const auto& top = lid->FindComponent<engine::ShapeRenderer>()->Materials();
  EXPECT_EQ(top[0], plain);
  EXPECT_EQ(top[1], color->m_SubMat);
  // One error is logged for each slot whose name has neither mark. `plain` sits in both the body
  // and the lid, which makes two, and those slots keep their material.
  EXPECT_EQ(log->Texts(engine::LogLevel::Error),
            std::vector<std::string>(2, "Use '_BoxMaterial_Main' or '_BoxMaterial_Sub' For GiftBoxModel Material "));
  engine::Log::Reset();
}

}  // namespace
}  // namespace game
