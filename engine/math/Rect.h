#pragma once
// An axis-aligned rectangle in the plane, by its lower-left corner and its size: screen rectangles,
// camera viewports and the local rectangles of the UI.

#include <iosfwd>

#include "engine/math/Vector2.h"

namespace engine {

struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;

  [[nodiscard]] static constexpr Rect FromCorners(float x_min, float y_min, float x_max, float y_max) {
    return {x_min, y_min, x_max - x_min, y_max - y_min};
  }
  [[nodiscard]] static constexpr Rect FromCorners(const Vector2& min, const Vector2& max) {
    return FromCorners(min.x, min.y, max.x, max.y);
  }

  [[nodiscard]] constexpr float MinX() const { return x; }
  [[nodiscard]] constexpr float MinY() const { return y; }
  [[nodiscard]] constexpr float MaxX() const { return x + width; }
  [[nodiscard]] constexpr float MaxY() const { return y + height; }
  [[nodiscard]] constexpr Vector2 Min() const { return {x, y}; }
  [[nodiscard]] constexpr Vector2 Max() const { return {x + width, y + height}; }
  [[nodiscard]] constexpr Vector2 Size() const { return {width, height}; }
  [[nodiscard]] constexpr Vector2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }

  // The lower and left edges belong to the rectangle, the upper and right ones do not, so two
  // rectangles that share an edge never both contain a point of it.
  [[nodiscard]] constexpr bool Contains(const Vector2& p) const {
    return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
  }

  friend constexpr bool operator==(const Rect& a, const Rect& b) {
    return a.Min() == b.Min() && a.Size() == b.Size();
  }
};

// Prints "(x, y, width, height)", for logs and test messages.
std::ostream& operator<<(std::ostream& out, const Rect& r);

}  // namespace engine
