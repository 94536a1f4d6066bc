/*
 * Looks up the current world's screen and changes its size, telling listeners only of real
 * changes.
 */
#include "engine/display/Screen.h"

#include <string>

#include "engine/Errors.h"
#include "engine/World.h"

namespace engine {

Screen::Screen(World& /*world*/) noexcept {}

Screen& Screen::Current() { return World::Current().Service<Screen>(); }

void Screen::SetResolution(int width, int height) {
  if (width < 1 || height < 1)
    throw ArgumentOutOfRangeError("The screen size must be at least 1 x 1 pixels, not " + std::to_string(width) +
                                  " x " + std::to_string(height) + ".");
  if (width == width_ && height == height_) return;
  // Both sides are stored before Resized is raised, so a listener reads the new pair.
  width_ = width;
  height_ = height;
  resized_.Raise();
}

}  // namespace engine
