/*
 * Keeps the text of an input field within its limit and in step with the elements that show it.
 * Typed text is edited in a copy and goes through SetText, which raises ValueChanged only on a
 * real change; the quiet setter stores and shows without raising. Starting and ending an edit goes
 * through the world's event dispatcher, and losing the selection is what raises EditEnded.
 */
#include "engine/ui/UiInputField.h"

#include "engine/Clone.h"
#include "engine/Errors.h"
#include "engine/World.h"
#include "engine/ui/UiEventDispatcher.h"

namespace engine {

std::shared_ptr<Component> UiInputField::OnClone() const {
  auto copy = std::make_shared<UiInputField>();
  CopyControlSettingsTo(*copy);
  copy->text_ = text_;
  copy->character_limit_ = character_limit_;
  copy->text_component_ = text_component_;
  copy->placeholder_ = placeholder_;
  return copy;
}

void UiInputField::OnRemapReferences(const CloneContext& context) {
  // The copied references still point at the original's elements; remapping turns them to the
  // clone's own where those were cloned too.
  UiControl::OnRemapReferences(context);
  context.Remap(text_component_);
  context.Remap(placeholder_);
}

namespace {

// In UTF-8 every byte of a character after its first has the form 10xxxxxx.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }

std::size_t CountCodePoints(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text)
    if (!IsContinuation(c)) ++count;
  return count;
}

// The first `limit` code points of `text`.
std::string FirstCodePoints(const std::string& text, std::size_t limit) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsContinuation(text[i])) continue;
    // Cuts just before the first character over the limit, never inside one: "aéb" with limit 2 is
    // four bytes and keeps the first three.
    if (seen == limit) return text.substr(0, i);
    ++seen;
  }
  return text;
}

// Pops trailing bytes until a lead byte has gone, so a multi-byte character disappears whole;
// empty text stays empty.
void EraseLastCodePoint(std::string& text) {
  while (!text.empty()) {
    const char last = text.back();
    text.pop_back();
    if (!IsContinuation(last)) return;
  }
}

}  // namespace

void UiInputField::SetText(std::string text) {
  if (character_limit_ > 0) text = FirstCodePoints(text, static_cast<std::size_t>(character_limit_));
  // Compared after the cut, so typing into a full field raises nothing.
  if (text == text_) return;
  SetTextQuietly(std::move(text));
  value_changed_.Raise(text_);
}

void UiInputField::SetTextQuietly(std::string text) {
  text_ = character_limit_ > 0 ? FirstCodePoints(text, static_cast<std::size_t>(character_limit_)) : std::move(text);
  Show();
}

void UiInputField::SetMaxLength(int limit) {
  if (limit < 0) throw ArgumentOutOfRangeError("A character limit cannot be negative.");
  character_limit_ = limit;
  // Applies the new limit to the present text, raising ValueChanged if that shortens it.
  SetText(text_);
}

void UiInputField::SetTextComponent(const Ref<UiText>& text) {
  text_component_ = text;
  Show();
}

void UiInputField::SetPlaceholder(const Ref<UiGraphic>& placeholder) {
  placeholder_ = placeholder;
  Show();
}

void UiInputField::Show() {
  if (const auto shown = text_component_.Lock()) shown->SetText(text_);
  if (const auto placeholder = placeholder_.Lock()) placeholder->SetEnabled(text_.empty());
}

void UiInputField::Focus() {
  if (TakesInputNow()) GetWorld().Service<UiEventDispatcher>().SetSelected(RefTo(this));
}

void UiInputField::EndEdit() {
  if (IsSelected()) GetWorld().Service<UiEventDispatcher>().SetSelected(nullptr);
}

void UiInputField::OnDeselected() { edit_ended_.Raise(text_); }

void UiInputField::OnTextInput(const std::string& text, bool submit) {
  std::string edited = text_;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\b') {
      EraseLastCodePoint(edited);
    } else if (c == '\n' || c == '\r') {
      continue;  // one line only
    } else if (character_limit_ == 0 || CountCodePoints(edited) < static_cast<std::size_t>(character_limit_) ||
               IsContinuation(c)) {
      // A continuation byte is let in even at the limit, because its lead byte has already been
      // counted: with limit 1, the second byte of "é" must still follow the first.
      edited += c;
    } else {
      // Over the limit: skip this character and its continuation bytes.
      while (i + 1 < text.size() && IsContinuation(text[i + 1])) ++i;
    }
  }
  SetText(std::move(edited));
  // Comes after SetText so that EditEnded carries the text just typed.
  if (submit) EndEdit();
}

}  // namespace engine
