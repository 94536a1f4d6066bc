#pragma once
// The class-wide state the debug tools keep (the registry of described types, the saved values'
// store, flag and defaults), reset before and after each test, and a host store in a SQLite file.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "content/store/HostKeyValueLocator.h"
#include "debug/menu/DebugMenuSaveAttribute.h"
#include "engine/ByteTestSupport.h"
#include "engine/Log.h"
#include "engine/storage/SqliteKeyValueStore.h"
#include "engine/types/TypeRegistry.h"

namespace vemlo::testing {

class DebugStateTest : public ::testing::Test {
 protected:
  DebugStateTest() : log(engine::Log::Capture()) { Reset(); }
  ~DebugStateTest() override {
    Reset();
    engine::Log::Reset();
  }

  static void Reset() {
    DebugMenuSaveAttribute::ResetForTests();
    engine::TypeRegistry::ResetForTests();
  }

  // The host's store in a SQLite file of the test's own folder, handed to the kit.
  std::shared_ptr<HostKeyValueLocator> OpenStore() {
    auto store = std::make_shared<HostKeyValueLocator>(
        std::make_shared<engine::SqliteKeyValueStore>(folder.File("debug_values.db")));
    DebugMenuSaveAttribute::SetDebugSettingLocator(store);
    return store;
  }

  std::shared_ptr<engine::CapturingLogSink> log;
  engine::testing::TemporaryFolder folder;
};

}  // namespace vemlo::testing
