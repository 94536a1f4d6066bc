/*
 * Sets the engine's frame pacing and, once per frame, derives the step values from either the
 * engine's scaled step or a fixed rate. Both rate setters go through ApplyFrameRate and then
 * record their rates; m_FixedRate is what SystemUpdate tests to choose the source of the step.
 * SystemUpdate stores the steps first, because the slow-downs added by SetSlow are counted down by
 * m_DeltaTime60.
 */
#include "foundation/timing/MasterDeltaTimeSystem.h"

#include <cmath>

#include "engine/Time.h"
#include "engine/World.h"

namespace vemlo {

void MasterDeltaTimeSystem::SystemInitialize() {
  m_MasterDeltaTimeRate = 1.0f;
  auto& time = GetWorld().GetTime();
  time.SetSyncInterval(0);
  time.SetFrameRateTarget(60);
  m_TargetRate = 60;
  m_FixedRate = 0;
}

void MasterDeltaTimeSystem::ApplyFrameRate(int targetRate, E_FIXED_FPS_MODE mode) {
  auto& time = GetWorld().GetTime();
  if (targetRate <= 0) {
    time.SetSyncInterval(0);
    time.SetFrameRateTarget(-1);
  } else if (mode == E_FIXED_FPS_MODE::V_SYNC) {
    // Displays report rates such as 59.94 Hz; the whole number nearest is the rate the policy means.
    const int refresh = static_cast<int>(std::lround(time.DisplayRefreshRate()));
    // A 59.94 Hz display counts as 60, so a target of 30 gives an interval of 60 / 30 = 2;
    // truncating to 59 would give 1.
    time.SetSyncInterval(refresh / targetRate);
    time.SetFrameRateTarget(-1);
  } else {
    time.SetSyncInterval(0);
    time.SetFrameRateTarget(targetRate);
  }
}

void MasterDeltaTimeSystem::SetFrameRate(int targetRate, E_FIXED_FPS_MODE mode) {
  ApplyFrameRate(targetRate, mode);
  m_TargetRate = targetRate;
  m_FixedRate = 0;
}

void MasterDeltaTimeSystem::SetFixedFrameRate(int targetRate, int fixedRate, E_FIXED_FPS_MODE mode) {
  if (targetRate < 1 || fixedRate < 1) return;
  ApplyFrameRate(targetRate, mode);
  m_TargetRate = targetRate;
  m_FixedRate = fixedRate;
}

void MasterDeltaTimeSystem::SystemUpdate() {
  const float step = m_FixedRate >= 1 ? 1.0f / static_cast<float>(m_FixedRate) : GetWorld().GetTime().ScaledStep();
  m_DeltaTimeSecond = step;
  m_DeltaTime60 = step * FPS;
  UpdateDeltaTimeRate();
}

void MasterDeltaTimeSystem::UpdateDeltaTimeRate() {
  float rate = 1.0f;
  // Walking backwards keeps the indices still to be visited valid after an erase.
  for (std::size_t i = m_SlowList.size(); i-- > 0;) {
    const float slowRate = m_SlowList[i].GetDeltaTimeRate();
    if (m_SlowList[i].DecrementTimer(m_DeltaTime60) <= 0.0f) m_SlowList.erase(m_SlowList.begin() + static_cast<std::ptrdiff_t>(i));
    rate *= slowRate;
  }
  m_MasterDeltaTimeRate = rate;
}

void MasterDeltaTimeSystem::SetSlow(float slowRate, float duration) {
  // Written as a negation so that NaN is refused too: a NaN timer never compares as 0 or less, so
  // its slow-down would not run out.
  if (!(duration > 0.0f)) return;
  m_SlowList.emplace_back(slowRate, duration, false);
}

void MasterDeltaTimeSystem::ClearSlow() {
  for (auto& work : m_SlowList) work.SetDeltaTimeTimer(0.0f);
}

void MasterDeltaTimeSystem::SystemFinalize() { m_SlowList.clear(); }

}  // namespace vemlo
