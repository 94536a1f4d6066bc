/*
 * Builds the debug menu's tab strip and window header as entities on a test screen and checks
 * their structure, look, position and answers to touch. A strip takes tabs only after its one
 * Setup. Positions are compared and taps sent after a Frame, because that is when the layout is
 * applied and destroyed entities disappear. Helpers in the fixture hold the look that buttons and
 * labels share.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug/menu/DebugMenuTabs.h"
#include "debug/menu/DebugMenuWindowHeader.h"
#include "engine/ui/UiLayout.h"
#include "engine/ui/UiMask.h"
#include "engine/ui/UiScrollView.h"
#include "engine/ui/UiTestSupport.h"
#include "engine/ui/UiText.h"

namespace vemlo {
namespace {

using engine::Color;
using engine::Entity;
using engine::Ref;
using engine::UiImage;
using engine::UiRect;
using engine::Vector2;

// The kit's pieces under an overlay root of 1080 × 1920 pixels, touched through the engine's input.
class DebugMenuKitTest : public engine::testing::UiTest {
 protected:
  // Lower-left and upper-right corners on the screen.
  static std::pair<Vector2, Vector2> Corners(const Entity& entity) {
    // Screen coordinates grow upwards from the lower-left corner, so a strip from y 1820 to 1920
    // lies along the top edge.
    const auto rect = UiRect::Of(entity)->ScreenRect(nullptr);
    return {rect.Min(), rect.Max()};
  }
  static void ExpectCorners(const Entity& entity, Vector2 low, Vector2 high) {
    const auto [got_low, got_high] = Corners(entity);
    EXPECT_EQ(got_low, low) << entity.Path();
    EXPECT_EQ(got_high, high) << entity.Path();
  }
  // The ASSERT lines leave only this helper when they fail: they keep the lines below from reading
  // a missing image or picture, but the calling test goes on.
  static void ExpectSlicedImage(const Entity& entity, const Color& tint) {
    const auto image = entity.FindComponent<UiImage>();
    ASSERT_TRUE(image) << entity.Path();
    ASSERT_TRUE(image->GetPicture()) << entity.Path();
    EXPECT_EQ(image->Kind(), engine::UiImageKind::Sliced) << entity.Path();
    EXPECT_EQ(image->GetPicture()->GetTexture()->Width(), 32) << entity.Path();
    EXPECT_EQ(image->GetPicture()->Border().x, 10.0f) << entity.Path();
    EXPECT_EQ(image->GetColor(), tint) << entity.Path();
  }
  // Font, size, alignment and overflow are expected to be the same for tabs, title and close
  // button, so only the text and colour are arguments.
  static void ExpectLabel(const Entity& entity, const std::string& text, const Color& color) {
    EXPECT_EQ(entity.Name(), "Text");
    const auto label = entity.FindComponent<engine::UiText>();
    ASSERT_TRUE(label) << entity.Path();
    EXPECT_EQ(label->Text(), text);
    EXPECT_EQ(label->GetFont()->Name(), "Arial.ttf");
    EXPECT_EQ(label->FontSize(), 48);
    EXPECT_EQ(label->GetColor(), color);
    EXPECT_EQ(label->Alignment(), engine::TextAlign::Center);
    EXPECT_EQ(label->WidthOverflow(), engine::TextPastWidth::Spill);
    EXPECT_EQ(label->HeightOverflow(), engine::TextPastHeight::Spill);
  }
  // Lists direct children only and in their order, so comparing the result checks the order as
  // well as the names.
  static std::vector<std::string> ChildNames(const Entity& entity) {
    std::vector<std::string> names;
    for (const auto& child : entity.Children()) names.push_back(child->Name());
    return names;
  }

  // Calls Setup straight away, because AddMenu raises InvalidOperationError on a strip that has
  // not been set up.
  Ref<DebugMenuTabs> MakeTabs() {
    const auto bar = world.CreateEntity("Tabs", root_entity);
    const auto tabs = bar->Add<DebugMenuTabs>();
    tabs->Setup();
    return tabs;
  }
};

TEST_F(DebugMenuKitTest, TheTabBarIsAScrollingStripAlongTheTopWithOneButtonPerMenu) {
  const auto tabs = MakeTabs();
  Entity& bar = tabs->GetEntity();
  ExpectSlicedImage(bar, {1, 1, 1, 0.25f});
  const auto scroll = bar.FindComponent<engine::UiScrollView>();
  ASSERT_TRUE(scroll);
  EXPECT_EQ(scroll->Movement(), engine::ScrollMovement::Bounded);
  EXPECT_FLOAT_EQ(scroll->GlideDamping(), 0.0001f);
  EXPECT_FLOAT_EQ(scroll->WheelStep(), 50.0f);
  EXPECT_EQ(ChildNames(bar), std::vector<std::string>{"Viewport"});
  const auto viewport = bar.Find("Viewport");
  const auto content = bar.Find("Viewport/Content");
  ASSERT_TRUE(content);
  EXPECT_EQ(tabs->MenuRoot(), content);
  EXPECT_EQ(scroll->Viewport(), RefTo(UiRect::Of(*viewport.Get())));
  EXPECT_EQ(scroll->Content(), RefTo(UiRect::Of(*content.Get())));
  // Both entities carry a mask that does not show its graphic, and an image without a picture, so
  // neither is expected to draw anything of its own.
  for (const auto& masked : {viewport, content}) {
    ASSERT_TRUE(masked->FindComponent<engine::UiMask>());
    EXPECT_FALSE(masked->FindComponent<engine::UiMask>()->ShowsGraphic());
    EXPECT_FALSE(masked->FindComponent<UiImage>()->GetPicture());
  }
  const auto layout = content->FindComponent<engine::UiLinearLayout>();
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->Axis(), engine::LayoutAxis::Horizontal);
  EXPECT_EQ(layout->Spacing(), 10.0f);
  // The layout leaves the width of the buttons alone, so each keeps its 300 pixels, and the fitter
  // below gives the content their sum: 3 × 300 plus 2 gaps of 10 is 920.
  EXPECT_FALSE(layout->SizesChildWidth());
  EXPECT_FALSE(layout->StretchesChildWidth());
  EXPECT_EQ(content->FindComponent<engine::UiSizeFitter>()->WidthFit(), engine::FitMode::Preferred);

  int game = 0;
  int audio = 0;
  tabs->AddMenu("Game", [&game] { ++game; });
  tabs->AddMenu("Audio", [&audio] { ++audio; });
  tabs->AddMenu("Effects", nullptr);
  // Bound to the audio counter so that a handler taken by mistake would show: the single tap on
  // "Game" would raise audio to 3.
  tabs->AddMenu("Game", [&audio] { ++audio; });  // a name that exists: nothing
  EXPECT_EQ(tabs->TabCount(), 3u);
  // The entities are all called "Button"; a menu's name appears in its label and is looked up
  // through FindTab, not through the entity's path.
  EXPECT_EQ(ChildNames(*content.Get()), (std::vector<std::string>{"Button", "Button", "Button"}));
  Frame();  // lays the strip out

  // The strip: the top 100 pixels of the screen; the buttons 300 wide, 10 apart, as high as the strip.
  ExpectCorners(bar, {0, 1820}, {1080, 1920});
  ExpectCorners(*viewport.Get(), {0, 1820}, {1080, 1920});
  ExpectCorners(*content.Get(), {0, 1820}, {920, 1920});
  const auto game_tab = tabs->FindTab("Game");
  ExpectCorners(*game_tab.Get(), {0, 1820}, {300, 1920});
  ExpectCorners(*tabs->FindTab("Audio").Get(), {310, 1820}, {610, 1920});
  EXPECT_EQ(UiRect::Of(*game_tab.Get())->Size().x, 300.0f);
  ExpectSlicedImage(*game_tab.Get(), Color::White());
  ASSERT_EQ(game_tab->Children().size(), 1u);
  ExpectLabel(*game_tab->Children()[0], "Game", Color::Black());

  // Taps the middle of "Game", which spans 0 to 300, then twice the middle of "Audio", which spans
  // 310 to 610.
  Tap({150, 1870});
  Tap({460, 1870});
  Tap({460, 1870});
  EXPECT_EQ(game, 1);
  EXPECT_EQ(audio, 2) << "the second AddMenu of \"Game\" added no handler";
}

TEST_F(DebugMenuKitTest, TabsAreRemovedAndHiddenByName) {
  const auto tabs = MakeTabs();
  tabs->AddMenu("Game", nullptr);
  tabs->AddMenu("Audio", nullptr);
  // Kept across the removal, because a Ref turns false once its entity is destroyed.
  const auto audio = tabs->FindTab("Audio");

  tabs->SetVisible("Audio", false);
  EXPECT_FALSE(audio->SelfActive());
  tabs->SetVisible("Audio", true);
  EXPECT_TRUE(audio->SelfActive());
  tabs->SetVisible("Missing", false);  // nothing

  tabs->RemoveMenu("Audio");
  tabs->RemoveMenu("Missing");  // nothing
  // The name is given up at once, while the entity lives on until the frame ends. That is why the
  // checks on audio and on the number of children wait for Frame.
  EXPECT_FALSE(tabs->FindTab("Audio"));
  EXPECT_EQ(tabs->TabCount(), 1u);
  Frame();
  EXPECT_FALSE(audio) << "destroyed at the end of the frame";
  EXPECT_EQ(tabs->MenuRoot()->Children().size(), 1u);
  tabs->AddMenu("Audio", nullptr);  // the name is free again
  EXPECT_EQ(tabs->TabCount(), 2u);

  // Added without MakeTabs, so Setup has not run on this strip.
  const auto loose = world.CreateEntity("Loose", root_entity)->Add<DebugMenuTabs>();
  EXPECT_THROW(loose->AddMenu("Game", nullptr), engine::InvalidOperationError) << "before Setup";
}

TEST_F(DebugMenuKitTest, ATabDestroyedFromOutsideFreesItsName) {
  const auto tabs = MakeTabs();
  int clicks = 0;
  tabs->AddMenu("Game", nullptr);
  tabs->AddMenu("Audio", nullptr);
  // Goes past RemoveMenu, so the strip is not told by name and has to notice by itself that the
  // tab has died.
  world.Destroy(tabs->FindTab("Game"));
  Frame();
  EXPECT_EQ(tabs->TabCount(), 1u);

  tabs->AddMenu("Game", [&clicks] { ++clicks; });
  const auto game = tabs->FindTab("Game");
  ASSERT_TRUE(game) << "the dead tab no longer holds the name";
  EXPECT_EQ(tabs->TabCount(), 2u);
  // The count covers "Audio" and the new "Game"; the destroyed tab must leave no child behind.
  EXPECT_EQ(tabs->MenuRoot()->Children().size(), 2u);
  tabs->SetVisible("Game", false);
  EXPECT_FALSE(game->SelfActive());
  tabs->SetVisible("Game", true);
  Frame();
  // Read from the layout after the Frame, since the new tab need not stand where the first "Game"
  // stood.
  const auto centre = UiRect::Of(*game.Get())->ScreenRect(nullptr).Center();
  Tap(centre);
  EXPECT_EQ(clicks, 1);

  // Removing a tab destroyed from outside, and then adding it, works the same way.
  world.Destroy(tabs->FindTab("Audio"));
  Frame();
  tabs->RemoveMenu("Audio");
  tabs->AddMenu("Audio", nullptr);
  EXPECT_TRUE(tabs->FindTab("Audio"));
  EXPECT_EQ(tabs->TabCount(), 2u);
}

TEST_F(DebugMenuKitTest, ASecondSetupIsRefusedAndLeavesTheStripAsItWas) {
  const auto tabs = MakeTabs();
  tabs->AddMenu("Game", nullptr);
  const auto content = tabs->MenuRoot();
  // Caught by hand instead of with EXPECT_THROW, because the message is checked too: it has to
  // name the entity and say what is wrong.
  try {
    tabs->Setup();
    ADD_FAILURE() << "a second Setup was accepted";
  } catch (const engine::InvalidOperationError& error) {
    EXPECT_NE(std::string(error.what()).find("Tabs"), std::string::npos) << "names the entity: " << error.what();
    EXPECT_NE(std::string(error.what()).find("already built"), std::string::npos) << error.what();
  }
  Entity& bar = tabs->GetEntity();
  EXPECT_EQ(ChildNames(bar), std::vector<std::string>{"Viewport"});
  // A Setup that added its parts before raising would leave two images and two scroll views here,
  // so the refusal has to come before any change.
  EXPECT_EQ(bar.FindComponents<UiImage>().size(), 1u);
  EXPECT_EQ(bar.FindComponents<engine::UiScrollView>().size(), 1u);
  EXPECT_EQ(tabs->MenuRoot(), content);
  EXPECT_EQ(tabs->FindTab("Game")->Parent(), content) << "the tabs stay under the strip's content";
}

TEST_F(DebugMenuKitTest, TheHeaderShowsTheNameClosesOnItsButtonAndReportsDrags) {
  // The window is centred on the screen at (540, 960), which gives 540 - 400 = 140 and 960 - 300 =
  // 660 for its lower-left corner.
  const auto window = MakeRect("Window", root_entity, {0, 0}, {800, 600});  // 140..940 × 660..1260
  const auto header_entity = world.CreateEntity("Header", window);
  int closes = 0;
  std::vector<Vector2> drags;
  header_entity->Add<DebugMenuWindowHeader>()->Setup(
      "Settings", [&drags](engine::PointerData& data) { drags.push_back(data.delta); }, [&closes] { ++closes; });
  Frame();

  Entity& header = *header_entity.Get();
  ExpectSlicedImage(header, {0.3f, 0.3f, 0.3f, 0.5f});
  EXPECT_EQ(ChildNames(header), (std::vector<std::string>{"Text", "Close Button"}));
  // The header takes the top 50 pixels of the window at its full width: 1260 - 50 = 1210.
  ExpectCorners(header, {140, 1210}, {940, 1260});
  const auto title = header.Find("Text");
  ExpectLabel(*title.Get(), "Settings", Color::White());
  // The title spans the whole header, including the part under the close button, so its text is
  // centred on the window.
  ExpectCorners(*title.Get(), {140, 1210}, {940, 1260});
  const auto close = header.Find("Close Button");
  ExpectSlicedImage(*close.Get(), Color::White());
  // A square of 50 pixels at the right end, from 940 - 50 = 890.
  ExpectCorners(*close.Get(), {890, 1210}, {940, 1260});
  const auto cross = close->Find("Text");
  ExpectLabel(*cross.Get(), "×", Color::Black());
  ExpectCorners(*cross.Get(), {890, 1210}, {940, 1260});

  // The middle of the close button. The tap must close the window once and must not count as a
  // drag.
  Tap({915, 1235});
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(drags.empty());

  // Starts on the title, away from the button, and ends at y 1195, below the header's lower edge
  // at 1210, so the drag has to continue after the pointer has left the header.
  Swipe({300, 1235}, {420, 1195}, 4);
  ASSERT_FALSE(drags.empty());
  Vector2 moved;
  // The steps must add up to the whole way, 420 - 300 = 120 across and 1195 - 1235 = -40 up,
  // however the swipe is divided.
  for (const auto& delta : drags) moved = moved + delta;
  EXPECT_EQ(moved, Vector2(120, -40)) << "every step of the drag reaches the window";
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace vemlo
