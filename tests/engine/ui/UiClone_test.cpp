// Cloning UI: a template built outside the scene clones into a working UI, with every widget's
// settings copied and its references to other widgets of the tree pointed into the copy, while
// handlers and what the player did to the original stay behind.

#include <gtest/gtest.h>

#include "engine/Clone.h"
#include "engine/ui/Font.h"
#include "engine/ui/UiDropdown.h"
#include "engine/ui/UiGroup.h"
#include "engine/ui/UiInputField.h"
#include "engine/ui/UiToggle.h"
#include "engine/ui/UiTestSupport.h"

namespace engine::testing {
namespace {

// Builds one template holding a widget of several kinds, with settings the tests read back from a
// clone. The stored references point at the template's own widgets, so a test can tell a link into
// the copy from one that still leads to the original, and can check that the original stayed
// unchanged.
class UiCloneTest : public UiTest {
 protected:
  // An element of the template `panel`: rectangles come first, as template components get no
  // creation hook that would add them.
  Ref<Entity> Element(const std::string& name, const Ref<Entity>& parent, const Vector2& centre, const Vector2& size) {
    // The offset is set relative to the anchor in the parent, so nested elements such as the check
    // mark are placed from their own parent and not from the panel.
    const auto entity = world.CreateEntity(name, parent);
    UiRect& rect = UiRect::Require(*entity.Get());
    rect.SetSize(size);
    rect.SetOffsetFromAnchor(centre);
    return entity;
  }

  UiCloneTest() {
    panel = world.CreateTemplate("Panel");
    // Require has to come before Of here, because the result of Of is dereferenced at once and the
    // rectangle must already exist.
    UiRect::Require(*panel.Get()).SetSize({600, 800});
    UiRect::Of(*panel.Get())->SetPivot({0.5f, 0.5f});

    const auto buttonEntity = Element("Button", panel, {0, 300}, {200, 80});
    buttonImage = buttonEntity->Add<UiImage>();
    buttonImage->SetColor({0.2f, 0.4f, 0.6f, 1.0f});
    button = buttonEntity->Add<UiButton>();
    // A link between two components of the same entity; the clone has to redirect it to its own
    // image.
    button->SetTintedGraphic(buttonImage);
    // Counts clicks through the template's own handler. It must stay at zero when a copy is
    // tapped, which shows that handlers are not cloned.
    button->Clicked().Add([this] { ++templateClicks; });

    const auto label = Element("Label", panel, {0, 200}, {300, 60})->Add<UiText>();
    label->SetText("level 3");
    label->SetFont(Font::BuiltIn(Font::kBuiltInName));
    label->SetFontSize(40);
    label->SetAlignment(TextAlign::CenterRight);

    const auto toggleEntity = Element("Toggle", panel, {-200, 0}, {80, 80});
    toggleEntity->Add<UiImage>();
    // The check mark sits on a child entity, so the toggle's reference crosses entities, unlike
    // the button's.
    const auto check = Element("Check", toggleEntity, {0, 0}, {40, 40})->Add<UiImage>();
    toggle = toggleEntity->Add<UiToggle>();
    toggle->SetCheckMark(check);
    toggle->SetCheckedQuietly(false);

    const auto dropdownEntity = Element("Dropdown", panel, {0, 0}, {200, 80});
    dropdownEntity->Add<UiImage>();
    const auto caption = Element("Caption", dropdownEntity, {0, 0}, {200, 80})->Add<UiText>();
    dropdown = dropdownEntity->Add<UiDropdown>();
    dropdown->SetChosenLabel(caption);
    // The options go in before value 2 is chosen, so the value falls within a list of three.
    dropdown->AppendOptions(std::vector<std::string>{"Pair", "Trio", "Quad"});
    dropdown->SetValueQuietly(2);

    const auto fieldEntity = Element("Field", panel, {200, 0}, {200, 80});
    fieldEntity->Add<UiImage>();
    const auto fieldText = Element("Text", fieldEntity, {0, 0}, {200, 80})->Add<UiText>();
    field = fieldEntity->Add<UiInputField>();
    field->SetTextComponent(fieldText);
    // The limit of four is set before the text; "12" has two characters and fits, so it is kept
    // whole.
    field->SetMaxLength(4);
    field->SetText("12");

    const auto fill = Element("Fill", panel, {0, -200}, {400, 40})->Add<UiImage>();
    fill->SetKind(UiImageKind::Filled);
    fill->SetFillFraction(0.25f);
    fill->SetHitTestable(false);
    // The group shares the entity with the filled image, so the clone must carry over several
    // components of one entity.
    const auto group = fill->GetEntity().Add<UiGroup>();
    group->SetAlpha(0.5f);
    group->SetAcceptsInput(false);
    group->SetBlocksHits(false);
  }

  Ref<Entity> panel;
  Ref<UiImage> buttonImage;
  Ref<UiButton> button;
  Ref<UiToggle> toggle;
  Ref<UiDropdown> dropdown;
  Ref<UiInputField> field;
  int templateClicks = 0;
};

TEST_F(UiCloneTest, SettingsAreCopiedAndReferencesPointIntoTheCopy) {
  // The second argument is the parent of the copy; by being placed under the root, the template's
  // content enters the scene.
  const auto copy = Clone(panel, root_entity);
  const auto copyButton = copy->Find("Button")->FindComponent<UiButton>();
  // The pair of checks belongs together: the first shows the link leads to the image beside the
  // copied button, the second that it no longer leads to the template's image.
  EXPECT_EQ(copyButton->TintedGraphic(), copy->Find("Button")->FindComponent<UiImage>());
  EXPECT_NE(copyButton->TintedGraphic(), buttonImage);
  EXPECT_EQ(copy->Find("Button")->FindComponent<UiImage>()->GetColor(), Color(0.2f, 0.4f, 0.6f, 1.0f));

  const UiRect& rect = *copy->Find("Button")->FindComponent<UiRect>().Get();
  EXPECT_EQ(rect.RectSize(), Vector2(200, 80));
  EXPECT_EQ(rect.OffsetFromAnchor(), Vector2(0, 300));

  const auto label = copy->Find("Label")->FindComponent<UiText>();
  EXPECT_EQ(label->Text(), "level 3");
  EXPECT_EQ(label->FontSize(), 40);
  EXPECT_EQ(label->Alignment(), TextAlign::CenterRight);
  // The font lies outside the cloned tree, so the copy refers to the same font instead of getting
  // one of its own.
  EXPECT_EQ(label->GetFont(), Font::BuiltIn(Font::kBuiltInName));

  const auto copyToggle = copy->Find("Toggle")->FindComponent<UiToggle>();
  EXPECT_FALSE(copyToggle->IsChecked());
  // The path steps through the child names, so this compares the link with the check mark found
  // inside the copy, not with the template's.
  EXPECT_EQ(copyToggle->CheckMark(), copy->Find("Toggle/Check")->FindComponent<UiImage>());

  const auto copyDropdown = copy->Find("Dropdown")->FindComponent<UiDropdown>();
  // The size is asserted first, since a chosen value of 2 means nothing if the three options did
  // not come along.
  ASSERT_EQ(copyDropdown->Options().size(), 3u);
  EXPECT_EQ(copyDropdown->Value(), 2);
  EXPECT_EQ(copyDropdown->ChosenLabel(), copy->Find("Dropdown/Caption")->FindComponent<UiText>());

  const auto copyField = copy->Find("Field")->FindComponent<UiInputField>();
  EXPECT_EQ(copyField->Text(), "12");
  EXPECT_EQ(copyField->MaxLength(), 4);
  EXPECT_EQ(copyField->TextComponent(), copy->Find("Field/Text")->FindComponent<UiText>());

  const auto fill = copy->Find("Fill")->FindComponent<UiImage>();
  EXPECT_EQ(fill->Kind(), UiImageKind::Filled);
  EXPECT_FLOAT_EQ(fill->FillFraction(), 0.25f);
  EXPECT_FALSE(fill->HitTestable());
  // Found on the same entity as the filled image, so both of its components were copied with their
  // own settings.
  const auto group = copy->Find("Fill")->FindComponent<UiGroup>();
  EXPECT_FLOAT_EQ(group->Alpha(), 0.5f);
  EXPECT_FALSE(group->AcceptsInput());
  EXPECT_FALSE(group->BlocksHits());
}

TEST_F(UiCloneTest, TheCopyWorksUnderTheRootAndKeepsNoHandlersOfTheTemplate) {
  const auto copy = Clone(panel, root_entity);
  int copyClicks = 0;
  copy->Find("Button")->FindComponent<UiButton>()->Clicked().Add([&] { ++copyClicks; });
  Frame();
  // The button's offset inside the panel serves directly as the point under the root, which holds
  // as long as the copied panel sits at the root's centre.
  Tap(OnScreen({0, 300}));
  EXPECT_EQ(copyClicks, 1);
  EXPECT_EQ(templateClicks, 0) << "handlers stay with the original";

  // Two copies are independent of each other.
  const auto second = Clone(panel, root_entity);
  // Only the second copy is switched on. The first copy and the template were unchecked and must
  // stay so, which would fail if they shared state.
  second->Find("Toggle")->FindComponent<UiToggle>()->SetChecked(true);
  EXPECT_FALSE(copy->Find("Toggle")->FindComponent<UiToggle>()->IsChecked());
  EXPECT_FALSE(toggle->IsChecked());
}

}  // namespace
}  // namespace engine::testing
