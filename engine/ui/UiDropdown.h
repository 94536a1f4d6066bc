#pragma once
// A dropdown: a list of options and the index of the chosen one, shown in a caption text. A click opens
// the list over the rest of its UI root (one entry per option, each as high as the dropdown); a click
// on an entry chooses it, a click anywhere else closes the list.

#include <memory>
#include <string>
#include <vector>

#include "engine/Event.h"
#include "engine/ui/Picture.h"
#include "engine/ui/PointerEvents.h"
#include "engine/ui/UiControl.h"
#include "engine/ui/UiText.h"

namespace engine {

class UiDropdown final : public UiControl, public IPointerReceiver {
 public:
  struct Option {
    std::string text;
    std::shared_ptr<Picture> picture;
  };

  [[nodiscard]] const std::vector<Option>& Options() const noexcept { return options_; }
  // Empties the list and chooses index 0 without notice.
  void RemoveAllOptions();
  void AppendOptions(const std::vector<std::string>& texts);
  void AppendOptions(const std::vector<Option>& options);

  [[nodiscard]] int Value() const noexcept { return value_; }
  // Kept within the options (0 when there are none); raises ValueChanged when the index changes.
  void SetValue(int value);
  void SetValueQuietly(int value);
  [[nodiscard]] Event<int>& ValueChanged() noexcept { return value_changed_; }

  // The text that shows the chosen option; optional.
  [[nodiscard]] Ref<UiText> ChosenLabel() const noexcept { return caption_; }
  void SetChosenLabel(const Ref<UiText>& caption);

  [[nodiscard]] bool IsExpanded() const noexcept { return static_cast<bool>(list_); }
  // The open list, for looking at or touching its entries ("Item 0", "Item 1", ...); none when closed.
  [[nodiscard]] Ref<Entity> List() const noexcept { return list_; }
  void Show();
  void Hide();

  [[nodiscard]] bool ReceivesPointer(PointerEventKind kind) const override;
  void OnPointer(PointerEventKind kind, PointerData& data) override;

 protected:
  void OnDisabled() override;
  void OnDestroyed() override;
  // The options, the chosen index and the caption; an open list stays with the original.
  [[nodiscard]] std::shared_ptr<Component> OnClone() const override;
  void OnRemapReferences(const CloneContext& context) override;

 private:
  void ShowChosenOption();
  [[nodiscard]] int Clamped(int value) const noexcept;

  std::vector<Option> options_;
  int value_ = 0;
  Event<int> value_changed_;
  Ref<UiText> caption_;
  Ref<Entity> list_;
  Ref<Entity> blocker_;
};

}  // namespace engine
