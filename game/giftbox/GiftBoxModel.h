#pragma once
// The shape of a gift box: its slots (their count is the box's capacity), its lid and its bound
// animation. Box model templates carry one; the box clones it.

#include <functional>
#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/Component.h"
#include "engine/animation/AnimationController.h"
#include "engine/animation/ClipEvents.h"
#include "game/giftbox/DataGiftBoxColor.h"

namespace game {

class GiftBoxModel : public engine::Component, public engine::IClipEventReceiver {
 public:
  static constexpr std::string_view MAIN_MATERIAL_MARK = "_BoxMaterial_Main";
  static constexpr std::string_view SUB_MATERIAL_MARK = "_BoxMaterial_Sub";
  static constexpr std::string_view BOUND_STATE_NAME = "GiftBoxModelObjectBound";

  // Recolours the model's renderer and then the lid's: a material whose name holds the main mark
  // takes the main material, else one with the sub mark the sub material; any other stays, with an
  // error logged.
  void SetColorMaterial(const std::shared_ptr<DataGiftBoxColor>& colorData);
  // Plays the bound state from its start.
  void BoundObject();
  void SetTopVisible(bool isVisible);
  [[nodiscard]] const std::vector<engine::Ref<engine::Entity>>& GetSettingPosList() const noexcept {
    return m_SettingPosList;
  }
  [[nodiscard]] bool GetIsWide() const noexcept { return m_IsWide; }

  // Animation event at the end of the bound clip.
  void OnBoundAnimEnd();
  bool ReceiveClipEvent(std::string_view handler) override;

  // Scene content.
  int m_MainColorMatNum = 0;
  int m_TopMainColorMatNum = 0;
  // The slots, in slot order.
  std::vector<engine::Ref<engine::Entity>> m_SettingPosList;
  engine::Ref<engine::Entity> m_Top;  // the lid
  bool m_IsWide = false;
  engine::Ref<engine::AnimationController> m_Animator;
  // Run by the bound clip's end event.
  std::function<void()> m_OnBoundEnd;

  // The scene fields a clone copies (not the callback, which the box sets on its copy).
  auto Fields() { return std::tie(m_MainColorMatNum, m_TopMainColorMatNum, m_SettingPosList, m_Top, m_IsWide, m_Animator); }

 protected:
  [[nodiscard]] std::shared_ptr<engine::Component> OnClone() const override;
  void OnRemapReferences(const engine::CloneContext& context) override;
};

}  // namespace game
