/*
 * Holds a text with its font and layout settings, and measures the space it wants. The measurement
 * follows explicit line breaks only, so the wrapping and overflow settings do not affect it.
 */
#include "engine/ui/UiText.h"

#include <algorithm>

#include "engine/Errors.h"

namespace engine {

std::shared_ptr<Component> UiText::OnClone() const {
  auto copy = std::make_shared<UiText>();
  CopyGraphicSettingsTo(*copy);
  copy->text_ = text_;
  copy->font_ = font_;
  copy->font_size_ = font_size_;
  copy->alignment_ = alignment_;
  copy->horizontal_ = horizontal_;
  copy->vertical_ = vertical_;
  return copy;
}

UiText::UiText() : font_(Font::BuiltIn(Font::kBuiltInName)) {}

void UiText::SetFontSize(int size) {
  if (size < 1) throw ArgumentOutOfRangeError("A font size must be at least 1.");
  font_size_ = size;
}

Vector2 UiText::PreferredSize() const {
  // A null font is accepted by SetFont and measures as zero here.
  if (!font_ || text_.empty()) return Vector2::Zero();
  float widest = 0.0f;
  std::size_t lines = 0;
  std::string_view rest = text_;
  for (;;) {
    const auto end = rest.find('\n');
    widest = std::max(widest, font_->LineWidth(rest.substr(0, end), font_size_));
    // Counted before the end test, so a trailing break adds an empty line: "a\n" measures two
    // lines.
    ++lines;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {widest, static_cast<float>(lines) * font_->LineHeight(font_size_)};
}

}  // namespace engine
