/*
 * Checks that a capturing sink stores messages unchanged under their own level, and that it gets
 * nothing more after a reset.
 */
#include <gtest/gtest.h>

#include "engine/Log.h"

namespace engine {
namespace {

TEST(LogTest, CapturingSinkKeepsTextsLetterForLetter) {
  auto sink = Log::Capture();
  Log::Info("Stanby");
  Log::Warning("ClearCache dose not work on SimulationMode");
  Log::Error("ü – unicode");
  EXPECT_TRUE(sink->Contains(LogLevel::Warning, "ClearCache dose not work on SimulationMode"));
  EXPECT_FALSE(sink->Contains(LogLevel::Info, "ClearCache dose not work on SimulationMode"));
  EXPECT_EQ(sink->Texts(LogLevel::Error), std::vector<std::string>{"ü – unicode"});
  EXPECT_EQ(sink->Entries().size(), 3u);
  // The test's own pointer keeps the sink readable, so its count can be compared afterwards.
  Log::Reset();
  Log::Info("to stderr");  // no longer captured
  EXPECT_EQ(sink->Entries().size(), 3u);
}

}  // namespace
}  // namespace engine
