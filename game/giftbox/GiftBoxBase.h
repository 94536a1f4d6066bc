#pragma once
// A gift box: a clone of a box model in one colour, the pieces put into its slots, and the animation
// that brings it in ("Stanby") and clears it once full ("Clear"). The clear clip's events hand the
// clear to the stage rules and finally destroy the box with the pieces in it.

#include <functional>
#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/Component.h"
#include "engine/animation/AnimationController.h"
#include "engine/animation/ClipEvents.h"
#include "game/field/FieldObject.h"
#include "game/giftbox/DataGiftBoxColor.h"
#include "game/giftbox/GiftBoxModel.h"

namespace game {

class GiftBoxBase : public engine::Component, public engine::IClipEventReceiver {
 public:
  static constexpr std::string_view PRESENT_BOX_CLEAR_TRIGGER = "Clear";
  static constexpr std::string_view PRESENT_BOX_STANBY_TRIGGER = "Stanby";
  static constexpr std::string_view PRESENT_BOX_BAD_ANIM = "GiftBoxBad";

  // Clones the model under the box, colours it, takes its slots and the box's controller, and lets
  // the model's bound clip put the lid back on and show the match effect.
  void InitializeGiftBox(const engine::Ref<GiftBoxModel>& modelTemplate, std::shared_ptr<DataGiftBoxColor> colorData);
  void DoStanby();
  // The slot count: the box's capacity.
  [[nodiscard]] int GetMaxCount() const noexcept { return static_cast<int>(m_ModelSettingPosList.size()); }
  [[nodiscard]] int GetGiftObjCount() const noexcept { return static_cast<int>(m_SettingGiftObjList.size()); }
  // Whether one more piece would still find a slot.
  [[nodiscard]] bool HasFreeSlot() const noexcept { return GetGiftObjCount() < GetMaxCount(); }
  // Appends; duplicates are not tested.
  void AddGiftObj(const engine::Ref<FieldObject>& obj);
  // Removes the piece if it is in the box.
  void RemoveGiftObj(const engine::Ref<FieldObject>& obj);
  [[nodiscard]] bool IsCorrectColor(const std::shared_ptr<DataGiftBoxColor>& colorData) const;
  // The slot of the piece added last: index (pieces − 1); beyond the slots is an out-of-range error.
  [[nodiscard]] engine::Ref<engine::Entity> GetToSettingTransform() const;
  // When every slot is taken by a piece of the box's colour: the "Clear" trigger, then m_OnComplete.
  void CheckComplete();
  void SetTopVisible(bool isVisible);
  [[nodiscard]] const std::shared_ptr<DataGiftBoxColor>& GetColorData() const noexcept { return m_ColorData; }
  [[nodiscard]] const engine::Ref<GiftBoxModel>& GetModel() const noexcept { return m_Model; }
  [[nodiscard]] const std::vector<engine::Ref<FieldObject>>& GetGiftObjList() const noexcept {
    return m_SettingGiftObjList;
  }

  // Animation events of the box's clips.
  void OnReadyAnimEnd();
  void OnClearAnimStart();
  void OnClearMoveStart();
  void OnClearAnimEnd();
  bool ReceiveClipEvent(std::string_view handler) override;

  // Scene content: the effect shown when the box is completed.
  engine::Ref<engine::Entity> m_MatchEffect;
  // Run when the box becomes full, and by the clear clip's move-start event.
  std::function<void()> m_OnComplete;
  std::function<void()> m_OnMoveStartFunc;

  // The scene fields a clone copies.
  auto Fields() { return std::tie(m_MatchEffect); }

 protected:
  [[nodiscard]] std::shared_ptr<engine::Component> OnClone() const override;
  void OnRemapReferences(const engine::CloneContext& context) override;

 private:
  engine::Ref<GiftBoxModel> m_Model;
  std::shared_ptr<DataGiftBoxColor> m_ColorData;
  std::vector<engine::Ref<engine::Entity>> m_ModelSettingPosList;
  std::vector<engine::Ref<FieldObject>> m_SettingGiftObjList;
  engine::Ref<engine::AnimationController> m_Animator;
};

}  // namespace game
