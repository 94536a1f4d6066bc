#pragma once
// Whether the app is playing (true from start-up on). Nothing reads it at run time.

#include <atomic>

namespace vemlo {

class EditorStatus {
 public:
  [[nodiscard]] static bool IsPlayMode() noexcept { return Flag().load(std::memory_order_relaxed); }
  static void SetIsPlayMode(bool value) noexcept { Flag().store(value, std::memory_order_relaxed); }
  static void ResetForTests() noexcept { SetIsPlayMode(true); }

 private:
  static std::atomic<bool>& Flag() noexcept {
    static std::atomic<bool> playing{true};
    return playing;
  }
};

}  // namespace vemlo
