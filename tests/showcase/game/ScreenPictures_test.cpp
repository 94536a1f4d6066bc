// What the frames show of the game's effects: the combo text inside the screen at every count the
// game can reach, drawn as wide as the engine lays it out; it and the result titles legible over
// pieces of their own colour; the rating popups' words; the win's confetti in view; and match
// effects that go with their animation instead of piling up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/display/Screen.h"
#include "engine/render/Material.h"
#include "engine/render/ShapeRenderer.h"
#include "engine/ui/UiText.h"
#include "game/giftbox/MatchEffect.h"
#include "game/screens/UiResult.h"
#include "showcase/game/GameTestSupport.h"
#include "showcase/record/FrameSnapshot.h"
#include "showcase/scene/DemoContent.h"

namespace game::testing {
namespace {

using engine::Color;

// Relative luminance of a colour as drawn (gamma left aside: enough to tell light from dark).
float Luminance(const Color& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

class ScreenPicturesTest : public GameTest {
 protected:
  showcase::FrameCanvas Snapshot(int width) {
    return showcase::FrameSnapshot::Draw(world, {scene.mainCamera, scene.uiRoot, {scene.dropZone}}, width);
  }
  // Plays the stage by grab and release until it is won.
  void WinTheStage() {
    ASSERT_TRUE(FramesUntil([&] {
      if (battle().GetGameState() != State::Battle) return true;
      const auto box = battle().GetCurGiftBoxBase().Lock();
      if (box && box->HasFreeSlot()) FillCurrentBox();
      return false;
    }));
    ASSERT_EQ(battle().GetGameState(), State::Win);
    Frame(2);  // the result screen's transition
  }
  std::size_t ActiveMatchEffects() { return world.FindAllInScene<MatchEffect>().size(); }
  void ExpectItStandsOutOverPiecesOfItsOwnColour(const engine::UiText& text, const engine::Rect& area);
  void ExpectTheTitleStandsOut(const engine::Entity& screen);
};

// The text's extent across the screen as the engine lays it out: its line width, scaled as its
// rectangle is, centred in that rectangle.
std::pair<float, float> LaidOutExtent(const engine::UiText& text) {
  const engine::Rect onScreen = text.Rect().ScreenRect();
  const float zoom = onScreen.width / text.Rect().RectSize().x;
  const float width = text.GetFont()->LineWidth(text.Text(), text.FontSize()) * zoom;
  const float centre = onScreen.x + onScreen.width / 2.0f;
  return {centre - width / 2.0f, centre + width / 2.0f};
}

TEST_F(ScreenPicturesTest, TheComboTextStaysOnScreenAtEveryCountTheGameCanReachAndIsDrawnAsItIsLaidOut) {
  StartBattle();
  UiBattle& screen = Screen<UiBattle>();
  const float screenWidth = static_cast<float>(world.Service<engine::Screen>().Width());
  // At most m_RequestGiftBoxMax - 1 boxes, so the combo count before a clear reaches that less one.
  const int lastCombo = battle().m_RequestGiftBoxMax - 2;
  for (int combo = 1; combo <= lastCombo; ++combo) {
    SCOPED_TRACE("combo " + std::to_string(combo));
    screen.ShowComboText(combo);
    float widest = 0.0f;
    for (int frame = 0; frame < 30; ++frame) {  // the pop and after it
      Frame();
      const auto [left, right] = LaidOutExtent(*screen.m_ComboText.Get());
      ASSERT_GE(left, 0.0f) << "frame " << frame;
      ASSERT_LE(right, screenWidth) << "frame " << frame;
      widest = std::max(widest, right - left);
    }
    EXPECT_GT(widest, 0.0f);
  }

  // The picture draws the same extent: the ink starts at the laid-out left edge and ends within
  // the last character's trailing column of space.
  const Color ink = screen.m_ComboText->DrawnColor();
  for (const int combo : {1, 8, lastCombo}) {
    SCOPED_TRACE("drawn at combo " + std::to_string(combo));
    screen.ShowComboText(combo);
    Frame(2);  // at the top of the pop
    const auto [left, right] = LaidOutExtent(*screen.m_ComboText.Get());
    const engine::Rect rows = screen.m_ComboText->Rect().ScreenRect();
    const auto canvas = Snapshot(static_cast<int>(screenWidth));
    int inkLeft = canvas.Width();
    int inkRight = -1;
    for (int y = std::max(0, static_cast<int>(rows.MinY())); y < std::min(canvas.Height(), static_cast<int>(rows.MaxY())); ++y)
      for (int x = 0; x < canvas.Width(); ++x)
        if (canvas.At(x, y) == ink) {
          inkLeft = std::min(inkLeft, x);
          inkRight = std::max(inkRight, x);
        }
    ASSERT_GE(inkRight, 0) << "no combo text in the picture";
    const float characterWidth = (right - left) / static_cast<float>(screen.m_ComboText->Text().size() - 1);  // × is 2 bytes
    EXPECT_NEAR(static_cast<float>(inkLeft), left, 1.5f);
    EXPECT_LE(static_cast<float>(inkRight), right);
    EXPECT_GE(static_cast<float>(inkRight), right - characterWidth / 6.0f - 1.5f);
    EXPECT_GT(inkLeft, 0);
    EXPECT_LT(inkRight, canvas.Width() - 1);
  }
}

// Lays the field's pieces edge to edge under `area` of the screen, in a colour a shade off `text`'s
// ink, and draws the frame: the letters must show, and nothing else in `area` may be nearly as
// bright as they are.
void ScreenPicturesTest::ExpectItStandsOutOverPiecesOfItsOwnColour(const engine::UiText& text, const engine::Rect& area) {
  const Color ink = text.DrawnColor();
  const auto yellow = engine::Material::Create("NearlyInk", {ink.r * 0.95f, ink.g * 0.95f, ink.b * 0.95f, 1.0f});
  const auto& camera = *scene.mainCamera.Get();
  // The pieces still in the field, and as many more of their shape as the area needs (a won stage
  // has put most of its pieces into boxes).
  std::vector<engine::Ref<engine::Entity>> pieces;
  for (const auto& piece : battle().GetFieldObjectList())
    if (piece) pieces.push_back(piece->EntityRef());
  ASSERT_FALSE(pieces.empty());
  const auto shape = pieces.front()->FindInDescendants<engine::ShapeRenderer>();
  const float z = pieces.front()->GetTransform().Position().z;
  constexpr float kStep = 50.0f;
  const int columns = static_cast<int>(std::ceil(area.width / kStep)) + 1;
  const int rows = static_cast<int>(std::ceil(area.height / kStep)) + 1;
  while (static_cast<int>(pieces.size()) < columns * rows) {
    const auto more = world.CreateEntity("MorePiece");
    const auto mesh = more->Add<engine::ShapeRenderer>(engine::ShapeRenderer::MaterialList{yellow});
    mesh->SetShape(shape->Shape());
    mesh->SetSize(engine::Vector3::Scale(shape->Size(), shape->GetTransform().WorldScale()));
    pieces.push_back(more);
  }
  for (int i = 0; i < columns * rows; ++i) {
    const auto& piece = pieces[static_cast<std::size_t>(i)];
    const engine::Vector2 at{area.MinX() + kStep * static_cast<float>(i % columns),
                             area.MinY() + kStep * static_cast<float>(i / columns)};
    const auto ray = camera.RayThroughScreenPoint(at);
    piece->GetTransform().SetPosition(ray.origin + ray.direction * ((z - ray.origin.z) / ray.direction.z));
    for (const auto& mesh : piece->FindAllInDescendants<engine::ShapeRenderer>()) mesh->SetMaterials({yellow});
  }

  const auto canvas = Snapshot(static_cast<int>(world.Service<engine::Screen>().Width()));
  int inked = 0;
  float weakest = 1.0f;
  for (int y = std::max(0, static_cast<int>(area.MinY())); y < std::min(canvas.Height(), static_cast<int>(area.MaxY())); ++y)
    for (int x = std::max(0, static_cast<int>(area.MinX())); x < std::min(canvas.Width(), static_cast<int>(area.MaxX())); ++x) {
      const Color pixel = canvas.At(x, y);
      if (pixel == ink) ++inked;
      else weakest = std::min(weakest, std::abs(Luminance(pixel) - Luminance(ink)));
    }
  EXPECT_GT(inked, 200) << "no text in the picture";
  EXPECT_GT(weakest, 0.4f) << "somewhere around the letters the background is nearly as bright as they are";
}

TEST_F(ScreenPicturesTest, TheComboTextStandsOutOverPiecesOfItsOwnColour) {
  StartBattle();
  UiBattle& screen = Screen<UiBattle>();
  screen.ShowComboText(1);
  Frame(30);  // past the pop
  ExpectItStandsOutOverPiecesOfItsOwnColour(*screen.m_ComboText.Get(), screen.m_ComboText->Rect().ScreenRect());
}

// A result screen's title, in the letters' own box: as wide as the engine lays them out, a line high.
void ScreenPicturesTest::ExpectTheTitleStandsOut(const engine::Entity& screen) {
  const auto title = screen.Find("Title")->FindComponent<engine::UiText>();
  ASSERT_TRUE(title);
  const auto [left, right] = LaidOutExtent(*title.Get());
  const engine::Rect rect = title->Rect().ScreenRect();
  const float line = title->GetFont()->LineHeight(title->FontSize());
  const float middle = rect.y + rect.height / 2.0f;
  ExpectItStandsOutOverPiecesOfItsOwnColour(*title.Get(), engine::Rect::FromCorners(left, middle - line / 2.0f, right, middle + line / 2.0f));
}

TEST_F(ScreenPicturesTest, TheWinTitleStandsOutOverPiecesOfItsOwnColour) {
  StartBattle();
  WinTheStage();
  ExpectTheTitleStandsOut(Screen<UiResultWin>().GetEntity());
}

TEST_F(ScreenPicturesTest, TheLoseTitleStandsOutOverPiecesOfItsOwnColour) {
  StartBattle();
  while (battle().GetCountDownTimer() > 1.0f) world.Step(1.0f / 3.0f);
  ASSERT_TRUE(FramesUntil([&] { return battle().GetGameState() == State::Lose; }));
  Frame(2);  // the result screen's transition
  ExpectTheTitleStandsOut(Screen<UiResultLose>().GetEntity());
}

TEST_F(ScreenPicturesTest, EachRatingPictureCarriesItsOwnWord) {
  const auto pictures = showcase::DemoContent::RatingPictures();
  ASSERT_EQ(pictures.size(), 4u);
  std::vector<std::vector<bool>> inks;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    SCOPED_TRACE(ComboRatingName(static_cast<E_COMBO_RATING>(i)));
    const engine::Texture& texture = *pictures[i]->GetTexture();
    const Color background = texture.GetPixel(0, 0);
    std::vector<bool> ink;
    int columns = 0;
    for (int x = 0; x < texture.Width(); ++x) {
      bool column = false;
      for (int y = 0; y < texture.Height(); ++y) {
        const bool marked = texture.GetPixel(x, y) != background;
        ink.push_back(marked);
        column = column || marked;
      }
      columns += column;
    }
    EXPECT_GT(columns, 40) << "the word is missing";
    inks.push_back(std::move(ink));
  }
  for (std::size_t i = 0; i < inks.size(); ++i)
    for (std::size_t k = i + 1; k < inks.size(); ++k) EXPECT_NE(inks[i], inks[k]) << i << " and " << k << " read alike";
}

TEST_F(ScreenPicturesTest, TheWinsConfettiShowsInTheResultFrame) {
  StartBattle();
  WinTheStage();
  ASSERT_TRUE(battle().m_ConfettiEffect->ActiveInTree());
  const auto shown = Snapshot(270);
  battle().m_ConfettiEffect->SetSelfActive(false);
  const auto hidden = Snapshot(270);
  int changed = 0;
  for (int y = 0; y < shown.Height(); ++y)
    for (int x = 0; x < shown.Width(); ++x) changed += shown.At(x, y) != hidden.At(x, y);
  EXPECT_GT(changed, 100) << "the confetti is hidden behind something";
}

TEST_F(ScreenPicturesTest, AMatchEffectShowsAfterItsClearAndGoesWithItsAnimation) {
  StartBattle();
  for (int clear = 1; clear <= 3; ++clear) {
    SCOPED_TRACE("clear " + std::to_string(clear));
    FillCurrentBox();
    ASSERT_TRUE(FramesUntil([&] { return ActiveMatchEffects() == 1; }, 120)) << "the effect never showed";
    // Its clip lasts MATCH_EFFECT_LENGTH; a frame or two more for the destroy.
    const int bound = static_cast<int>(showcase::DemoContent::MATCH_EFFECT_LENGTH * 60.0f) + 3;
    ASSERT_TRUE(FramesUntil([&] { return ActiveMatchEffects() == 0; }, bound)) << "the effect stays";
    Frame(30);
  }
  EXPECT_EQ(world.FindAllInScene<MatchEffect>(true).size(), 2u) << "only the two waiting boxes' effects are left";
}

}  // namespace
}  // namespace game::testing
