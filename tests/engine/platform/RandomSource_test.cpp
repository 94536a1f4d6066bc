/*
 * Checks a random source's repeatability, ranges and argument errors. Fixed seeds keep the
 * statistical checks the same from run to run; only the test of unseeded sources depends on
 * chance. Floats include both bounds, while integers leave out the upper one unless the bounds are
 * equal.
 */
#include "engine/platform/RandomSource.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <set>
#include <vector>

#include "engine/Errors.h"

namespace engine {
namespace {

// Alternates float and integer draws, so a comparison covers both kinds from one shared sequence.
std::vector<float> Draws(RandomSource& source, int count) {
  std::vector<float> values;
  for (int i = 0; i < count; ++i) {
    values.push_back(source.NextFloat(-180.0f, 180.0f));
    values.push_back(static_cast<float>(source.NextInt(0, 6)));
  }
  return values;
}

TEST(RandomSourceTest, SeededSourcesRepeatAndReseedingRestarts) {
  RandomSource a(42);
  RandomSource b(42);
  RandomSource c(43);
  const auto first = Draws(a, 50);
  EXPECT_EQ(first, Draws(b, 50));
  EXPECT_NE(first, Draws(c, 50));
  // The source has already moved 100 draws on, so matching the first list shows that Seed discards
  // that progress.
  a.Seed(42);
  EXPECT_EQ(first, Draws(a, 50));
}

TEST(RandomSourceTest, UnseededSourcesDiffer) {
  RandomSource a;
  RandomSource b;
  EXPECT_NE(Draws(a, 8), Draws(b, 8));
}

TEST(RandomSourceTest, FloatsStayInsideTheInclusiveRangeAndCoverIt) {
  struct Case {
    float min, max;
  };
  for (const Case& range : {Case{-180.0f, 180.0f}, Case{0.0f, 1.0f}, Case{2.5f, 2.5f}, Case{-FLT_MAX, FLT_MAX},
                            Case{1e-7f, 2e-7f}}) {
    SCOPED_TRACE(testing::Message() << "[" << range.min << ", " << range.max << "]");
    RandomSource source(7);
    // Each extreme starts at the opposite bound, so the first draw replaces it.
    float low = range.max;
    float high = range.min;
    double sum = 0.0;
    constexpr int kDraws = 20000;
    for (int i = 0; i < kDraws; ++i) {
      const float v = source.NextFloat(range.min, range.max);
      ASSERT_TRUE(std::isfinite(v));
      ASSERT_GE(v, range.min);
      ASSERT_LE(v, range.max);
      low = std::min(low, v);
      high = std::max(high, v);
      sum += static_cast<double>(v) / kDraws;
    }
    // Widened before subtracting, since FLT_MAX minus -FLT_MAX overflows a float to infinity.
    const double span = static_cast<double>(range.max) - range.min;
    EXPECT_LE(low - static_cast<double>(range.min), span * 0.001);
    EXPECT_GE(high - static_cast<double>(range.min), span * 0.999);
    // The sum is already the mean. The small constant leaves room for rounding when the range is
    // the single value 2.5 and the span is 0.
    EXPECT_NEAR(sum, (static_cast<double>(range.min) + range.max) / 2.0, span * 0.02 + 1e-12);
  }
}

TEST(RandomSourceTest, IntegersExcludeTheUpperBoundAndHitEveryValue) {
  RandomSource source(11);
  std::set<int> seen;
  for (int i = 0; i < 600; ++i) {
    const int v = source.NextInt(-2, 3);
    ASSERT_GE(v, -2);
    ASSERT_LT(v, 3);
    seen.insert(v);
  }
  EXPECT_EQ(seen, (std::set<int>{-2, -1, 0, 1, 2}));
  EXPECT_EQ(source.NextInt(5, 5), 5);
  for (int i = 0; i < 100; ++i) {
    // The width of this range does not fit in an int.
    const int v = source.NextInt(INT_MIN, INT_MAX);
    EXPECT_LT(v, INT_MAX);
  }
}

TEST(RandomSourceTest, ReversedOrMissingBoundsAreErrors) {
  RandomSource source(1);
  EXPECT_THROW((void)source.NextFloat(1.0f, 0.0f), ArgumentOutOfRangeError);
  // Comparisons with NaN are false, so a plain min > max test would let these through.
  EXPECT_THROW((void)source.NextFloat(NAN, 1.0f), ArgumentOutOfRangeError);
  EXPECT_THROW((void)source.NextFloat(0.0f, NAN), ArgumentOutOfRangeError);
  EXPECT_THROW((void)source.NextInt(1, 0), ArgumentOutOfRangeError);
}

}  // namespace
}  // namespace engine
