#pragma once
// The screen the game draws to: its size in pixels and its density. Headless, so tests and the
// command line set the size; whoever lays things out by the screen listens to Resized.

#include "engine/Event.h"

namespace engine {

class World;

class Screen {
 public:
  static constexpr int kDefaultWidth = 1080;
  static constexpr int kDefaultHeight = 1920;

  explicit Screen(World& world) noexcept;

  // The screen of the current world.
  [[nodiscard]] static Screen& Current();

  [[nodiscard]] int Width() const noexcept { return width_; }
  [[nodiscard]] int Height() const noexcept { return height_; }
  // Both at least 1; anything else is an argument error. Raises Resized when the size changed.
  void SetResolution(int width, int height);

  [[nodiscard]] Event<>& Resized() noexcept { return resized_; }

 private:
  int width_ = kDefaultWidth;
  int height_ = kDefaultHeight;
  Event<> resized_;
};

}  // namespace engine
