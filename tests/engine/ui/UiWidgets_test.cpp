/*
 * Drives toggles, dropdowns, input fields, layouts and scroll views and compares the state they
 * end in. The interactive tests feed touches and text into the engine's input, and a widget reacts
 * when a frame steps the world, so input always comes before the Frame() that delivers it.
 * Listeners append each notice to a vector, and comparing the whole vector at the end also proves
 * that no extra notice was sent. The layout tests need no frame, because they call
 * UiLayout::Rebuild themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/UiDropdown.h"
#include "engine/ui/UiInputField.h"
#include "engine/ui/UiLayout.h"
#include "engine/ui/UiScrollView.h"
#include "engine/ui/UiTestSupport.h"
#include "engine/ui/UiText.h"
#include "engine/ui/UiToggle.h"

namespace engine {
namespace {

using testing::UiTest;

class UiWidgetTest : public UiTest {};

TEST_F(UiWidgetTest, AToggleFlipsOnEachClickAndShowsItsCheckMark) {
  const auto box = MakeImage("Toggle", root_entity, {0, 0}, {100, 100});
  const auto toggle = box->GetEntity().Add<UiToggle>();
  const auto check = MakeImage("Check", box->EntityRef(), {0, 0}, {60, 60});
  toggle->SetCheckMark(check);
  std::vector<bool> changes;
  toggle->ValueChanged().Add([&](bool on) { changes.push_back(on); });

  // A new toggle starts checked, so this call is a real change and gives the first false in
  // changes.
  toggle->SetChecked(false);
  EXPECT_FALSE(check->Enabled());
  toggle->SetChecked(false);  // no change, no notice
  Tap(OnScreen({0, 0}));
  EXPECT_TRUE(toggle->IsChecked());
  EXPECT_TRUE(check->Enabled());
  // The point is inside the box, which reaches 50 from the centre, but outside the check mark,
  // which reaches only 30.
  Tap(OnScreen({45, -45}));  // the box around the check mark
  EXPECT_FALSE(toggle->IsChecked());
  // The quiet setter sends no notice, so changes keeps its three entries.
  toggle->SetCheckedQuietly(true);
  EXPECT_EQ(changes, (std::vector<bool>{false, true, false}));
}

class DropdownTest : public UiWidgetTest {
 protected:
  DropdownTest() {
    const auto image = MakeImage("Dropdown", root_entity, {0, 0}, {400, 80});
    dropdown = image->GetEntity().Add<UiDropdown>();
    const auto label = MakeRect("Label", image->EntityRef(), {0, 0}, {400, 80});
    caption = label->Add<UiText>();
    dropdown->SetChosenLabel(caption);
    // Listening starts before any option exists, so a notice sent while options are added or
    // removed would show up in changes.
    dropdown->ValueChanged().Add([this](int value) { changes.push_back(value); });
  }

  Ref<UiDropdown> dropdown;
  Ref<UiText> caption;
  std::vector<int> changes;
};

TEST_F(DropdownTest, OptionsAndValueStayConsistent) {
  dropdown->AppendOptions(std::vector<std::string>{"Box", "Bag", "Crate"});
  EXPECT_EQ(caption->Text(), "Box");
  dropdown->SetValue(2);
  EXPECT_EQ(caption->Text(), "Crate");
  // 9 is clamped to 2, which is already the value, so no notice follows. -1 is clamped to 0, a
  // real change, which gives the second entry of changes.
  dropdown->SetValue(9);  // kept within the options
  dropdown->SetValue(-1);
  EXPECT_EQ(dropdown->Value(), 0);
  // An empty dropdown keeps the value 0 although no option stands behind it, and its caption is
  // blank. The next option appended is therefore shown at once, without a notice.
  dropdown->RemoveAllOptions();
  EXPECT_EQ(dropdown->Value(), 0);
  EXPECT_EQ(caption->Text(), "");
  dropdown->AppendOptions(std::vector<std::string>{"Red"});
  EXPECT_EQ(caption->Text(), "Red");
  EXPECT_EQ(changes, (std::vector<int>{2, 0}));
}

TEST_F(DropdownTest, TouchingOpensTheListAndAnEntryChoosesIt) {
  dropdown->AppendOptions(std::vector<std::string>{"Box", "Bag", "Crate"});
  Tap(OnScreen({0, 0}));
  ASSERT_TRUE(dropdown->IsExpanded());
  // List entries are named by their index from 0, so "Item 2" is Crate. The dropdown's lower edge
  // is at 960 - 40 = 920, and the third entry ends three heights of 80 below it, at 680.
  const auto crate = dropdown->List()->Find("Item 2");
  ASSERT_TRUE(crate);
  // Entries hang below the dropdown, each as high as it.
  EXPECT_EQ(UiRect::Of(*crate.Get())->ScreenRect(nullptr), Rect(340, 960 - 40 - 3 * 80, 400, 80));
  // This is the middle of the third entry: 40 down to the dropdown's edge, 160 past two entries
  // and 40 into the next, which is screen y = 720.
  Tap(OnScreen({0, -40 - 2 * 80 - 40}));
  EXPECT_FALSE(dropdown->IsExpanded());
  EXPECT_EQ(dropdown->Value(), 2);
  EXPECT_EQ(caption->Text(), "Crate");

  Tap(OnScreen({0, 0}));
  ASSERT_TRUE(dropdown->IsExpanded());
  Tap(OnScreen({0, 600}));  // anywhere else closes it
  EXPECT_FALSE(dropdown->IsExpanded());
  // IsExpanded turns false with the tap itself; the list's entity is only looked for after one
  // more frame.
  Frame();
  EXPECT_FALSE(world.Find("UiRoot/Dropdown List")) << "the list is gone";
  // Closing the list without choosing leaves the value alone and sends no notice.
  EXPECT_EQ(changes, (std::vector<int>{2}));
}

class InputFieldTest : public UiWidgetTest {
 protected:
  InputFieldTest() {
    const auto image = MakeImage("Field", root_entity, {0, 0}, {400, 80});
    field = image->GetEntity().Add<UiInputField>();
    shown = MakeRect("Text", image->EntityRef(), {0, 0}, {380, 70})->Add<UiText>();
    field->SetTextComponent(shown);
    field->EditEnded().Add([this](const std::string& text) { ended.push_back(text); });
    field->ValueChanged().Add([this](const std::string& text) { values.push_back(text); });
  }
  Ref<UiInputField> field;
  Ref<UiText> shown;
  std::vector<std::string> ended;
  std::vector<std::string> values;
};

TEST_F(InputFieldTest, TypingAfterATouchEditsAndSubmitEndsTheEdit) {
  input().TypeText("7");  // nothing is selected yet
  Frame();
  Tap(OnScreen({0, 0}));
  EXPECT_TRUE(field->IsFocused());
  input().TypeText("12a");
  Frame();
  // Characters are applied in order: the backspace removes the "a", then "5" makes "125". The
  // submit in the same frame must act after the text, or the edit would end with "12a".
  input().TypeText("\b5");
  input().PressSubmit();
  Frame();
  EXPECT_FALSE(field->IsFocused());
  EXPECT_EQ(field->Text(), "125");
  EXPECT_EQ(shown->Text(), "125");
  EXPECT_EQ(ended, (std::vector<std::string>{"125"}));
  // Changes are reported once per frame, so the intermediate "12" is missing here, as is the "7"
  // typed before the field had focus.
  EXPECT_EQ(values, (std::vector<std::string>{"12a", "125"}));
}

TEST_F(InputFieldTest, TouchingElsewhereEndsTheEditAndTheLimitCountsCharacters) {
  field->SetMaxLength(3);
  field->Focus();
  // The literal is split because a hex escape takes every hex digit that follows; unsplit, "bcd"
  // would become part of \x97. With a limit of 3 the field keeps "a", the sign and "b", which are
  // four bytes, and drops "cd".
  input().TypeText("a\xC3\x97" "bcd");  // "a×bcd": the sign is one character of two bytes
  Frame();
  EXPECT_EQ(field->Text(), "a\xC3\x97" "b");
  // The second backspace must remove both bytes of the sign; removing one would leave broken UTF-8
  // behind.
  input().TypeText("\b\b");
  Frame();
  EXPECT_EQ(field->Text(), "a");
  Tap(OnScreen({0, 500}));
  EXPECT_FALSE(field->IsFocused());
  EXPECT_EQ(ended, (std::vector<std::string>{"a"}));
  field->EndEdit();  // not editing: nothing
  EXPECT_EQ(ended.size(), 1u);
  EXPECT_THROW(field->SetMaxLength(-1), ArgumentOutOfRangeError);
}

TEST_F(UiWidgetTest, AHorizontalLayoutLinesChildrenUpAndAFitterTakesTheirWidth) {
  const auto content = world.CreateEntity("Content", root_entity);
  UiRect& rect = UiRect::Require(*content.Get());
  // Anchored along the parent's left edge, the content takes its height, 1920, from the root,
  // while its width is left to the fitter.
  rect.SetAnchors({0, 0}, {0, 1});
  rect.SetPivot({0, 0.5f});
  rect.SetSize({0, 0});
  rect.SetOffsetFromAnchor({0, 0});
  const auto layout = content->Add<UiLinearLayout>(LayoutAxis::Horizontal);
  layout->SetSpacing(10);
  layout->SetPadding({5, 7, 0, 0});
  content->Add<UiSizeFitter>()->SetFit(FitMode::Preferred, FitMode::Keep);
  std::vector<Ref<Entity>> tabs;
  for (int i = 0; i < 3; ++i) tabs.push_back(MakeRect("Tab", content, {0, 0}, {300, 0}));
  tabs[1]->SetSelfActive(false);  // inactive children take no room
  UiLayout::Rebuild(*root_entity.Get());

  // The width is left padding 5, two tabs of 300 with one gap of 10, and right padding 7: 622. The
  // inactive tab adds neither its width nor a second gap, so the third tab starts at 5 + 300 + 10
  // = 315.
  EXPECT_EQ(rect.RectSize(), Vector2(5 + 300 + 10 + 300 + 7, 1920));
  EXPECT_EQ(UiRect::Of(*tabs[0].Get())->ScreenRect(nullptr).x, 5);
  EXPECT_EQ(UiRect::Of(*tabs[2].Get())->ScreenRect(nullptr).x, 315);
}

TEST_F(UiWidgetTest, AVerticalLayoutThatControlsSizesSharesTheRoom) {
  const auto column = MakeRect("Column", root_entity, {0, 0}, {200, 400});
  const auto layout = column->Add<UiLinearLayout>(LayoutAxis::Vertical);
  // The layout now sets the children's sizes itself, so the 10 x 10 given to A and B below does
  // not survive the rebuild.
  layout->SetSizesChildren(true, true);
  layout->SetStretchesChildren(true, true);
  layout->SetSpacing(20);
  const auto a = MakeRect("A", column, {0, 0}, {10, 10});
  a->Add<UiText>()->SetText("ab");  // prefers 14 x 16.1
  const auto b = MakeRect("B", column, {0, 0}, {10, 10});
  UiLayout::Rebuild(*root_entity.Get());
  // 400 − 20 spacing = 380; A prefers 16.1 high and B nothing, so each gets half the 363.9 left over.
  const float spare = (380.0f - 16.1f) / 2.0f;
  // A gets 16.1 + 181.95 = 198.05 and B 181.95; with the gap of 20 they fill the 400 exactly,
  // which is why the last checks find them at the column's two ends.
  EXPECT_NEAR(UiRect::Of(*a.Get())->RectSize().y, 16.1f + spare, 1e-3f);
  EXPECT_NEAR(UiRect::Of(*b.Get())->RectSize().y, spare, 1e-3f);
  EXPECT_EQ(UiRect::Of(*a.Get())->RectSize().x, 200) << "the cross axis fills the column";
  EXPECT_NEAR(UiRect::Of(*a.Get())->ScreenRect(nullptr).MaxY(), 960 + 200, 1e-3f) << "A at the top";
  EXPECT_NEAR(UiRect::Of(*b.Get())->ScreenRect(nullptr).MinY(), 960 - 200, 1e-3f) << "B at the bottom";
}

TEST_F(UiWidgetTest, AClampedScrollViewGlidesAfterReleaseAndComesToRestInsideItsBounds) {
  const auto view = MakeImage("View", root_entity, {0, 0}, {600, 600});
  const auto scroll = view->GetEntity().Add<UiScrollView>();
  const auto content = MakeRect("Content", view->EntityRef(), {0, 0}, {1800, 600});
  UiRect& content_rect = *UiRect::Of(*content.Get());
  // The centred content is 1800 wide in a view of 600, so its offset can run (1800 - 600) / 2 =
  // 600 either way before an end of the content would come inside the view.
  scroll->SetContent(RefTo(&content_rect));
  scroll->SetMovement(ScrollMovement::Bounded);
  scroll->SetGlideDamping(0.0001f);  // keeps a ten-thousandth of its speed per second

  input().BeginTouch(0, OnScreen({0, 0}));
  Frame();
  for (int i = 1; i <= 3; ++i) {
    input().MoveTouch(0, OnScreen({-100.0f * static_cast<float>(i), 30.0f * static_cast<float>(i)}));
    Frame();
  }
  EXPECT_EQ(content_rect.OffsetFromAnchor(), Vector2(-300, 0)) << "the content is as high as the view: no vertical move";
  input().EndTouch(0);
  Frame();
  // The finger moved 100 units per frame, about 6000 per second at 60 frames; the loose limit
  // leaves room for smoothing and for the damping of the release frame.
  EXPECT_LT(scroll->Velocity().x, -1000.0f) << "released at speed";
  // Sixty frames are one second. Damping alone would still leave 6000 x 0.0001 = 0.6 units per
  // second, so the exact zero below means that the glide is stopped and not merely faded.
  for (int i = 0; i < 60; ++i) Frame();
  EXPECT_EQ(scroll->Velocity(), Vector2::Zero());
  const float rest = content_rect.OffsetFromAnchor().x;
  EXPECT_LT(rest, -300.0f);
  EXPECT_GE(rest, -600.0f) << "never past the end of the content";
  Frame();
  EXPECT_EQ(content_rect.OffsetFromAnchor().x, rest);
}

TEST_F(UiWidgetTest, AnElasticScrollViewSpringsBackAfterRelease) {
  const auto view = MakeImage("View", root_entity, {0, 0}, {600, 600});
  const auto scroll = view->GetEntity().Add<UiScrollView>();
  const auto content = MakeRect("Content", view->EntityRef(), {0, 0}, {600, 600});
  // The movement mode is left at its default, which is the elastic one. Content as large as the
  // view has no room to scroll, so any offset is overshoot.
  scroll->SetContent(RefTo(UiRect::Of(*content.Get())));
  // Without inertia only the spring moves the content after the release.
  scroll->SetInertia(false);
  Swipe(OnScreen({0, 0}), OnScreen({0, 200}), 2);
  // Swipe runs one more frame after lifting the finger, so the content may already be on its way
  // back here; the check asks for only 100 of the 200 dragged.
  EXPECT_GT(UiRect::Of(*content.Get())->OffsetFromAnchor().y, 100);
  // Two seconds of frames let the spring settle; it approaches zero gradually, hence the tolerance
  // of half a unit.
  for (int i = 0; i < 120; ++i) Frame();
  EXPECT_NEAR(UiRect::Of(*content.Get())->OffsetFromAnchor().y, 0, 0.5f);
}

}  // namespace
}  // namespace engine
