#pragma once
// Fixtures for tasks that read the packaged folder: a temporary folder set as the packaged folder,
// a group and pump, and pooled work either held until the test lets it run (exact passes) or on
// the shared pool with frames paced by real time (for the tests that also run under
// ThreadSanitizer).

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "engine/ByteTestSupport.h"
#include "engine/io/HostFolders.h"
#include "engine/threading/Executor.h"
#include "foundation/scheduling/SchedulingTestSupport.h"

namespace vemlo::testing {

inline void WriteFile(const std::string& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

namespace internal {
// Made before the scheduling fixture, which takes it as its executor.
struct HeldPool {
  std::shared_ptr<engine::HeldExecutor> held = std::make_shared<engine::HeldExecutor>();
};
}  // namespace internal

class HeldPackagedFolderTest : public internal::HeldPool, public SchedulingTest {
 protected:
  HeldPackagedFolderTest() : SchedulingTest(held) { engine::HostFolders::SetPackagedFolder(folder.Path().string()); }
  ~HeldPackagedFolderTest() override { engine::HostFolders::ResetForTests(); }

  // Passes, letting the pooled jobs of each run before the next, until `done` holds (at most
  // `bound` passes); false when the bound was reached.
  template <class Done>
  bool PassReleasingUntil(Done done, int bound = 100) {
    return PassUntil(
        [&] {
          held->ReleaseAll();
          return done();
        },
        bound);
  }

  engine::testing::TemporaryFolder folder;
};

class PooledPackagedFolderTest : public SchedulingTest {
 protected:
  PooledPackagedFolderTest() : SchedulingTest(nullptr) { engine::HostFolders::SetPackagedFolder(folder.Path().string()); }
  ~PooledPackagedFolderTest() override { engine::HostFolders::ResetForTests(); }

  // A pass about every millisecond until `done` holds, at most `bound` of real time; false when
  // the bound passed first.
  template <class Done>
  bool FramesUntil(Done done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Pass();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  engine::testing::TemporaryFolder folder;
};

}  // namespace vemlo::testing
