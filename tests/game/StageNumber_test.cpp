// The saved stage number as text and its successor.

#include <gtest/gtest.h>

#include <limits>

#include "engine/Errors.h"
#include "game/userdata/StageNumber.h"

namespace game {
namespace {

// Pairs a text with the number it must parse to; the rejected texts need no pair, since for them
// the exception type is the whole result.
struct ParseCase {
  const char* text;
  int value;
};

TEST(StageNumber, ParsesDecimalWholeNumbersAsTheRunTimeDoes) {
  const ParseCase good[] = {{"12", 12},  {"  12", 12}, {"12\t\n", 12}, {"+5", 5}, {"-3", -3}, {"007", 7},
                            {"0", 0},    {"-0", 0},    {"2147483647", 2147483647},
                            {"-2147483648", std::numeric_limits<int>::min()}};
  for (const auto& c : good) EXPECT_EQ(StageNumber::Parse(c.text), c.value) << c.text;
  // A number with anything but whitespace after it is refused whole, so "12abc" never yields 12.
  for (const char* text : {"12abc", "abc", "", "   ", "+", "-", "1 2", "1.5", "1e3", "--1", "\xEF\xBC\x91"})
    EXPECT_THROW((void)StageNumber::Parse(text), engine::FormatError) << text;
  // Well-formed but outside int, this text gets the range error instead.
  for (const char* text : {"2147483648", "-2147483649", "99999999999999999999"})
    EXPECT_THROW((void)StageNumber::Parse(text), engine::ArgumentOutOfRangeError) << text;
}

TEST(StageNumber, TheNextStageStopsAtTheLimit) {
  EXPECT_EQ(StageNumber::Next(1), 2);
  // Adding one here would overflow int, which is undefined behaviour.
  EXPECT_EQ(StageNumber::Next(std::numeric_limits<int>::max()), std::numeric_limits<int>::max());
}

}  // namespace
}  // namespace game
