#pragma once
// One time-rate entry with its count-down: a channel of a DeltaTimeController, or a timed slow-down
// of a controller or of the master. The timer counts in sixtieths of a second; -1 means idle.

namespace vemlo {

class DeltaTimeWork {
 public:
  DeltaTimeWork() = default;
  DeltaTimeWork(float rate, float timer, bool ignoreMaster) noexcept
      : m_DeltaTimeRate(rate), m_DeltaTimeTimer(timer), m_IgnoreMasterDeltaTime(ignoreMaster) {}

  // Counts the timer down by `time` sixtieths and returns what is left.
  float DecrementTimer(float time) noexcept {
    m_DeltaTimeTimer -= time;
    return m_DeltaTimeTimer;
  }

  void SetDeltaTimeTimer(float timer) noexcept { m_DeltaTimeTimer = timer; }
  [[nodiscard]] float GetDeltaTimeTimer() const noexcept { return m_DeltaTimeTimer; }
  void SetDeltaTimeRate(float rate) noexcept { m_DeltaTimeRate = rate; }
  [[nodiscard]] float GetDeltaTimeRate() const noexcept { return m_DeltaTimeRate; }
  // When set, the count-down runs at the master's full step, ignoring the parent chain's rate.
  void SetIgnoreMasterDeltaTime(bool ignore) noexcept { m_IgnoreMasterDeltaTime = ignore; }
  [[nodiscard]] bool IgnoreMasterDeltaTime() const noexcept { return m_IgnoreMasterDeltaTime; }

 private:
  float m_DeltaTimeRate = 1.0f;
  float m_DeltaTimeTimer = -1.0f;
  bool m_IgnoreMasterDeltaTime = false;
};

}  // namespace vemlo
