#pragma once
// The rules of one stage: its states (home, ready, battle, win, lose), the level built from the saved
// stage number, the queue of requested gift boxes, the 60-second countdown, the combo with its
// 5-second window, and the screens that go with each state; and the drag-and-drop of pieces into the
// current box. Driven by GameManager: ManagerUpdate each frame, MoveGrabObject each physics step.

#include <memory>
#include <vector>

#include "engine/math/Vector3.h"
#include "engine/physics/Collider.h"
#include "engine/render/FlatRenderer.h"
#include "foundation/singletons/Singleton.h"
#include "game/field/FieldObject.h"
#include "game/giftbox/DataGiftBoxColor.h"
#include "game/giftbox/GiftBoxBase.h"
#include "game/giftbox/GiftBoxModel.h"

namespace game {

class BattleManager : public vemlo::Singleton<BattleManager> {
 public:
  enum class E_GAME_STATE { Home = 0, BattleReady = 1, Battle = 2, Win = 3, Lose = 4 };

  // One requested box: its colour and its model.
  struct GiftInfo {
    GiftInfo(std::shared_ptr<DataGiftBoxColor> colorData, engine::Ref<GiftBoxModel> modelTemplate)
        : m_ColorData(std::move(colorData)), m_ModelTemplate(std::move(modelTemplate)) {}
    std::shared_ptr<DataGiftBoxColor> m_ColorData;
    engine::Ref<GiftBoxModel> m_ModelTemplate;
  };

  // --- state and screens
  // Home, with the home and header screens shown.
  void ManagerInitialize();
  void ChangeGameState(E_GAME_STATE gameState);
  // The home screen's start button: builds the stage and hides the home screen. Only from Home, so a
  // second press in the same frame does not build the stage twice.
  void BattleReady();
  // Back home from anywhere: every piece, box and left-over match effect of the stage is destroyed.
  void RetryGame();
  void ManagerUpdate();
  void ManagerLateUpdate() {}
  void ManagerFixedUpdate();

  // --- the level
  void CreateGiftBoxInfoList();
  void CreateFieldObjectAll();
  // Brings in the next requested box (at the waiting place) when one is left, then updates the queue.
  void CreateGiftBox();
  // Drops destroyed boxes; the first one left becomes current, stands by and shows its request.
  void GiftBoxStateUpdate();
  void SetRequestUi(const engine::Ref<GiftBoxBase>& boxBase, int requestIndex);
  void CreateFieldObject(const std::shared_ptr<DataGiftBoxColor>& color);

  // --- drag and drop
  void GrabObject();
  // A piece let go inside the drop zone, of the current box's colour, while the box has a free slot,
  // takes the next slot; any other falls back into the field.
  void ReleaseObject();
  void MoveGrabObject();
  void UpdateGiftBoxFocus();
  [[nodiscard]] bool IsInGiftBoxCollider() const;

  // --- debug
  void ChangeBgPicture();
  [[nodiscard]] const std::shared_ptr<DataGiftBoxColorList>& GetDataGiftBoxColorList() const noexcept {
    return m_DataGiftBoxColorList;
  }
  [[nodiscard]] const std::vector<engine::Ref<GiftBoxModel>>& GetGiftBoxModelTemplateList() const noexcept {
    return m_GiftBoxModelTemplateList;
  }

  // --- what the stage stands at
  [[nodiscard]] E_GAME_STATE GetGameState() const noexcept { return m_GameState; }
  [[nodiscard]] float GetBattleReadyTimer() const noexcept { return m_BattleReadyTimer; }
  [[nodiscard]] const engine::Ref<FieldObject>& GetDraggingObject() const noexcept { return m_DraggingObject; }
  [[nodiscard]] int GetRequestGiftBoxCount() const noexcept { return m_RequestGiftBoxCount; }
  [[nodiscard]] int GetClearGiftBoxCount() const noexcept { return m_ClearGiftBoxCount; }
  [[nodiscard]] const std::vector<GiftInfo>& GetGiftInfoList() const noexcept { return m_GiftInfoList; }
  [[nodiscard]] const engine::Ref<GiftBoxBase>& GetCurGiftBoxBase() const noexcept { return m_CurGiftBoxBase; }
  [[nodiscard]] const std::vector<engine::Ref<GiftBoxBase>>& GetFieldGiftBoxBaseList() const noexcept {
    return m_FieldGiftBoxBaseList;
  }
  [[nodiscard]] int GetBgPictureNum() const noexcept { return m_BgPictureNum; }
  [[nodiscard]] int GetComboCount() const noexcept { return m_ComboCount; }
  [[nodiscard]] float GetComboTimer() const noexcept { return m_ComboTimer; }
  [[nodiscard]] float GetCountDownTimer() const noexcept { return m_CountDownTimer; }
  [[nodiscard]] const std::vector<engine::Ref<FieldObject>>& GetFieldObjectList() const noexcept {
    return m_FieldObjectList;
  }

  // --- scene content
  float m_BattleReadyDuration = 0.5f;
  std::shared_ptr<DataGiftBoxColorList> m_DataGiftBoxColorList;
  engine::Ref<engine::Entity> m_ConfettiEffect;
  engine::Ref<engine::Entity> m_ObjectTemplate;  // the piece model
  engine::Ref<engine::Entity> m_ObjectRoot;      // parent of the pieces in the field
  engine::Ref<engine::Entity> m_GeneratePos;     // centre of the spawn box
  engine::Vector3 m_ObjectGeneratePosSize;
  float m_MoveSpeed = 0.0f;
  float m_MoveTraceRate = 0.0f;
  engine::Ref<engine::Collider> m_GiftBoxCollider;  // the drop zone
  engine::Ref<engine::Entity> m_GiftBoxRoot;
  engine::Ref<GiftBoxBase> m_GiftBoxBaseTemplate;
  std::vector<engine::Ref<GiftBoxModel>> m_GiftBoxModelTemplateList;
  std::vector<engine::Ref<engine::Entity>> m_RequestUiPos;  // world anchors of the request icons
  float m_GiftBoxFocusScale = 1.5f;
  float m_GiftBoxFocusSpeed = 5.0f;
  int m_RequestGiftBoxMin = 10;
  int m_RequestGiftBoxMax = 20;
  int m_DummyFieldObjectCountMin = 15;
  int m_DummyFieldObjectCountMax = 30;
  std::vector<std::shared_ptr<engine::FlatImage>> m_BgPictureList;
  engine::Ref<engine::FlatRenderer> m_FloorPicture;

  // The waiting place of a new box, under the boxes' root.
  static constexpr engine::Vector3 GIFT_BOX_WAIT_POSITION{-6.0f, 0.0f, 0.0f};
  // How far in front of the camera the finger pulls the dragged piece.
  static constexpr float GRAB_DEPTH = 2.5f;

 private:
  // The box-cleared handler, run by a box's clear clip: counts the clear once, in Battle only.
  void OnGiftBoxCleared(const engine::Ref<GiftBoxBase>& boxBase);
  void BuildStage();

  E_GAME_STATE m_GameState = E_GAME_STATE::Home;
  float m_BattleReadyTimer = 0.0f;
  engine::Ref<FieldObject> m_DraggingObject;
  int m_RequestGiftBoxCount = 0;
  int m_ClearGiftBoxCount = 0;
  std::vector<GiftInfo> m_GiftInfoList;
  engine::Ref<GiftBoxBase> m_CurGiftBoxBase;
  std::vector<engine::Ref<GiftBoxBase>> m_FieldGiftBoxBaseList;
  int m_BgPictureNum = 0;
  int m_ComboCount = 0;
  float m_ComboTimer = 0.0f;
  float m_CountDownTimer = 0.0f;
  std::vector<engine::Ref<FieldObject>> m_FieldObjectList;
  // The match effects of this stage's boxes: they outlive their boxes until the next retry.
  std::vector<engine::Ref<engine::Entity>> m_MatchEffectList;
};

}  // namespace game
