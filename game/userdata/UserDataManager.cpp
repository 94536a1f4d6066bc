/*
 * Keeps the stage number in m_StageNum and copies it to the preference store at each change.
 * LoadUserData has to run first: AddStageNum on a fresh object would count from 1 and write 2 over
 * a stored 7.
 */
#include "game/userdata/UserDataManager.h"

#include <string>

#include "engine/Log.h"
#include "engine/World.h"
#include "engine/prefs/Preferences.h"
#include "game/userdata/StageNumber.h"

namespace game {

engine::IPreferenceStore& UserDataManager::Store() const { return GetWorld().Service<engine::Preferences>().Store(); }

void UserDataManager::LoadUserData() {
  const auto stored = Store().ReadInt(USER_STAGE_NUM);
  m_StageNum = stored.value_or(DEFAULT_STAGE_NUM);
  // A stored 0 or -3 is replaced in memory only; the store keeps it until the next Save.
  if (m_StageNum < 1) {
    engine::Log::Warning("UserDataManager: the stored stage number " + std::to_string(m_StageNum) +
                         " is below 1; starting at stage " + std::to_string(DEFAULT_STAGE_NUM));
    m_StageNum = DEFAULT_STAGE_NUM;
  }
}

void UserDataManager::AddStageNum() {
  m_StageNum = StageNumber::Next(m_StageNum);
  Save();
}

void UserDataManager::SetStageNum(int stageNum) {
  m_StageNum = stageNum;
  Save();
}

void UserDataManager::Save() { Store().WriteInt(USER_STAGE_NUM, m_StageNum); }

}  // namespace game
