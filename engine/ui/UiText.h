#pragma once
// A UI text: UTF-8 text in a font and size, aligned in its rectangle, wrapping or overflowing.

#include <memory>
#include <string>

#include "engine/ui/Font.h"
#include "engine/ui/UiGraphic.h"

namespace engine {

enum class TextAlign {
  TopLeft, TopCenter, TopRight,
  CenterLeft, Center, CenterRight,
  BottomLeft, BottomCenter, BottomRight,
};
enum class TextPastWidth { WrapLines, Spill };
enum class TextPastHeight { Cut, Spill };

class UiText final : public UiGraphic {
 public:
  static constexpr int kDefaultFontSize = 14;

  UiText();

  [[nodiscard]] const std::string& Text() const noexcept { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }
  [[nodiscard]] const std::shared_ptr<Font>& GetFont() const noexcept { return font_; }
  void SetFont(std::shared_ptr<Font> font) noexcept { font_ = std::move(font); }
  [[nodiscard]] int FontSize() const noexcept { return font_size_; }
  // At least 1; anything else is an argument error.
  void SetFontSize(int size);
  [[nodiscard]] TextAlign Alignment() const noexcept { return alignment_; }
  void SetAlignment(TextAlign alignment) noexcept { alignment_ = alignment; }
  [[nodiscard]] TextPastWidth WidthOverflow() const noexcept { return horizontal_; }
  [[nodiscard]] TextPastHeight HeightOverflow() const noexcept { return vertical_; }
  void SetOverflow(TextPastWidth horizontal, TextPastHeight vertical) noexcept {
    horizontal_ = horizontal;
    vertical_ = vertical;
  }

  // One line per '\n'; the widest line and the line count by the font's metrics.
  [[nodiscard]] Vector2 PreferredSize() const override;

 protected:
  [[nodiscard]] std::shared_ptr<Component> OnClone() const override;

 private:
  std::string text_;
  std::shared_ptr<Font> font_;
  int font_size_ = kDefaultFontSize;
  TextAlign alignment_ = TextAlign::TopLeft;
  TextPastWidth horizontal_ = TextPastWidth::WrapLines;
  TextPastHeight vertical_ = TextPastHeight::Cut;
};

}  // namespace engine
