/*
 * Recolours a box model by the marks in its material names and relays the end of its bound clip to
 * the box. BoundObject starts the clip, whose event arrives in ReceiveClipEvent and ends in the
 * m_OnBoundEnd callback.
 */
#include "game/giftbox/GiftBoxModel.h"

#include "game/CloneFields.h"
#include "engine/Log.h"
#include "engine/render/ShapeRenderer.h"
#include "game/NullCheck.h"

namespace game {
namespace {

void Recolor(engine::ShapeRenderer& renderer, const DataGiftBoxColor& color) {
  // The list is edited as a copy and takes effect when SetMaterials hands it back.
  auto materials = renderer.Materials();
  for (auto& material : materials) {
    // An empty material slot gets an empty name, matches neither mark and is logged like an
    // unknown material.
    const std::string_view name = material ? std::string_view(material->Name()) : std::string_view();
    // Marks are read from the current names, so recolouring again works only if the colour's own
    // materials carry them.
    if (name.find(GiftBoxModel::MAIN_MATERIAL_MARK) != std::string_view::npos) {
      material = color.m_MainMat;
    } else if (name.find(GiftBoxModel::SUB_MATERIAL_MARK) != std::string_view::npos) {
      material = color.m_SubMat;
    } else {
      engine::Log::Error("Use '_BoxMaterial_Main' or '_BoxMaterial_Sub' For GiftBoxModel Material ");
    }
  }
  renderer.SetMaterials(std::move(materials));
}

}  // namespace

void GiftBoxModel::SetColorMaterial(const std::shared_ptr<DataGiftBoxColor>& colorData) {
  const DataGiftBoxColor& color = Deref(colorData);
  Recolor(*FindComponent<engine::ShapeRenderer>().Get(), color);
  Recolor(*m_Top->FindComponent<engine::ShapeRenderer>().Get(), color);
}

void GiftBoxModel::BoundObject() { m_Animator->Play(BOUND_STATE_NAME); }

void GiftBoxModel::SetTopVisible(bool isVisible) { m_Top->SetSelfActive(isVisible); }

void GiftBoxModel::OnBoundAnimEnd() {
  // The callback is empty until a box sets it, as cloning leaves it out.
  if (m_OnBoundEnd) m_OnBoundEnd();
}

bool GiftBoxModel::ReceiveClipEvent(std::string_view handler) {
  static const engine::ClipEventTable<GiftBoxModel> table{{"OnBoundAnimEnd", &GiftBoxModel::OnBoundAnimEnd}};
  return table.Invoke(*this, handler);
}

std::shared_ptr<engine::Component> GiftBoxModel::OnClone() const { return CloneFields(*this); }

void GiftBoxModel::OnRemapReferences(const engine::CloneContext& context) { RemapFields(*this, context); }

}  // namespace game
