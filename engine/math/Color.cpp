#include "engine/math/Color.h"

#include <cmath>
#include <ostream>

namespace engine {

namespace {

std::uint8_t ToByte(float channel) {
  // Converting NaN or an out-of-range float to an integer is undefined, so both are settled first.
  const float clamped = std::isnan(channel) ? 0.0f : math::ClampUnit(channel);
  return static_cast<std::uint8_t>(math::Round(clamped * 255.0f));
}

}  // namespace

Rgba8 ToRgba8(const Color& c) { return {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)}; }

std::ostream& operator<<(std::ostream& out, const Color& c) {
  return out << "RGBA(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ')';
}

std::ostream& operator<<(std::ostream& out, const Rgba8& c) {
  return out << "RGBA(" << static_cast<int>(c.r) << ", " << static_cast<int>(c.g) << ", " << static_cast<int>(c.b)
             << ", " << static_cast<int>(c.a) << ')';
}

}  // namespace engine
