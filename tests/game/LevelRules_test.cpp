// The level build: the seeded generator and the levels it makes of stage numbers, against the
// figures the level designers work from.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "engine/Errors.h"
#include "game/battle/LevelRules.h"
#include "game/battle/SeededRandom.h"

namespace game {
namespace {

using Pick = LevelRules::GiftPick;

TEST(SeededRandom, SameSeedSameSequenceAndNegativeSeedsCountByMagnitude) {
  SeededRandom a(12345);
  SeededRandom b(12345);
  SeededRandom negative(-12345);
  for (int i = 0; i < 200; ++i) {
    const auto value = a.InternalSample();
    EXPECT_EQ(value, b.InternalSample());
    EXPECT_EQ(value, negative.InternalSample());
    EXPECT_GE(value, 0);
    EXPECT_LT(value, 2147483647);
  }
  // The lowest seed has no magnitude of its own: it counts as the highest.
  SeededRandom lowest(std::numeric_limits<std::int32_t>::min());
  SeededRandom highest(std::numeric_limits<std::int32_t>::max());
  for (int i = 0; i < 200; ++i) EXPECT_EQ(lowest.InternalSample(), highest.InternalSample());
}

TEST(SeededRandom, NextStaysInItsRangeAndDrawsEvenForAnEmptyOne) {
  SeededRandom random(7);
  SeededRandom twin(7);
  EXPECT_EQ(random.Next(3, 3), 3);
  (void)twin.InternalSample();  // the empty range still took a sample
  for (int i = 0; i < 500; ++i) {
    const int value = random.Next(-4, 9);
    EXPECT_GE(value, -4);
    EXPECT_LT(value, 9);
    EXPECT_EQ(value, static_cast<int>(twin.Sample() * 13.0) - 4);
  }
  EXPECT_THROW((void)random.Next(2, 1), engine::ArgumentOutOfRangeError);
  // The widest span the game can ask for does not overflow.
  const int wide = random.Next(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  EXPECT_LT(wide, std::numeric_limits<int>::max());
}

TEST(SeededRandom, SampleIsTheRawValueOverTheLargestInteger) {
  SeededRandom a(99);
  SeededRandom b(99);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(a.Sample(), static_cast<double>(b.InternalSample()) * 4.656612875245797e-10);
}

struct StageCounts {
  int stage;
  int boxes;
  int extra;
};

TEST(LevelRules, BoxAndExtraPieceCountsOfStages) {
  const StageCounts cases[] = {{1, 10, 22}, {7, 11, 24}, {9, 12, 25}, {15, 14, 27}, {30, 16, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    EXPECT_EQ(LevelRules::RequestGiftBoxCount(c.stage, 10, 20), c.boxes);
    EXPECT_EQ(LevelRules::DummyColorIndices(c.stage, 15, 30, 6).size(), static_cast<std::size_t>(c.extra));
  }
}

TEST(LevelRules, BoxCountsStayWithinTheirBounds) {
  for (int stage = -10; stage <= 400; ++stage) {
    const int boxes = LevelRules::RequestGiftBoxCount(stage, 10, 20);
    EXPECT_GE(boxes, 10);
    EXPECT_LE(boxes, 19) << "the upper bound is exclusive";
    if (stage <= 5) {
      EXPECT_EQ(boxes, 10) << stage;
    }
  }
  // Bounds the wrong way round are refused, not quietly treated as an empty range.
  EXPECT_THROW((void)LevelRules::RequestGiftBoxCount(30, 10, 5), engine::ArgumentOutOfRangeError);
}

TEST(LevelRules, StageOneWithSixColoursAndFourModels) {
  const std::vector<Pick> boxes{{1, 0}, {2, 3}, {3, 1}, {2, 3}, {0, 2}, {0, 0}, {1, 3}, {4, 2}, {1, 2}, {4, 2}};
  EXPECT_EQ(LevelRules::GiftBoxPicks(1, 10, 6, 4), boxes);
  const std::vector<int> extra{2, 2, 0, 4, 4, 0, 0, 2, 3, 4, 1, 0, 0, 4, 0, 1, 3, 2, 2, 1, 3, 0};
  EXPECT_EQ(LevelRules::DummyColorIndices(1, 15, 30, 6), extra);
}

TEST(LevelRules, TheSameStageAlwaysYieldsTheSameLevelAndNeighboursDiffer) {
  EXPECT_EQ(LevelRules::GiftBoxPicks(42, 15, 6, 4), LevelRules::GiftBoxPicks(42, 15, 6, 4));
  EXPECT_EQ(LevelRules::DummyColorIndices(42, 15, 30, 6), LevelRules::DummyColorIndices(42, 15, 30, 6));
  EXPECT_NE(LevelRules::GiftBoxPicks(42, 15, 6, 4), LevelRules::GiftBoxPicks(43, 15, 6, 4));
}

TEST(LevelRules, TheCountSeedWrapsAtTheLimit) {
  EXPECT_EQ(LevelRules::CountSeed(1), 101);
  EXPECT_EQ(LevelRules::CountSeed(std::numeric_limits<int>::max()), std::numeric_limits<int>::min() + 99);
  // The last stage still builds a level of sane size.
  const int boxes = LevelRules::RequestGiftBoxCount(std::numeric_limits<int>::max(), 10, 20);
  EXPECT_GE(boxes, 10);
  EXPECT_LE(boxes, 19);
}

TEST(LevelRules, EmptyListsGiveIndexZero) {
  // Next(0, 0) is 0: a caller with an empty list then fails on element 0.
  const auto picks = LevelRules::GiftBoxPicks(3, 2, 0, 0);
  EXPECT_EQ(picks, (std::vector<Pick>{{0, 0}, {0, 0}}));
}

}  // namespace
}  // namespace game
