#pragma once
// The fetch client's frame loop: steps frames (about one a millisecond) until `done`, at most until
// `deadline`; false when the deadline came first.

#include <chrono>
#include <thread>

#include "engine/World.h"

namespace vemlo::tools {

template <class Done>
bool Frames(engine::World& world, std::chrono::steady_clock::time_point deadline, Done done) {
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    world.Step(1.0f / 60.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace vemlo::tools
