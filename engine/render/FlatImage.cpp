/*
 * Checks a picture's numbers once, at construction, since no setter changes them later.
 */
#include "engine/render/FlatImage.h"

namespace engine {

FlatImage::FlatImage(std::string name, int width, int height, float pixels_per_unit, Color average_color)
    : name_(std::move(name)),
      width_(width),
      height_(height),
      pixels_per_unit_(pixels_per_unit),
      average_color_(average_color) {
  if (width < 0 || height < 0) throw ArgumentOutOfRangeError("A picture cannot have a negative size.");
  // Written as a negated comparison so that NaN is refused too; WorldSize() divides by this value.
  if (!(pixels_per_unit > 0.0f)) throw ArgumentOutOfRangeError("Pixels per unit must be above zero.");
}

}  // namespace engine
