/*
 * Hands out one shared built-in font, made on first request, and measures a line as its number of
 * code points times a single character width for the font size.
 */
#include "engine/ui/Font.h"

#include <algorithm>

#include "engine/Errors.h"

namespace engine {

std::shared_ptr<Font> Font::BuiltIn(std::string_view name) {
  if (name != kBuiltInName) throw ArgumentError("There is no built-in font named " + std::string(name) + ".");
  static const auto font = std::make_shared<Font>(std::string(kBuiltInName));
  return font;
}

float Font::LineWidth(std::string_view utf8, int font_size) const noexcept {
  // Code points, not bytes: continuation bytes of UTF-8 are not counted.
  const auto characters =
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; });
  // "é" is the bytes C3 A9; A9 is a continuation byte, so it counts as one.
  return static_cast<float>(characters) * CharacterWidth(font_size);
}

}  // namespace engine
