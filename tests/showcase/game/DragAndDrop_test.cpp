// Pieces and gift boxes: grabbing a piece (its layer and scale), where a let-go piece ends up, the
// slots pieces take, completion, and the box's focus while a piece hovers over the drop zone.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/Clone.h"
#include "engine/animation/AnimationController.h"
#include "engine/render/ShapeRenderer.h"
#include "game/Definition.h"
#include "showcase/game/GameTestSupport.h"

namespace game::testing {
namespace {

using engine::Vector3;

class DragAndDropTest : public GameTest {
 protected:
  int Layer(std::string_view name) { return world.Layers().IndexOf(name); }
};

TEST_F(DragAndDropTest, GrabbingRaisesThePieceOntoItsOwnLayerAndLettingGoPutsItBack) {
  StartBattle();
  const auto piece = FieldPiece(CurrentColor());
  const Vector3 defaultScale = piece->GetDefaultScale();
  // An inactive part of the piece keeps its layer whatever happens.
  const auto hidden = world.CreateEntity("Hidden", piece->GetModel());
  hidden->SetSelfActive(false);

  Grab(piece);
  EXPECT_EQ(piece->GetEntity().Layer(), Layer(Definition::TAPPED_OBJECT_LAYER_NAME));
  EXPECT_EQ(piece->GetModel()->Layer(), Layer(Definition::TAPPED_OBJECT_LAYER_NAME));
  EXPECT_EQ(hidden->Layer(), 0);
  EXPECT_EQ(piece->GetTransform().LocalScale(), defaultScale * 1.3f);
  EXPECT_FALSE(piece->GetRigidBody()->IsKinematic());

  // While one piece is held, the finger grabs no other (and rays pass through the held one).
  battle().GrabObject();
  EXPECT_EQ(battle().GetDraggingObject(), piece);

  ReleaseAt({-2.0f, 2.0f, -3.0f});
  EXPECT_EQ(battle().GetDraggingObject(), nullptr);
  EXPECT_EQ(piece->GetEntity().Layer(), Layer(Definition::FIELD_OBJECT_LAYER_NAME));
  EXPECT_EQ(piece->GetModel()->Layer(), Layer(Definition::FIELD_OBJECT_LAYER_NAME));
  EXPECT_EQ(hidden->Layer(), 0);
  EXPECT_EQ(piece->GetTransform().LocalScale(), defaultScale);
}

TEST_F(DragAndDropTest, TheGrabRayHitsOnlyPiecesOnTheFieldLayer) {
  StartBattle();
  const auto piece = FieldPiece(CurrentColor());
  piece->GetTransform().SetPosition({3.5f, 5.8f, -2.0f});
  piece->ChangeLayer("Default");
  input().MoveMouse(OnScreen({3.5f, 5.8f, -2.0f}));
  input().Sample();
  battle().GrabObject();
  EXPECT_NE(battle().GetDraggingObject(), piece);
}

struct ReleaseCase {
  const char* name;
  bool inZone;
  bool rightColor;
  bool takesSlot;
};

// One battle, the cases in turn: pieces that fall back leave the box as it was.
TEST_F(DragAndDropTest, WhereALetGoPieceEndsUp) {
  StartBattle();
  const auto box = battle().GetCurGiftBoxBase();
  const ReleaseCase cases[] = {
      {"in the zone, another colour", true, false, false},
      {"outside the zone, right colour", false, true, false},
      {"outside the zone, another colour", false, false, false},
      {"in the zone, right colour, a free slot", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto piece = FieldPiece(CurrentColor(), c.rightColor);
    ASSERT_TRUE(piece);
    const int before = box->GetGiftObjCount();
    Grab(piece);
    const Vector3 where = c.inZone ? DropZoneCentre() + Vector3{0.4f, -0.3f, -2.0f} : Vector3{-2.5f, 3.0f, -3.0f};
    ReleaseAt(where);
    EXPECT_EQ(battle().GetDraggingObject(), nullptr);
    if (c.takesSlot) {
      ASSERT_EQ(box->GetGiftObjCount(), before + 1);
      EXPECT_EQ(piece->GetEntity().Parent(), box->GetModel()->m_SettingPosList.at(static_cast<std::size_t>(before)));
      EXPECT_EQ(piece->GetTransform().LocalPosition(), Vector3::Zero());
      EXPECT_EQ(piece->GetTransform().LocalScale(), Vector3::One());
      EXPECT_TRUE(piece->GetRigidBody()->IsKinematic());
    } else {
      EXPECT_EQ(box->GetGiftObjCount(), before);
      EXPECT_EQ(piece->GetEntity().Parent(), battle().m_ObjectRoot);
      EXPECT_EQ(piece->GetTransform().Position(), where) << "it falls back from where it was let go";
      EXPECT_EQ(piece->GetTransform().LocalScale(), piece->GetDefaultScale());
      EXPECT_FALSE(piece->GetRigidBody()->IsKinematic());
    }
  }
}

TEST_F(DragAndDropTest, AFullBoxPlayingItsClearAnimationTakesNoMorePieces) {
  StartBattle();
  const auto box = battle().GetCurGiftBoxBase();
  FillCurrentBox();
  ASSERT_FALSE(box->HasFreeSlot());
  ASSERT_EQ(battle().GetCurGiftBoxBase(), box) << "still current until its clear animation hands over";

  const auto extra = FieldPiece(box->GetColorData());
  ASSERT_TRUE(extra);
  Grab(extra);
  ReleaseAt(DropZoneCentre());
  EXPECT_EQ(battle().GetDraggingObject(), nullptr);
  EXPECT_EQ(box->GetGiftObjCount(), box->GetMaxCount());
  EXPECT_EQ(extra->GetEntity().Parent(), battle().m_ObjectRoot);

  // The frames after it run clean, and the clear goes on to the next box.
  Frame(120);
  EXPECT_EQ(log->Count(engine::LogLevel::Error), 0u);
  EXPECT_EQ(battle().GetClearGiftBoxCount(), 1);
  EXPECT_FALSE(box);
}

TEST_F(DragAndDropTest, APieceTakenOutAndPutBackTakesTheSlotOfItsCount) {
  StartBattle();
  const auto box = battle().GetCurGiftBoxBase();
  ASSERT_GE(box->GetMaxCount(), 2);
  const auto& slots = box->GetModel()->m_SettingPosList;
  const auto first = FieldPiece(box->GetColorData());
  Grab(first);
  ReleaseAt(DropZoneCentre());
  const auto second = FieldPiece(box->GetColorData());
  Grab(second);
  ReleaseAt(DropZoneCentre());
  ASSERT_EQ(second->GetEntity().Parent(), slots[1]);

  // The first piece out of the box (its parent stays the slot while it is held) and back in: it
  // takes the slot of index (pieces − 1), where the second one already sits.
  Grab(first, DropZoneCentre() + Vector3{0.0f, 0.0f, -3.0f});
  EXPECT_EQ(first->GetEntity().Parent(), slots[0]);
  EXPECT_EQ(box->GetGiftObjCount(), 1);
  ReleaseAt(DropZoneCentre());
  EXPECT_EQ(box->GetGiftObjCount(), 2);
  EXPECT_EQ(first->GetEntity().Parent(), slots[1]);
  EXPECT_EQ(slots[0]->ChildCount(), 0u);
}

TEST_F(DragAndDropTest, TheBoxReportsCompletionOnThePieceThatFillsItsLastSlot) {
  StartBattle();
  const auto box = battle().GetCurGiftBoxBase();
  int completions = 0;
  box->m_OnComplete = [&] { ++completions; };
  const auto animator = box->FindComponent<engine::AnimationController>();
  while (box->GetGiftObjCount() < box->GetMaxCount() - 1) {
    Grab(FieldPiece(box->GetColorData()));
    ReleaseAt(DropZoneCentre());
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(animator->IsTriggerRaised(GiftBoxBase::PRESENT_BOX_CLEAR_TRIGGER));
  }
  Grab(FieldPiece(box->GetColorData()));
  ReleaseAt(DropZoneCentre());
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(animator->IsTriggerRaised(GiftBoxBase::PRESENT_BOX_CLEAR_TRIGGER));
}

TEST_F(DragAndDropTest, AHeldPieceOverTheZoneEnlargesTheBoxWhateverItsColour) {
  StartBattle();
  const auto box = battle().GetCurGiftBoxBase();
  Frame(40);  // the box has arrived
  ASSERT_EQ(box->GetTransform().LocalScale(), Vector3::One());
  Grab(FieldPiece(box->GetColorData(), false));
  const auto held = battle().GetDraggingObject();
  held->GetRigidBody()->SetKinematic(true);  // keeps it where the test puts it
  held->GetTransform().SetPosition(DropZoneCentre());
  // The scale moves by at most 5 per second of distance between the scale vectors.
  const float perAxis = 1.0f / std::sqrt(3.0f);
  world.GetTime().BeginFrame(0.1f);
  battle().UpdateGiftBoxFocus();
  EXPECT_NEAR(box->GetTransform().LocalScale().x, 1.0f + 0.5f * perAxis, 1e-5f);
  world.GetTime().BeginFrame(0.3f);
  battle().UpdateGiftBoxFocus();
  EXPECT_EQ(box->GetTransform().LocalScale(), (Vector3{1.5f, 1.5f, 1.5f})) << "and no further";

  held->GetTransform().SetPosition({-2.0f, 2.0f, -3.0f});
  world.GetTime().BeginFrame(0.04f);
  battle().UpdateGiftBoxFocus();
  EXPECT_NEAR(box->GetTransform().LocalScale().x, 1.5f - 0.2f * perAxis, 1e-5f);
}

TEST_F(DragAndDropTest, AFingerSlidingFromEmptySpaceOntoAPieceGrabsIt) {
  StartBattle();
  const auto piece = FieldPiece(CurrentColor());
  piece->GetTransform().SetPosition({3.5f, 5.8f, -2.0f});
  piece->GetRigidBody()->SetKinematic(true);
  input().BeginTouch(0, OnScreen({-3.9f, 7.5f, 0.0f}));  // above the top wall: nothing there
  Frame();
  EXPECT_EQ(battle().GetDraggingObject(), nullptr);
  input().MoveTouch(0, OnScreen({3.5f, 5.8f, -2.0f}));
  Frame();
  EXPECT_EQ(battle().GetDraggingObject(), piece);
  input().EndTouch(0);
  Frame(2);
  EXPECT_EQ(battle().GetDraggingObject(), nullptr);
}

TEST_F(DragAndDropTest, TheHeldPieceIsPulledTowardsTheFinger) {
  StartBattle();
  const auto piece = FieldPiece(CurrentColor());
  const Vector3 start = piece->GetTransform().Position();
  input().BeginTouch(0, OnScreen(start));
  Frame();
  ASSERT_EQ(battle().GetDraggingObject(), piece);
  const Vector3 target{1.0f, 2.0f, 0.0f};
  input().MoveTouch(0, OnScreen(target));
  Frame(60);
  // Lifted to the grab depth in front of the camera, under the finger.
  const Vector3 at = piece->GetTransform().Position();
  EXPECT_NEAR(at.x, target.x, 0.05f);
  EXPECT_NEAR(at.y, target.y, 0.05f);
  EXPECT_NEAR(at.z, -showcase::DemoScene::CAMERA_DISTANCE + BattleManager::GRAB_DEPTH, 0.15f);
}

TEST_F(DragAndDropTest, ABoxClonesItsModelWithTheSlotsAndTheLidOfTheCopy) {
  StartBattle();
  const auto box = battle().GetCurGiftBoxBase();
  const auto model = box->GetModel();
  ASSERT_TRUE(model);
  EXPECT_EQ(model->GetEntity().Parent(), box->EntityRef());
  EXPECT_FALSE(model->GetEntity().IsTemplate());
  ASSERT_FALSE(model->m_SettingPosList.empty());
  for (const auto& slot : model->m_SettingPosList) EXPECT_TRUE(slot->IsDescendantOf(box->GetEntity()));
  EXPECT_TRUE(model->m_Top->IsDescendantOf(box->GetEntity()));
  EXPECT_TRUE(box->m_MatchEffect->IsDescendantOf(box->GetEntity()));
  // The box's colour on the copy, the template untouched.
  EXPECT_EQ(model->FindComponent<engine::ShapeRenderer>()->GetMaterial(0), box->GetColorData()->m_MainMat);
  const auto& templates = battle().GetGiftBoxModelTemplateList();
  for (const auto& t : templates)
    EXPECT_EQ(t->FindComponent<engine::ShapeRenderer>()->GetMaterial(0)->Name(), "GiftBox_BoxMaterial_Main");
}

}  // namespace
}  // namespace game::testing
