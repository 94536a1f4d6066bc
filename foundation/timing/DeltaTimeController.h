#pragma once
// An object's own scaled time on top of the master's: ten rate channels, any number of timed
// slow-downs, a parent chain whose rates multiply in, and a list of layers whose scaling this
// controller ignores wherever they appear in its chain.
//
// Its owner initialises it with a layer, calls UpdateDeltaTimeController once per frame after the
// master's SystemUpdate, and finalizes it; a finalized controller's getters follow its parent, or
// the master, or give 0. Rates are computed through the chain at update time, so sibling
// controllers may update in any order. Main thread only.

#include <memory>
#include <vector>

#include "foundation/timing/DeltaTimeWork.h"

namespace vemlo {

class MasterDeltaTimeSystem;

class DeltaTimeController {
 public:
  static constexpr int NUMBER_OF_CHANNEL = 10;

  DeltaTimeController() = default;
  virtual ~DeltaTimeController() = default;
  DeltaTimeController(const DeltaTimeController&) = delete;
  DeltaTimeController& operator=(const DeltaTimeController&) = delete;

  // Resets to ten idle channels on `layerTypeId`, active, with no parent and no ignored layers; the
  // timed slow-downs stay as they are.
  void InitializeDeltaTimeController(int layerTypeId);
  // Once per frame: takes the chain's rate and this frame's scaled steps, then counts the channels
  // and slow-downs down. A stopped controller reports 0 and counts nothing down. An active one needs
  // a live MasterDeltaTimeSystem (a NullReferenceError otherwise).
  virtual void UpdateDeltaTimeController();
  void FinalizeDeltaTimeController();

  // Multiplies this controller's rate by `rate` for `duration` sixtieths (0 or less: ignored). The
  // count-down runs at the parent chain's rate unless `ignoreMasterDeltaTimeForCount` is set.
  void SetSlow(float rate, float duration, bool ignoreMasterDeltaTimeForCount);
  // The same on channel 0 … 9, replacing what the channel held; another channel is an
  // ArgumentOutOfRangeError, and so is any channel before initialisation.
  void SetSlow(int channel, float rate, float duration, bool ignoreMasterDeltaTimeForCount);

  // The controller holds its parent (a parent its owner lets go of still governs this one's rate);
  // null clears it. A parent that would make the chain loop back to this controller is an
  // ArgumentError, so parents never hold each other in a cycle.
  void SetParent(const std::shared_ptr<DeltaTimeController>& parent);
  void SetLayerTypeId(int layerTypeId) noexcept { m_LayerTypeId = layerTypeId; }
  // Duplicates are kept; removal takes the first equal entry.
  void AddIgnoreLayerTypeId(int layerTypeId);
  void RemoveIgnoreLayerTypeId(int layerTypeId);
  void Stop() noexcept { m_IsActive = false; }
  void Resume() noexcept { m_IsActive = true; }

  [[nodiscard]] virtual float GetDeltaTimeRate() const;
  [[nodiscard]] virtual float GetDeltaTimeSecond() const;
  [[nodiscard]] virtual float GetDeltaTime60() const;

 private:
  // The rate of this controller and its chain for the ignore list `ignore`.
  [[nodiscard]] float ChainRate(const std::vector<int>& ignore) const;
  [[nodiscard]] float OwnRate(const std::vector<int>& ignore) const;
  void UpdateWorks(const MasterDeltaTimeSystem& master);
  // A finalized controller's reading: the parent's getter, else the master's value, else 0.
  [[nodiscard]] float Deferred(float (DeltaTimeController::*parentGetter)() const,
                               float (MasterDeltaTimeSystem::*masterGetter)() const, float own) const;

  std::vector<DeltaTimeWork> m_WorkList;
  std::vector<DeltaTimeWork> m_SlowList;
  std::shared_ptr<DeltaTimeController> m_ParentDeltaTimeController;
  float m_DeltaTimeRate = 0.0f;
  float m_DeltaTimeSecond = 0.0f;
  float m_DeltaTime60 = 0.0f;
  int m_LayerTypeId = 0;
  std::vector<int> m_IgnoreLayerTypeIdList;
  bool m_IsActive = false;
  bool m_IsFinalized = false;
};

}  // namespace vemlo
