#pragma once
// The frame-rate policy and the frame's master time values: the step of this frame in seconds and
// in sixtieths of a second, and the master slow-motion rate (the product of the running master
// slow-downs). The two steps do not include the slow-motion rate; a consumer that wants slow motion
// multiplies by it, as DeltaTimeController does.
//
// The owner of the scene drives it: SystemInitialize once, SystemUpdate every frame before anything
// reads it, SystemFinalize at the end. Main thread only.

#include <vector>

#include "foundation/singletons/Singleton.h"
#include "foundation/timing/DeltaTimeWork.h"

namespace vemlo {

class MasterDeltaTimeSystem : public Singleton<MasterDeltaTimeSystem> {
 public:
  static constexpr float FPS = 60.0f;

  // Only V_SYNC is told apart; every other value acts as TARGET_FRAME_RATE.
  enum class E_FIXED_FPS_MODE { INVALID = -1, V_SYNC = 0, TARGET_FRAME_RATE = 1, DEFAULT = 2 };
  // Declared for callers; no operation takes it.
  enum class E_FPS_MODE {
    INVALID = -1,
    VARIABLE60_NO_LIMIT = 0,
    VARIABLE60 = 1,
    VARIABLE30 = 2,
    FIXED60 = 3,
    FIXED30 = 4,
    MANUAL = 5,
    DEFAULT = 6,
  };

  // Master rate 1, no vertical sync, engine target 60 frames per second, no fixed rate.
  void SystemInitialize();
  // Asks the engine for `targetRate` frames per second (0 or less: no limit), through vertical sync
  // when `mode` is V_SYNC; the steps then follow the engine's frame time.
  void SetFrameRate(int targetRate, E_FIXED_FPS_MODE mode);
  // As SetFrameRate, but every step is 1 / fixedRate seconds whatever the real frame time. Does
  // nothing at all unless both rates are 1 or more.
  void SetFixedFrameRate(int targetRate, int fixedRate, E_FIXED_FPS_MODE mode);
  // Once per frame: takes the step and counts the master slow-downs down.
  void SystemUpdate();
  // Counts every master slow-down down by this frame's step, drops those that ran out, and sets the
  // master rate to the product of all of them (each applies once more in the update that drops it).
  void UpdateDeltaTimeRate();
  // Multiplies the master rate by `slowRate` for `duration` sixtieths; a duration of 0 or less is
  // ignored.
  void SetSlow(float slowRate, float duration);
  // Ends every master slow-down; each still applies in the next UpdateDeltaTimeRate.
  void ClearSlow();
  void SystemFinalize();

  [[nodiscard]] int GetTargetFrameRate() const noexcept { return m_TargetRate; }
  [[nodiscard]] int GetFixedFrameRate() const noexcept { return m_FixedRate; }
  [[nodiscard]] float GetDeltaTimeSecond() const noexcept { return m_DeltaTimeSecond; }
  [[nodiscard]] float GetDeltaTime60() const noexcept { return m_DeltaTime60; }
  [[nodiscard]] float GetMasterDeltaTimeRate() const noexcept { return m_MasterDeltaTimeRate; }

 private:
  void ApplyFrameRate(int targetRate, E_FIXED_FPS_MODE mode);

  int m_TargetRate = 0;
  int m_FixedRate = 0;
  float m_DeltaTimeSecond = 0.0f;
  float m_DeltaTime60 = 0.0f;
  float m_MasterDeltaTimeRate = 1.0f;
  std::vector<DeltaTimeWork> m_SlowList;
};

}  // namespace vemlo
