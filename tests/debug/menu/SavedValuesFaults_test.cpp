// Debug saved values over a host store whose N-th call fails, for every N: each SetDefault either
// keeps its value or raises, and the store then holds what it held before; each LoadSavedValue
// either loads what the store holds, or raises with the default as it was.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "content/store/HostKeyValueLocator.h"
#include "debug/DebugTestSupport.h"
#include "debug/menu/DebugMenuSaveAttribute.h"
#include "engine/storage/FailingKeyValueStore.h"
#include "engine/storage/SqliteKeyValueStore.h"

namespace vemlo {
namespace {

using engine::BoxedValue;

using SavedValuesFaults = testing::DebugStateTest;

struct Value {
  const char* key;
  BoxedValue made;    // the mark's default
  BoxedValue before;  // stored before the run
  BoxedValue saved;   // what the run saves
};

// The value under the key as `store` holds it, read in the kind of the mark's default.
BoxedValue Held(const std::shared_ptr<engine::KeyValueStore>& store, const Value& v) {
  const auto in_use = DebugMenuSaveAttribute::DebugSettingLocator();
  DebugMenuSaveAttribute::SetDebugSettingLocator(std::make_shared<HostKeyValueLocator>(store));
  auto held = DebugMenuSaveAttribute(v.key, v.made).GetLDBToType(v.key, v.made);
  DebugMenuSaveAttribute::SetDebugSettingLocator(in_use);
  return held;
}

TEST_F(SavedValuesFaults, EveryFailingStoreCallIsRaisedAndLosesNoValueUnseen) {
  const Value values[] = {
      {"show_fps", false, true, false},
      {"lives", 3, 5, 7},
      {"speed", 1.5f, 0.5f, 0.25f},
      {"name", "player", "tester", "saved"},
  };
  for (int n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " fails");
    ASSERT_LT(n, 100) << "the values never got through";
    engine::testing::TemporaryFolder files;
    auto real = std::make_shared<engine::SqliteKeyValueStore>(files.File("debug_values.db"));
    DebugMenuSaveAttribute::SetDebugSettingLocator(std::make_shared<HostKeyValueLocator>(real));
    for (const auto& v : values) DebugMenuSaveAttribute(v.key, v.made).SetDefault(v.before);

    const auto failing = std::make_shared<engine::testing::FailingKeyValueStore>(*real, n);
    DebugMenuSaveAttribute::SetDebugSettingLocator(std::make_shared<HostKeyValueLocator>(failing));
    bool raised = false;
    for (const auto& v : values) {
      SCOPED_TRACE(v.key);
      DebugMenuSaveAttribute mark(v.key, v.made);
      bool kept = true;
      try {
        mark.SetDefault(v.saved);
      } catch (const engine::StorageError&) {
        kept = false;
        raised = true;
      }
      EXPECT_EQ(Held(real, v), kept ? v.saved : v.before);
      try {
        EXPECT_TRUE(mark.LoadSavedValue());
        EXPECT_EQ(mark.GetDefault(), Held(real, v)) << "what was loaded is what the store holds";
      } catch (const engine::StorageError&) {
        raised = true;
        EXPECT_EQ(mark.GetDefault(), v.made) << "a failed load keeps the default";
      }
    }
    EXPECT_EQ(raised, failing->Failed());
    if (!failing->Failed()) break;
  }
}

}  // namespace
}  // namespace vemlo
