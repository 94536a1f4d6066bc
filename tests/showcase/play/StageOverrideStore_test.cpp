// The preference store that starts a run at a chosen stage without rewriting the saved one.

#include <gtest/gtest.h>

#include <memory>

#include "engine/prefs/PreferenceStore.h"
#include "showcase/play/StageOverrideStore.h"

namespace game::showcase {
namespace {

TEST(StageOverrideStore, ShowsTheChosenStageUntilTheGameSavesItsOwn) {
  const auto saved = std::make_shared<engine::MemoryPreferenceStore>();
  saved->WriteInt("USER_STAGE_NUM", 3);
  saved->WriteInt("OTHER", 9);
  StageOverrideStore store(saved, "USER_STAGE_NUM", 12);
  EXPECT_EQ(store.ReadInt("USER_STAGE_NUM"), 12);
  EXPECT_EQ(store.ReadInt("OTHER"), 9);
  EXPECT_EQ(saved->ReadInt("USER_STAGE_NUM"), 3) << "the saved stage stays as it was";
  store.WriteInt("USER_STAGE_NUM", 13);
  EXPECT_EQ(store.ReadInt("USER_STAGE_NUM"), 13);
  EXPECT_EQ(saved->ReadInt("USER_STAGE_NUM"), 13);
}

}  // namespace
}  // namespace game::showcase
