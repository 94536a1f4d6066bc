#pragma once
// A 5 × 7 pixel font for frame snapshots: digits, capital letters (small letters are drawn as
// capitals) and the few signs the game's texts use. Characters it lacks draw as a hollow box.

#include <array>
#include <cstdint>
#include <string_view>

namespace game::showcase {

class PixelFont {
 public:
  static constexpr int WIDTH = 5;
  static constexpr int HEIGHT = 7;
  // Seven rows, top first; bit 4 of a row is its leftmost pixel.
  using Glyph = std::array<std::uint8_t, HEIGHT>;

  [[nodiscard]] static const Glyph& Of(char32_t character) noexcept;
  // The size of a font pixel for text whose characters are `characterWidth` wide (a glyph and a
  // column of space fill that width), so a drawing takes the width the engine lays the text out in.
  [[nodiscard]] static constexpr float PixelFor(float characterWidth) noexcept {
    return characterWidth / static_cast<float>(WIDTH + 1);
  }
  // The characters of UTF-8 text, one after another.
  template <class F>
  static void ForEachCharacter(std::string_view utf8, F&& visit);
};

template <class F>
void PixelFont::ForEachCharacter(std::string_view utf8, F&& visit) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + static_cast<std::size_t>(k) < utf8.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3Fu);
    visit(c);
    i += static_cast<std::size_t>(length);
  }
}

}  // namespace game::showcase
