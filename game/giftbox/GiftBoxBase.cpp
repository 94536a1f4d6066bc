/*
 * Runs a box from filling to removal. InitializeGiftBox comes first, since the other steps rely on
 * the model, slots and animator it stores. Pieces are added, placed through GetToSettingTransform
 * and judged by CheckComplete, whose trigger starts the clear animation. From there clip events
 * take over through ReceiveClipEvent: they detach the effect, play the model's bound clip, report
 * the move and destroy the box.
 */
#include "game/giftbox/GiftBoxBase.h"

#include <algorithm>

#include "engine/Clone.h"
#include "game/CloneFields.h"
#include "engine/World.h"
#include "game/NullCheck.h"

namespace game {

void GiftBoxBase::InitializeGiftBox(const engine::Ref<GiftBoxModel>& modelTemplate,
                                    std::shared_ptr<DataGiftBoxColor> colorData) {
  m_Model = engine::Clone(modelTemplate, EntityRef());
  m_ColorData = std::move(colorData);
  m_Model->SetColorMaterial(m_ColorData);
  // Taken from the clone, not the template, so pieces land on this box's own slots.
  m_ModelSettingPosList = m_Model->m_SettingPosList;
  m_Animator = FindComponent<engine::AnimationController>();
  const auto self = engine::RefTo(this);
  // The box must still exist when the bound clip ends, because the callback reaches the lid and
  // effect through it.
  m_Model->m_OnBoundEnd = [self] {
    const auto box = self.Get();
    box->m_Model->m_Top->SetSelfActive(true);
    box->m_MatchEffect->SetSelfActive(true);
  };
}

void GiftBoxBase::DoStanby() { m_Animator->RaiseTrigger(PRESENT_BOX_STANBY_TRIGGER); }

void GiftBoxBase::AddGiftObj(const engine::Ref<FieldObject>& obj) { m_SettingGiftObjList.push_back(obj); }

void GiftBoxBase::RemoveGiftObj(const engine::Ref<FieldObject>& obj) {
  // Only the first match goes; a piece added twice stays in the list once and still counts towards
  // the capacity.
  const auto it = std::find(m_SettingGiftObjList.begin(), m_SettingGiftObjList.end(), obj);
  if (it != m_SettingGiftObjList.end()) m_SettingGiftObjList.erase(it);
}

bool GiftBoxBase::IsCorrectColor(const std::shared_ptr<DataGiftBoxColor>& colorData) const {
  return Deref(colorData).IsSameColor(Deref(m_ColorData));
}

engine::Ref<engine::Entity> GiftBoxBase::GetToSettingTransform() const {
  // Call it after AddGiftObj: the third piece gets index 2. With no pieces the unsigned
  // subtraction wraps to a huge index and at() throws.
  return m_ModelSettingPosList.at(m_SettingGiftObjList.size() - 1);
}

void GiftBoxBase::CheckComplete() {
  // A full box with one wrong colour passes this test but stops at the next, so it stays until its
  // pieces change.
  if (m_SettingGiftObjList.size() != m_ModelSettingPosList.size()) return;
  const bool allMatch = std::all_of(m_SettingGiftObjList.begin(), m_SettingGiftObjList.end(),
                                    [&](const auto& piece) { return IsCorrectColor(piece->GetColorData()); });
  if (!allMatch) return;
  m_Animator->RaiseTrigger(PRESENT_BOX_CLEAR_TRIGGER);
  if (m_OnComplete) m_OnComplete();
}

void GiftBoxBase::SetTopVisible(bool isVisible) { m_Model->SetTopVisible(isVisible); }

void GiftBoxBase::OnReadyAnimEnd() { m_Model->m_Top->SetSelfActive(false); }

void GiftBoxBase::OnClearAnimStart() {
  // The effect moves up to the boxes' parent, so it outlives the box.
  m_MatchEffect->SetParent(GetEntity().Parent(), true);
  m_Model->BoundObject();
  GetTransform().SetLocalScale(engine::Vector3::One());
}

void GiftBoxBase::OnClearMoveStart() {
  if (m_OnMoveStartFunc) m_OnMoveStartFunc();
}

void GiftBoxBase::OnClearAnimEnd() { GetWorld().Destroy(EntityRef()); }

bool GiftBoxBase::ReceiveClipEvent(std::string_view handler) {
  static const engine::ClipEventTable<GiftBoxBase> table{
      {"OnReadyAnimEnd", &GiftBoxBase::OnReadyAnimEnd},
      {"OnClearAnimStart", &GiftBoxBase::OnClearAnimStart},
      {"OnClearMoveStart", &GiftBoxBase::OnClearMoveStart},
      {"OnClearAnimEnd", &GiftBoxBase::OnClearAnimEnd},
  };
  return table.Invoke(*this, handler);
}

std::shared_ptr<engine::Component> GiftBoxBase::OnClone() const { return CloneFields(*this); }

void GiftBoxBase::OnRemapReferences(const engine::CloneContext& context) { RemapFields(*this, context); }

}  // namespace game
