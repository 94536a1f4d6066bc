/*
 * Turns the master clock's frame step into a local one, scaled by a controller's own slow entries,
 * its chain of parents and the master rate. Timed entries live either in fixed channels, where a
 * new one replaces the old, or in a free list, where they pile up. UpdateDeltaTimeController
 * computes and stores the frame's values and counts the entries down; the getters return those
 * stored values until the controller is finalised, after which they defer to the parent or the
 * master. Initialisation has to come first, as it creates the channels.
 */
#include "foundation/timing/DeltaTimeController.h"

#include <algorithm>

#include "engine/Errors.h"
#include "foundation/timing/MasterDeltaTimeSystem.h"

namespace vemlo {

namespace {

bool Contains(const std::vector<int>& list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Counts one entry down by the frame's step, at the chain's rate `chainRate` unless the entry
// ignores it. True when the entry ran out.
bool CountDown(DeltaTimeWork& work, float chainRate, float step60) {
  // With a chainRate of 0.5 and a step60 of 1, an entry is decremented by 0.5, or by the full 1 if
  // it ignores the chain.
  const float rate = work.IgnoreMasterDeltaTime() ? 1.0f : chainRate;
  return work.DecrementTimer(rate * step60) <= 0.0f;
}

}  // namespace

void DeltaTimeController::InitializeDeltaTimeController(int layerTypeId) {
  m_WorkList.clear();
  m_LayerTypeId = layerTypeId;
  m_IgnoreLayerTypeIdList.clear();
  m_ParentDeltaTimeController.reset();
  m_IsActive = true;
  m_IsFinalized = false;
  m_WorkList.resize(NUMBER_OF_CHANNEL);
}

void DeltaTimeController::FinalizeDeltaTimeController() {
  // The parent link is kept, because Deferred needs it once this flag is set.
  m_IsFinalized = true;
  m_SlowList.clear();
  m_WorkList.clear();
}

void DeltaTimeController::SetSlow(float rate, float duration, bool ignoreMasterDeltaTimeForCount) {
  // Written as a negation so that a NaN duration is rejected along with zero and negative ones.
  if (!(duration > 0.0f)) return;
  m_SlowList.emplace_back(rate, duration, ignoreMasterDeltaTimeForCount);
}

void DeltaTimeController::SetSlow(int channel, float rate, float duration, bool ignoreMasterDeltaTimeForCount) {
  if (!(duration > 0.0f)) return;
  if (channel < 0 || static_cast<std::size_t>(channel) >= m_WorkList.size())
    throw engine::ArgumentOutOfRangeError("Time channel " + std::to_string(channel) + " is not one of the " +
                                          std::to_string(m_WorkList.size()) + " channels of this controller.");
  m_WorkList[static_cast<std::size_t>(channel)] = DeltaTimeWork(rate, duration, ignoreMasterDeltaTimeForCount);
}

void DeltaTimeController::SetParent(const std::shared_ptr<DeltaTimeController>& parent) {
  // A loop would make every rate computation climb the chain for ever, and its controllers would
  // hold each other.
  for (const DeltaTimeController* ancestor = parent.get(); ancestor; ancestor = ancestor->m_ParentDeltaTimeController.get()) {
    if (ancestor == this)
      throw engine::ArgumentError("A time controller cannot have itself or one of its descendants as its parent.");
  }
  // A null parent skips the walk above and detaches the controller.
  m_ParentDeltaTimeController = parent;
}

void DeltaTimeController::AddIgnoreLayerTypeId(int layerTypeId) { m_IgnoreLayerTypeIdList.push_back(layerTypeId); }

void DeltaTimeController::RemoveIgnoreLayerTypeId(int layerTypeId) {
  // Erases one occurrence; an id added twice has to be removed twice.
  const auto it = std::find(m_IgnoreLayerTypeIdList.begin(), m_IgnoreLayerTypeIdList.end(), layerTypeId);
  if (it != m_IgnoreLayerTypeIdList.end()) m_IgnoreLayerTypeIdList.erase(it);
}

float DeltaTimeController::OwnRate(const std::vector<int>& ignore) const {
  // Tested before m_IsActive, so an inactive ancestor on an ignored layer counts as 1 and does not
  // stop its descendants.
  if (Contains(ignore, m_LayerTypeId)) return 1.0f;
  if (!m_IsActive) return 0.0f;
  float channels = 1.0f;
  for (const auto& work : m_WorkList) channels *= work.GetDeltaTimeRate();
  float slows = 1.0f;
  for (const auto& work : m_SlowList) slows *= work.GetDeltaTimeRate();
  // Entries multiply: a channel at 0.5 and a slow at 0.5 give 0.25.
  return channels * slows;
}

float DeltaTimeController::ChainRate(const std::vector<int>& ignore) const {
  const float own = OwnRate(ignore);
  // The starting controller's ignore list travels up unchanged, which is why the parent's rate is
  // recomputed here and not read from its stored value. The master rate enters once, at the top:
  // 0.5 own, 0.5 parent and 0.5 master give 0.125.
  if (m_ParentDeltaTimeController) return own * m_ParentDeltaTimeController->ChainRate(ignore);
  if (const auto master = MasterDeltaTimeSystem::GetInstance().Lock()) return own * master->GetMasterDeltaTimeRate();
  return own;
}

void DeltaTimeController::UpdateDeltaTimeController() {
  // Returning here also freezes the timers, since UpdateWorks is not reached.
  if (!m_IsActive) {
    m_DeltaTimeRate = 0.0f;
    m_DeltaTimeSecond = 0.0f;
    m_DeltaTime60 = 0.0f;
    return;
  }
  const auto master = MasterDeltaTimeSystem::GetInstance().Lock();
  if (!master) throw engine::NullReferenceError("A running time controller needs a live MasterDeltaTimeSystem.");

  // Taken before the count-down, so an entry that runs out in this frame still affects this
  // frame's delta time.
  const float rate = ChainRate(m_IgnoreLayerTypeIdList);
  m_DeltaTimeRate = rate;
  UpdateWorks(*master);
  m_DeltaTimeSecond = rate * master->GetDeltaTimeSecond();
  m_DeltaTime60 = rate * master->GetDeltaTime60();
}

void DeltaTimeController::UpdateWorks(const MasterDeltaTimeSystem& master) {
  // The master's slow rate does not slow the count-down of a controller without a parent.
  const auto& parent = m_ParentDeltaTimeController;
  // The controller's own rate is left out. If it were included, a slow with rate 0 that follows
  // the chain would stop its own timer and not run out.
  const float chainRate = parent ? parent->ChainRate(m_IgnoreLayerTypeIdList) : 1.0f;
  const float step60 = master.GetDeltaTime60();

  for (auto& work : m_WorkList) {
    // Channels are addressed by index, so an expired one is reset to the neutral rate and keeps
    // its slot.
    if (CountDown(work, chainRate, step60)) {
      work.SetDeltaTimeRate(1.0f);
      work.SetDeltaTimeTimer(-1.0f);
    }
  }
  // Going backwards means an erase shifts just the entries already visited.
  for (std::size_t i = m_SlowList.size(); i-- > 0;) {
    if (CountDown(m_SlowList[i], chainRate, step60))
      m_SlowList.erase(m_SlowList.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

float DeltaTimeController::Deferred(float (DeltaTimeController::*parentGetter)() const,
                                    float (MasterDeltaTimeSystem::*masterGetter)() const, float own) const {
  if (!m_IsFinalized) return own;
  // Calls the parent's public getter, so a parent that is finalised too passes the request further
  // up.
  if (m_ParentDeltaTimeController) return ((*m_ParentDeltaTimeController).*parentGetter)();
  if (const auto master = MasterDeltaTimeSystem::GetInstance().Lock()) return ((*master).*masterGetter)();
  return 0.0f;
}

float DeltaTimeController::GetDeltaTimeRate() const {
  return Deferred(&DeltaTimeController::GetDeltaTimeRate, &MasterDeltaTimeSystem::GetMasterDeltaTimeRate,
                  m_DeltaTimeRate);
}

float DeltaTimeController::GetDeltaTimeSecond() const {
  return Deferred(&DeltaTimeController::GetDeltaTimeSecond, &MasterDeltaTimeSystem::GetDeltaTimeSecond,
                  m_DeltaTimeSecond);
}

float DeltaTimeController::GetDeltaTime60() const {
  return Deferred(&DeltaTimeController::GetDeltaTime60, &MasterDeltaTimeSystem::GetDeltaTime60, m_DeltaTime60);
}

}  // namespace vemlo
