#pragma once
// The game clock's authored settings: the time zone the game's date and time are told in, as an
// offset from UTC in hours and minutes. File members: "m_TargetTimezoneHour", "m_TargetTimezoneMinute".

#include "engine/assets/DataAsset.h"

namespace vemlo {

class GameDateTimeParameter : public engine::DataAsset {
 public:
  void ReadFields(const engine::AssetReader& reader) override {
    DataAsset::ReadFields(reader);
    reader.Read("m_TargetTimezoneHour", m_TargetTimezoneHour);
    reader.Read("m_TargetTimezoneMinute", m_TargetTimezoneMinute);
  }

  int m_TargetTimezoneHour = 9;
  int m_TargetTimezoneMinute = 0;
};

}  // namespace vemlo
