#pragma once
// Bounded waiting for cross-thread tests: a hang fails the test instead of stalling the run.

#include <chrono>
#include <thread>

namespace engine::testing {

inline constexpr std::chrono::seconds kThreadTestBound{10};

template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds bound = kThreadTestBound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace engine::testing
