/*
 * Checks the textures the debug menu draws for itself. The first test compares sampled pixels of
 * each generator with the formulas in Expected, at two sizes. The others pin down single
 * properties with fixed numbers, such as which end of a button is lighter and how the sliced
 * picture is divided, so they hold even without those formulas.
 */
#include "debug/menu/DebugMenuUtility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "engine/math/Color.h"

namespace vemlo {
namespace {

using engine::Color;

// Clamps to 0..1. Applied to a distance minus a limit, it gives an edge that ramps from 0 to 1
// over one pixel.
float Unit(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// The generators' pictures, written out here once more from their description.
struct Expected {
  static Color Rect(float x, float y, float n) {
    const auto [s, a, g] = Shape(x, y, n);
    (void)g;
    return Grey(s, 1.0f - a);
  }
  // The ramp g brightens the upper part, but only as far as s leaves room, so the dark rim stays
  // visible.
  static Color Convex(float x, float y, float n) {
    const auto [s, a, g] = Shape(x, y, n);
    return Grey(s + 0.05f - (1.0f - s) * g, 1.0f - a);
  }
  static Color Sunken(float x, float y, float n) {
    const auto [s, a, g] = Shape(x, y, n);
    return Grey(s + 0.75f * g, 1.0f - a);
  }
  static Color Checkmark(float x, float y, float n) { return Mark(x, y, n, n / 2.5f); }
  static Color Arrow(float x, float y, float n) { return Mark(x, y, n, n / 2.0f); }

 private:
  struct Parts {
    float s, a, g;
  };
  // The 0.5 makes the distances symmetrical: at n = 32, pixels 15 and 16 are both 0.5 from the
  // middle. The limits for s are smaller than those for a, so the rim darkens before it turns
  // clear. g climbs from 0 at 0.66 n to 1 at 0.99 n.
  static Parts Shape(float x, float y, float n) {
    const float dx = std::fabs(x - n / 2 + 0.5f);
    const float dy = std::fabs(y - n / 2 + 0.5f);
    const float d = std::hypot(dx, dy);
    return {std::max({Unit(d - 0.45f * n), Unit(dx - 0.4f * n), Unit(dy - 0.4f * n)}),
            std::max({Unit(d - 0.55f * n), Unit(dx - 0.45f * n), Unit(dy - 0.45f * n)}),
            Unit((y - 0.66f * n) / (0.33f * n))};
  }
  // Lerp from white to black with a clamped factor.
  static Color Grey(float t, float alpha) {
    const float v = 1.0f - Unit(t);
    return {v, v, v, alpha};
  }
  // A black V whose lowest point is at x = bend, 0.3 n above the bottom; only alpha varies. It
  // fades by half for each pixel of vertical distance, and the second factor ends it 0.3 n to
  // either side of the middle.
  static Color Mark(float x, float y, float n, float bend) {
    const float t = (1 - 0.5f * std::fabs(y - (0.3f * n + std::fabs(x - bend)))) * (1 - Unit(std::fabs(x - (n / 2 + 0.5f)) - 0.3f * n));
    return {0, 0, 0, Unit(t)};
  }
};

TEST(DebugMenuTexturesTest, EveryGeneratorDrawsItsPicturePixelByPixel) {
  using Generator = std::shared_ptr<engine::Texture> (*)(int);
  struct Case {
    const char* name;
    Generator generate;
    std::function<Color(float, float, float)> expected;
  };
  const Case cases[] = {
      {"rect", &DebugMenuUtility::GenerateRectTexture, &Expected::Rect},
      {"convex", &DebugMenuUtility::GenerateConvexRectTexture, &Expected::Convex},
      {"sunken", &DebugMenuUtility::GenerateSunkenRectTexture, &Expected::Sunken},
      {"checkmark", &DebugMenuUtility::GenerateCheckmarkTexture, &Expected::Checkmark},
      {"arrow", &DebugMenuUtility::GenerateArrowTexture, &Expected::Arrow},
  };
  const int points[][2] = {{0, 0}, {16, 16}, {31, 31}, {16, 30}, {16, 1}, {2, 16}, {29, 16}, {12, 9}, {16, 10}, {20, 14}, {27, 28}};
  for (const auto& c : cases) {
    // The second size is odd and shows that the shapes scale with n. Points outside it, such as
    // (31, 31), are skipped below.
    for (const int size : {32, 17}) {
      const auto texture = c.generate(size);
      ASSERT_EQ(texture->Width(), size);
      ASSERT_EQ(texture->Height(), size);
      EXPECT_FALSE(texture->HasUnappliedChanges()) << c.name << ": uploaded";
      for (const auto& p : points) {
        if (p[0] >= size || p[1] >= size) continue;
        // Pixels are stored row by row, so (16, 1) at size 32 is index 1 × 32 + 16 = 48.
        const auto got = texture->PixelsRgba8()[static_cast<std::size_t>(p[1] * size + p[0])];
        const auto want = engine::ToRgba8(c.expected(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(size)));
        // One step of 255 is allowed, since the same formula computed in another order may round
        // differently.
        const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
        EXPECT_TRUE(near(got.r, want.r) && near(got.g, want.g) && near(got.b, want.b) && near(got.a, want.a))
            << c.name << " " << size << " at (" << p[0] << ", " << p[1] << "): " << int(got.r) << "," << int(got.g) << ","
            << int(got.b) << "," << int(got.a) << " instead of " << int(want.r) << "," << int(want.g) << "," << int(want.b)
            << "," << int(want.a);
      }
    }
  }
}

TEST(DebugMenuTexturesTest, TheRectangleIsOpaqueWhiteInsideAndClearInTheCornerAndTheShadingLiesOnTop) {
  const auto rect = DebugMenuUtility::GenerateRectTexture(32);
  EXPECT_EQ(rect->GetPixel(16, 16), Color::White());
  EXPECT_EQ(rect->GetPixel(0, 0).a, 0.0f);
  // Row 0 is the bottom: the raised button is lit at the top, the sunken one shaded there.
  const auto convex = DebugMenuUtility::GenerateConvexRectTexture(32);
  // Rows 29 and 2 are both 13.5 from the middle and share s = 0.7, so only g differs: the red
  // value is about 0.47 above and 0.25 below.
  EXPECT_GT(convex->GetPixel(16, 29).r, convex->GetPixel(16, 2).r);
  const auto sunken = DebugMenuUtility::GenerateSunkenRectTexture(32);
  EXPECT_LT(sunken->GetPixel(16, 29).r, sunken->GetPixel(16, 2).r);
  // The check mark's stroke bends at 0.3 n above the bottom, left of the middle; the arrow's in the middle.
  EXPECT_GT(DebugMenuUtility::GenerateCheckmarkTexture(32)->GetPixel(13, 10).a, 0.85f);
  // At (16, 10) the stroke's centre is at 9.6, so alpha is 1 - 0.5 × 0.4 = 0.8.
  EXPECT_GT(DebugMenuUtility::GenerateArrowTexture(32)->GetPixel(16, 10).a, 0.75f);
  EXPECT_EQ(DebugMenuUtility::GenerateArrowTexture(32)->GetPixel(16, 20).a, 0.0f);
}

TEST(DebugMenuTexturesTest, TheSlicedPictureKeepsItsBordersOverTheWholeTexture) {
  const auto picture = DebugMenuUtility::CreateSlicedPicture(DebugMenuUtility::GenerateRectTexture(32));
  EXPECT_EQ(picture->TextureRect().width, 32.0f);
  EXPECT_EQ(picture->TextureRect().height, 32.0f);
  EXPECT_EQ(picture->Pivot(), engine::Vector2(0.5f, 0.5f));
  EXPECT_EQ(picture->PixelsPerWorldUnit(), 100.0f);
  EXPECT_EQ(picture->Extrude(), 0u);
  EXPECT_EQ(picture->Mesh(), engine::PictureMesh::FullRect);
  // Two borders of 10 leave 12 of the 32 pixels in the middle for the part that stretches.
  EXPECT_EQ(picture->Border().x, 10.0f);
  EXPECT_EQ(picture->Border().y, 10.0f);
  EXPECT_EQ(picture->Border().z, 10.0f);
  EXPECT_EQ(picture->Border().w, 10.0f);
}

}  // namespace
}  // namespace vemlo
