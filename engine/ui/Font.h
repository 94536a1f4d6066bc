#pragma once
// A font for UI texts. The engine carries one built-in font, "Arial.ttf"; its metrics are a fixed
// approximation (every character half the font size wide, lines 1.15 font sizes apart), enough to lay
// texts out without a rasteriser.

#include <memory>
#include <string>
#include <string_view>

#include "engine/Object.h"

namespace engine {

class Font final : public Object {
 public:
  static constexpr std::string_view kBuiltInName = "Arial.ttf";

  explicit Font(std::string name) : name_(std::move(name)) {}

  // The built-in font of that name; any other name is an argument error.
  [[nodiscard]] static std::shared_ptr<Font> BuiltIn(std::string_view name);

  [[nodiscard]] const std::string& Name() const noexcept { return name_; }
  [[nodiscard]] float CharacterWidth(int font_size) const noexcept { return 0.5f * static_cast<float>(font_size); }
  // The width of one line of UTF-8 text: what the layout gives it, and what a drawing of the text
  // must take, so that text laid out to fit is drawn to fit.
  [[nodiscard]] float LineWidth(std::string_view utf8, int font_size) const noexcept;
  [[nodiscard]] float LineHeight(int font_size) const noexcept { return 1.15f * static_cast<float>(font_size); }

 private:
  std::string name_;
};

}  // namespace engine
