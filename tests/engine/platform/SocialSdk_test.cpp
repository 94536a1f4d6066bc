/*
 * Checks the order of calls on the social SDK service: activation counts only once Initialize has
 * run, and Initialize runs its callback before it returns. Results are read from the service's
 * counters and the captured log.
 */
#include "engine/platform/SocialSdk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/WorldTestSupport.h"

namespace engine::testing {
namespace {

using ::testing::ElementsAre;

using SocialSdkTest = WorldTest;

TEST_F(SocialSdkTest, InitialiseRunsItsCallbackThenActivationIsSent) {
  auto& sdk = world.Service<SocialSdk>();
  EXPECT_FALSE(sdk.IsInitialized());
  int callbacks = 0;
  sdk.Initialize([&] {
    ++callbacks;
    EXPECT_TRUE(sdk.IsInitialized());  // the callback may activate at once
    sdk.ActivateApp();
  });
  EXPECT_EQ(callbacks, 1);
  sdk.ActivateApp();
  EXPECT_EQ(sdk.InitializeCount(), 1);
  EXPECT_EQ(sdk.ActivateAppCount(), 2);
  // The initialised line comes first, so it is logged before the callback sends its activation.
  EXPECT_THAT(log->Texts(LogLevel::Info),
              ElementsAre("Social SDK stand-in: initialised", "Social SDK stand-in: activate-app sent",
                          "Social SDK stand-in: activate-app sent"));
}

TEST_F(SocialSdkTest, ActivationBeforeInitialisationIsNotSent) {
  auto& sdk = world.Service<SocialSdk>();
  sdk.ActivateApp();
  EXPECT_EQ(sdk.ActivateAppCount(), 0);
  EXPECT_EQ(log->Count(LogLevel::Warning), 1u);
  sdk.Initialize();  // no callback is fine
  sdk.ActivateApp();
  // One, not two: the early activation was dropped, not queued until initialisation.
  EXPECT_EQ(sdk.ActivateAppCount(), 1);
}

}  // namespace
}  // namespace engine::testing
