#pragma once
// The game's current date and time, told in a configured time zone (UTC + 9 h 00 min unless set).
// The owner of the scene assigns the authored parameter through SetParameter.

#include <chrono>

#include "foundation/singletons/Singleton.h"
#include "foundation/timing/GameDateTimeParameter.h"

namespace vemlo {

class GameDateTimeSystem : public Singleton<GameDateTimeSystem> {
 public:
  void SetParameter(const GameDateTimeParameter& parameter) noexcept {
    m_TargetTimezoneHour = parameter.m_TargetTimezoneHour;
    m_TargetTimezoneMinute = parameter.m_TargetTimezoneMinute;
  }

  // The current UTC date and time moved by the zone's hours and minutes: the wall-clock reading in
  // that zone, on the system clock's scale.
  [[nodiscard]] std::chrono::system_clock::time_point GetNow() const {
    return std::chrono::system_clock::now() + std::chrono::hours(m_TargetTimezoneHour) +
           std::chrono::minutes(m_TargetTimezoneMinute);
  }

  [[nodiscard]] int GetTargetTimezoneHour() const noexcept { return m_TargetTimezoneHour; }
  [[nodiscard]] int GetTargetTimezoneMinute() const noexcept { return m_TargetTimezoneMinute; }

 private:
  int m_TargetTimezoneHour = 9;
  int m_TargetTimezoneMinute = 0;
};

}  // namespace vemlo
