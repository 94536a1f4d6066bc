/*
 * Keeps the chosen index and the caption in step, and builds the open list from ordinary entities
 * under the UI root. Show creates a blocker and then the list; the click handlers it attaches lead
 * back to Hide and SetValue. The list reference doubles as the open state, and Hide, which also
 * runs on disabling and destruction, takes both parts down. The entries are made from the options
 * as they stand when the list opens.
 */
#include "engine/ui/UiDropdown.h"

#include <algorithm>

#include "engine/Clone.h"
#include "engine/Entity.h"
#include "engine/World.h"
#include "engine/ui/UiImage.h"
#include "engine/ui/UiPointerTrigger.h"
#include "engine/ui/UiRoot.h"

namespace engine {

namespace {

// With the anchors at the parent's opposite corners, a zero size and offset make the rectangle
// fill its parent.
void Stretch(UiRect& rect) {
  rect.SetAnchors({0.0f, 0.0f}, {1.0f, 1.0f});
  rect.SetSize(Vector2::Zero());
  rect.SetOffsetFromAnchor(Vector2::Zero());
}

}  // namespace

std::shared_ptr<Component> UiDropdown::OnClone() const {
  auto copy = std::make_shared<UiDropdown>();
  CopyControlSettingsTo(*copy);
  copy->options_ = options_;
  copy->value_ = value_;
  copy->caption_ = caption_;
  return copy;
}

void UiDropdown::OnRemapReferences(const CloneContext& context) {
  UiControl::OnRemapReferences(context);
  context.Remap(caption_);
}

int UiDropdown::Clamped(int value) const noexcept {
  // Without this the upper bound would be -1, below the lower one, which std::clamp does not
  // allow. With three options, 7 becomes 2 and -1 becomes 0.
  if (options_.empty()) return 0;
  return std::clamp(value, 0, static_cast<int>(options_.size()) - 1);
}

void UiDropdown::RemoveAllOptions() {
  options_.clear();
  value_ = 0;
  ShowChosenOption();
}

void UiDropdown::AppendOptions(const std::vector<std::string>& texts) {
  for (const auto& text : texts) options_.push_back({text, nullptr});
  // The index stays as it is, but options added to an empty dropdown turn its blank caption into
  // the text of option 0.
  ShowChosenOption();
}

void UiDropdown::AppendOptions(const std::vector<Option>& options) {
  options_.insert(options_.end(), options.begin(), options.end());
  ShowChosenOption();
}

void UiDropdown::SetValue(int value) {
  const int clamped = Clamped(value);
  // Compares the clamped value: with three options and index 2 chosen, SetValue(9) changes nothing
  // and raises nothing.
  if (clamped == value_) return;
  SetValueQuietly(clamped);
  value_changed_.Raise(value_);
}

void UiDropdown::SetValueQuietly(int value) {
  value_ = Clamped(value);
  ShowChosenOption();
}

void UiDropdown::SetChosenLabel(const Ref<UiText>& caption) {
  caption_ = caption;
  ShowChosenOption();
}

void UiDropdown::ShowChosenOption() {
  const auto caption = caption_.Lock();
  if (!caption) return;
  caption->SetText(options_.empty() ? std::string() : options_[static_cast<std::size_t>(value_)].text);
}

bool UiDropdown::ReceivesPointer(PointerEventKind kind) const { return kind == PointerEventKind::Click; }

void UiDropdown::OnPointer(PointerEventKind kind, PointerData& /*data*/) {
  if (kind != PointerEventKind::Click || !TakesInputNow()) return;
  if (IsExpanded())
    Hide();
  else
    Show();
}

void UiDropdown::Show() {
  if (IsExpanded()) return;
  const auto root = Rect().Root().Lock();
  if (!root) return;
  World& world = GetWorld();
  const Ref<Entity> root_entity = root->EntityRef();
  // The click handlers test this reference before use, since the dropdown may be gone when a click
  // arrives.
  const Ref<UiDropdown> self = RefTo(this);

  // Over everything else of the root: a blocker that closes the list, then the list.
  blocker_ = world.CreateEntity("Dropdown Blocker", root_entity);
  Stretch(UiRect::Require(*blocker_.Get()));
  // Invisible, but needed: raycasts find only graphics, so without an image the blocker could not
  // be clicked.
  blocker_->Add<UiImage>()->SetColor(Color::Clear());
  blocker_->Add<UiPointerTrigger>()->Add(PointerEventKind::Click, [self](PointerData&) {
    if (self) self->Hide();
  });

  // The list hangs below the dropdown, as wide as it, in the root's units.
  const auto corners = Rect().WorldCorners();
  const Transform& root_transform = root->GetTransform();
  // Corners 0 and 2 lie opposite each other; in the root's local space their difference is the
  // dropdown's size in the units the list uses.
  const Vector3 lower_left = root_transform.PointToLocal(corners[0]);
  const Vector3 upper_right = root_transform.PointToLocal(corners[2]);
  const float width = upper_right.x - lower_left.x;
  const float height = upper_right.y - lower_left.y;
  list_ = world.CreateEntity("Dropdown List", root_entity);
  UiRect& list_rect = UiRect::Require(*list_.Get());
  list_rect.SetPivot({0.0f, 1.0f});
  list_rect.SetSize({width, height * static_cast<float>(options_.size())});
  // The pivot is the list's top-left corner, so placing it at the dropdown's lower-left corner
  // makes the list grow downwards.
  list_->GetTransform().SetLocalPosition({lower_left.x, lower_left.y, 0.0f});
  list_->Add<UiImage>();

  const int font_size = caption_ ? caption_->FontSize() : UiText::kDefaultFontSize;
  for (std::size_t i = 0; i < options_.size(); ++i) {
    const auto item = world.CreateEntity("Item " + std::to_string(i), list_);
    UiRect& rect = UiRect::Require(*item.Get());
    rect.SetAnchors({0.0f, 1.0f}, {1.0f, 1.0f});
    rect.SetPivot({0.5f, 1.0f});
    rect.SetSize({0.0f, height});
    // Entries are stacked from the top edge: at a height of 30, entry 2 starts 60 units down.
    rect.SetOffsetFromAnchor({0.0f, -height * static_cast<float>(i)});
    const auto image = item->Add<UiImage>();
    image->SetPicture(options_[i].picture);
    if (static_cast<int>(i) == value_) image->SetColor(Color::Gray());
    const int index = static_cast<int>(i);
    item->Add<UiPointerTrigger>()->Add(PointerEventKind::Click, [self, index](PointerData&) {
      if (!self) return;
      // Closed before the value changes, so ValueChanged handlers find the dropdown collapsed.
      self->Hide();
      self->SetValue(index);
    });
    const auto label = world.CreateEntity("Item Label", item);
    Stretch(UiRect::Require(*label.Get()));
    const auto text = label->Add<UiText>();
    text->SetText(options_[i].text);
    text->SetFontSize(font_size);
    text->SetColor(Color::Black());
    text->SetAlignment(TextAlign::CenterLeft);
    // Raycasts pass over the label, leaving the entry's image as the graphic that is hit.
    text->SetHitTestable(false);
  }
}

// May be called when nothing is open: empty references are skipped. Clearing the list reference is
// what makes IsExpanded() false.
void UiDropdown::Hide() {
  for (Ref<Entity>* part : {&list_, &blocker_}) {
    if (const auto entity = part->Lock()) {
      // Hit tests skip inactive entities, so the part takes no more clicks from here on.
      entity->SetSelfActive(false);
      entity->GetWorld().Destroy(*part);
    }
    *part = nullptr;
  }
}

void UiDropdown::OnDisabled() {
  UiControl::OnDisabled();
  Hide();
}

void UiDropdown::OnDestroyed() { Hide(); }

}  // namespace engine
