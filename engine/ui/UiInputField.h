#pragma once
// A one-line text input field. Pressing it selects it, which starts an edit: typed text is added (a
// backspace removes the last character), and the edit ends when submit is pressed, when the player
// presses anywhere else, or when it is ended in code. Each end raises EditEnded with the text.

#include <string>

#include "engine/Event.h"
#include "engine/ui/UiControl.h"
#include "engine/ui/UiText.h"

namespace engine {

class UiInputField final : public UiControl {
 public:
  [[nodiscard]] const std::string& Text() const noexcept { return text_; }
  // Cut to the character limit; raises ValueChanged when the text changes.
  void SetText(std::string text);
  void SetTextQuietly(std::string text);
  // Characters the field takes at most; 0 means no limit. Negative is an argument error.
  [[nodiscard]] int MaxLength() const noexcept { return character_limit_; }
  void SetMaxLength(int limit);

  // The text element that shows the text, and the graphic shown while the text is empty; optional.
  [[nodiscard]] Ref<UiText> TextComponent() const noexcept { return text_component_; }
  void SetTextComponent(const Ref<UiText>& text);
  [[nodiscard]] Ref<UiGraphic> Placeholder() const noexcept { return placeholder_; }
  void SetPlaceholder(const Ref<UiGraphic>& placeholder);

  [[nodiscard]] Event<const std::string&>& ValueChanged() noexcept { return value_changed_; }
  [[nodiscard]] Event<const std::string&>& EditEnded() noexcept { return edit_ended_; }

  [[nodiscard]] bool IsFocused() const noexcept { return IsSelected(); }
  // Starts an edit, as a press would.
  void Focus();
  // Ends the edit under way (raising EditEnded); nothing when the field is not being edited.
  void EndEdit();

 protected:
  [[nodiscard]] std::shared_ptr<Component> OnClone() const override;
  void OnRemapReferences(const CloneContext& context) override;
  void OnDeselected() override;
  void OnTextInput(const std::string& text, bool submit) override;

 private:
  void Show();

  std::string text_;
  int character_limit_ = 0;
  Ref<UiText> text_component_;
  Ref<UiGraphic> placeholder_;
  Event<const std::string&> value_changed_;
  Event<const std::string&> edit_ended_;
};

}  // namespace engine
