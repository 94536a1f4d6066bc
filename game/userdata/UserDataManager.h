#pragma once
// The saved stage number: read from the preference store at start-up, raised by one at a win and set
// by the debug stage field, and written back to the store at each change.

#include <string_view>

#include "foundation/singletons/Singleton.h"

namespace engine {
class IPreferenceStore;
}

namespace game {

class UserDataManager : public vemlo::Singleton<UserDataManager> {
 public:
  // The preference key of the stage number (no prefix).
  static constexpr std::string_view USER_STAGE_NUM = "USER_STAGE_NUM";
  static constexpr int DEFAULT_STAGE_NUM = 1;

  void ManagerInitialize() {}
  // The stored stage number, or DEFAULT_STAGE_NUM when the key is absent. A stored number below 1
  // (a damaged or edited store) reads as DEFAULT_STAGE_NUM too, with a warning: stages start at 1.
  void LoadUserData();
  // The next stage, stored; the last stage the counter can hold stays the last.
  void AddStageNum();
  void SetStageNum(int stageNum);
  [[nodiscard]] int GetStageNum() const noexcept { return m_StageNum; }
  void ClearUserData() {}

  // The current stage number, 1 or more. Game code reads it directly.
  int m_StageNum = DEFAULT_STAGE_NUM;

 private:
  [[nodiscard]] engine::IPreferenceStore& Store() const;
  void Save();
};

}  // namespace game
