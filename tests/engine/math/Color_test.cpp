/*
 * Checks colour arithmetic, blending, comparison, indexing and the conversion to and from four
 * 8-bit channels. Float results go through a helper with an absolute tolerance, while byte results
 * must match exactly. Arithmetic and unbounded blending may leave the 0 to 1 range; clamping
 * belongs to Lerp and to the byte conversion. Alpha is treated like the other channels throughout.
 */
#include "engine/math/Color.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace engine {
namespace {

// Stops at the first channel that is too far off but prints both whole colours, so the message
// shows the full difference.
testing::AssertionResult Near(const Color& actual, const Color& expected, float tolerance = 1e-5f) {
  for (int i = 0; i < 4; ++i) {
    if (math::Abs(actual[i] - expected[i]) > tolerance) {
      return testing::AssertionFailure() << actual << " is not within " << tolerance << " of " << expected;
    }
  }
  return testing::AssertionSuccess();
}

TEST(ColorArithmetic, TintScaleAndBlend) {
  const Color tint{0.5f, 1.0f, 0.25f, 0.8f};
  EXPECT_TRUE(Near(Color::White() * tint, tint));
  EXPECT_TRUE(Near(tint * Color{0.5f, 0.5f, 2.0f, 0.5f}, {0.25f, 0.5f, 0.5f, 0.4f}));
  EXPECT_TRUE(Near(tint * 2.0f, {1.0f, 2.0f, 0.5f, 1.6f}));
  EXPECT_TRUE(Near(2.0f * tint, tint * 2.0f));
  EXPECT_TRUE(Near(tint / 2.0f, {0.25f, 0.5f, 0.125f, 0.4f}));
  // Sums are not clamped: both colours are opaque, so alpha becomes 1 + 1 = 2. The subtraction
  // below brings alpha to 0 in the same way.
  EXPECT_TRUE(Near(Color::Red() + Color::Green(), {1.0f, 1.0f, 0.0f, 2.0f}));
  EXPECT_TRUE(Near(Color::White() - Color::Red(), {0.0f, 1.0f, 1.0f, 0.0f}));
}

TEST(ColorLerp, ClampedAndUnclampedIncludingAlpha) {
  struct Case {
    float t;
    Color lerp, unclamped;
  };
  // Blending from all zeros to all ones makes each channel equal to t, so the unbounded result is
  // t itself and the other is t held to 0..1.
  const Case cases[] = {
      {0.0f, Color::Clear(), Color::Clear()},
      {0.5f, {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {1.0f, Color::White(), Color::White()},
      {2.0f, Color::White(), {2.0f, 2.0f, 2.0f, 2.0f}},
      {-1.0f, Color::Clear(), {-1.0f, -1.0f, -1.0f, -1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "t = " << c.t);
    EXPECT_TRUE(Near(Color::Lerp(Color::Clear(), Color::White(), c.t), c.lerp));
    EXPECT_TRUE(Near(Color::LerpUnbounded(Color::Clear(), Color::White(), c.t), c.unclamped));
  }
}

TEST(ColorEquality, ApproximateOverAllChannels) {
  const Color c{0.2f, 0.4f, 0.6f, 1.0f};
  // A drift of 5e-6 still counts as equal, while the 0.01 difference in alpha on the next line
  // does not.
  EXPECT_TRUE(c == (Color{0.2f + 5e-6f, 0.4f, 0.6f - 5e-6f, 1.0f}));
  EXPECT_TRUE(c != (Color{0.2f, 0.4f, 0.6f, 0.99f}));
  EXPECT_TRUE(Color::Gray() == Color::Grey());
  EXPECT_TRUE(Color::Black() != Color::Clear());  // alpha counts
  EXPECT_TRUE(Color{} == Color::Black());
}

TEST(Color32Conversion, RoundsAndClamps) {
  struct Case {
    Color in;
    Rgba8 out;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A channel is scaled by 255 and rounded to nearest: 0.5 gives 127.5 and so 128, and 254.4 gives
  // 254. NaN becomes 0.
  const Case cases[] = {
      {Color::White(), {255, 255, 255, 255}},
      {Color::Clear(), {0, 0, 0, 0}},
      {{127.4f / 255.0f, 127.6f / 255.0f, 0.5f, 1.0f}, {127, 128, 128, 255}},
      {{0.4f / 255.0f, 0.6f / 255.0f, 254.6f / 255.0f, 254.4f / 255.0f}, {0, 1, 255, 254}},
      // Out of range and not-a-number channels must not wrap around or be undefined.
      {{-0.5f, 1.5f, 300.0f, -1e9f}, {0, 255, 255, 0}},
      {{nan, 0.0f, 1.0f, nan}, {0, 0, 255, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in);
    EXPECT_EQ(ToRgba8(c.in), c.out);
  }
}

TEST(Color32Conversion, EveryByteSurvivesTheRoundTrip) {
  for (int value = 0; value <= 255; ++value) {
    const auto byte = static_cast<std::uint8_t>(value);
    // Channels differ so that a mix-up shows: value 10 gives 10, 245, 10, 5.
    const Rgba8 original{byte, static_cast<std::uint8_t>(255 - value), byte, static_cast<std::uint8_t>(value / 2)};
    ASSERT_EQ(ToRgba8(ToColor(original)), original) << "value " << value;
  }
  EXPECT_TRUE(Near(ToColor(Rgba8{255, 0, 51, 255}), {1.0f, 0.0f, 0.2f, 1.0f}));
}

TEST(ColorIndex, ReadsWritesAndRejectsBadIndices) {
  Color c{0.1f, 0.2f, 0.3f, 0.4f};
  EXPECT_EQ(c[2], 0.3f);
  // Indexing gives access to the channel itself, so writing index 3 must show up in the alpha
  // member.
  c[3] = 1.0f;
  EXPECT_EQ(c.a, 1.0f);
  EXPECT_THROW((void)c[4], std::out_of_range);
  EXPECT_THROW((void)c[-1], std::out_of_range);
}

}  // namespace
}  // namespace engine
