/*
 * Checks the drawing side of the UI: textures, pictures cut from them, and the images and texts
 * that show them. A texture holds pixels, a picture adds a rectangle, density and borders, and an
 * image maps a point of its own rectangle back to a texel and tints it by the groups around it.
 * The first tests work on textures and pictures alone, while the later ones need the UI fixture
 * with its root and screen. Most expected values follow from short sums over size, border and
 * density.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/ui/Font.h"
#include "engine/ui/Picture.h"
#include "engine/ui/Texture.h"
#include "engine/ui/UiGroup.h"
#include "engine/ui/UiMask.h"
#include "engine/ui/UiTestSupport.h"
#include "engine/ui/UiText.h"

namespace engine {
namespace {

using testing::UiTest;

TEST(TextureTest, PixelsAreWrittenOneByOneAndReadBackAtEightBits) {
  auto texture = Texture::Create(4, 2);
  EXPECT_EQ(texture->GetPixel(3, 1), Color::Clear());
  texture->SetPixel(3, 1, {1, 0.5f, 0, 0.25f});
  // Channels are rounded to 8 bits: 0.5 * 255 = 127.5 becomes 128 and 0.25 * 255 = 63.75 becomes
  // 64, so a colour does not read back exactly as written.
  EXPECT_EQ(texture->GetPixel(3, 1), Color(1, 128 / 255.0f, 0, 64 / 255.0f));
  // Pixels are stored row by row, so column 3 of row 1 in a texture four wide is at 1 * 4 + 3 = 7.
  EXPECT_EQ(texture->PixelsRgba8()[7], (Rgba8{255, 128, 0, 64})) << "row 1, column 3: rows run upwards";
  EXPECT_TRUE(texture->HasUnappliedChanges());
  texture->Apply();
  EXPECT_FALSE(texture->HasUnappliedChanges());
  EXPECT_EQ(texture->AppliedVersion(), 1u);

  // Each point lies one step past a different edge of the 4 by 2 texture.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {4, 0}, {0, 2}, {0, -1}}) {
    EXPECT_THROW(texture->SetPixel(x, y, Color::White()), ArgumentOutOfRangeError) << x << "," << y;
    EXPECT_THROW((void)texture->GetPixel(x, y), ArgumentOutOfRangeError) << x << "," << y;
  }
  // A full set needs 4 * 2 = 8 colours; seven are refused rather than partly written.
  EXPECT_THROW(texture->SetAllPixels(std::vector<Color>(7)), ArgumentError);
  EXPECT_THROW(Texture::Create(0, 5), ArgumentError);
}

TEST(PictureTest, SettingsThatDoNotFitTheTextureAreRefused) {
  const auto texture = Texture::Create(32, 32);
  struct Case {
    const char* name;
    Rect rect;
    float pixels_per_unit;
    Vector4 border;
  };
  // Each row breaks one rule. The first rectangle ends at 8 + 32 = 40 in a texture 32 wide, and in
  // the last row the opposite borders add up to 20 + 13 = 33, one more than the width.
  const Case cases[] = {
      {"rectangle past the right edge", {8, 0, 32, 32}, 100, {}},
      {"empty rectangle", {0, 0, 0, 32}, 100, {}},
      {"no density", {0, 0, 32, 32}, 0, {}},
      {"negative border", {0, 0, 32, 32}, 100, {-1, 0, 0, 0}},
      {"borders wider than the rectangle", {0, 0, 32, 32}, 100, {20, 0, 13, 0}},
  };
  for (const auto& c : cases) {
    Picture::Settings settings;
    settings.rect = c.rect;
    settings.pixels_per_unit = c.pixels_per_unit;
    settings.border = c.border;
    EXPECT_THROW(Picture::Create(texture, settings), ArgumentError) << c.name;
  }
  EXPECT_THROW(Picture::Create(nullptr), ArgumentNullError);
}

// Borders map one to one and the rest is scaled: at x = 150 the 280 units between the borders
// cover 12 texels, so 10 + 140 / 280 * 12 = 16. At a size of 10 the two borders would need 20, so
// each shrinks to 5 units; 2.5 then reads texel 5 and 7.5 reads texel 27.
TEST(PictureTest, NineSliceKeepsTheBordersAndStretchesTheMiddle) {
  Picture::Settings settings;
  settings.rect = {0, 0, 32, 32};
  settings.border = {10, 10, 10, 10};
  const auto picture = Picture::Create(Texture::Create(32, 32), settings);
  const Vector2 size{300, 50};
  struct Case {
    Vector2 point;
    Vector2 texel;
  };
  const Case cases[] = {
      {{5, 5}, {5, 5}},          // lower-left corner, one to one
      {{295, 45}, {27, 27}},     // upper-right corner
      {{150, 25}, {16, 16}},     // the middle of the middle
      {{10, 25}, {10, 16}},      // where the left border ends
      {{290, 25}, {22, 16}},     // where the right border begins
  };
  for (const auto& c : cases) EXPECT_EQ(picture->SlicedTexel(size, c.point), c.texel) << c.point;
  // Smaller than its two borders: the borders shrink in proportion.
  EXPECT_EQ(picture->SlicedTexel({10, 10}, {2.5f, 7.5f}), Vector2(5, 27));
  // Plain stretching ignores the borders, 150 / 300 * 32 = 16, and agrees with slicing here
  // because the point is the exact centre.
  EXPECT_EQ(picture->StretchedTexel(size, {150, 25}), Vector2(16, 16));
}

class UiImageTest : public UiTest {};

TEST_F(UiImageTest, NativeSizeFollowsThePicturesDensityAndFillIsKeptInRange) {
  Picture::Settings settings;
  settings.rect = {0, 0, 64, 32};
  settings.pixels_per_unit = 50;  // half the reference density: shown twice as large
  const auto image = MakeImage("Image", root_entity, {0, 0}, {10, 10});
  image->FitPictureSize();
  EXPECT_EQ(image->Rect().RectSize(), Vector2(10, 10)) << "no picture, no change";
  image->SetPicture(Picture::Create(Texture::Create(64, 32), settings));
  image->FitPictureSize();
  // Size is pixels times reference density over the picture's own, so 64 by 32 at half the density
  // gives 128 by 64.
  EXPECT_EQ(image->Rect().RectSize(), Vector2(128, 64));

  // Values outside 0 to 1 are clamped, and a NaN, which compares false with everything, has to end
  // up as 0.
  for (const auto& [given, kept] : std::vector<std::pair<float, float>>{{1.4f, 1}, {-2, 0}, {0.4f, 0.4f}, {NAN, 0}}) {
    image->SetFillFraction(given);
    EXPECT_EQ(image->FillFraction(), kept) << given;
  }
  image->SetKind(UiImageKind::Filled);
  image->SetFillFraction(0.25f);
  // A quarter of the width 128 is 32, so the drawn part runs from x = -64 to -32. The point at -40
  // lies inside it and the centre lies beyond it.
  EXPECT_EQ(image->DrawnLocalRect(), Rect(-64, -32, 32, 64));
  EXPECT_EQ(image->ColorAt({-40, 0}).a, 0.0f) << "texture starts clear";
  EXPECT_EQ(image->ColorAt({0, 0}), Color::Clear()) << "past the filled part";
}

TEST_F(UiImageTest, DrawnColourTakesTheGroupsAlphaAndASlicedImageSamplesItsBorders) {
  const auto texture = Texture::Create(32, 32);
  texture->SetPixel(0, 0, Color::Red());
  texture->SetPixel(16, 16, Color::Blue());
  Picture::Settings settings;
  settings.rect = {0, 0, 32, 32};
  settings.border = {10, 10, 10, 10};
  const auto image = MakeImage("Panel", root_entity, {0, 0}, {400, 200});
  image->SetPicture(Picture::Create(texture, settings));
  image->SetKind(UiImageKind::Sliced);
  // The image's lower-left corner is at (-200, -100), so this point is half a unit in from both
  // edges and falls on pixel (0, 0). The pixels are read although Apply was not called.
  EXPECT_EQ(image->ColorAt({-199.5f, -99.5f}), Color::Red()) << "the corner pixel stays in the corner";
  EXPECT_EQ(image->ColorAt({0, 0}), Color::Blue()) << "the middle pixel stretches over the middle";

  const auto outer = root_entity->Add<UiGroup>();
  outer->SetAlpha(0.5f);
  const auto inner = image->GetEntity().Add<UiGroup>();
  inner->SetAlpha(0.5f);
  // Alphas of nested groups multiply, 0.5 * 0.5 = 0.25, so a single zero anywhere in the chain
  // hides the image.
  EXPECT_FLOAT_EQ(image->DrawnColor().a, 0.25f);
  EXPECT_TRUE(image->IsDrawn());
  inner->SetAlpha(0);
  EXPECT_FALSE(image->IsDrawn());
  inner->SetAlpha(3);
  EXPECT_EQ(inner->Alpha(), 1.0f);
}

TEST_F(UiImageTest, TextMeasuresItsLinesInTheBuiltInFont) {
  const auto text = MakeRect("Text", root_entity, {0, 0}, {100, 100})->Add<UiText>();
  EXPECT_EQ(text->GetFont()->Name(), "Arial.ttf");
  EXPECT_EQ(text->PreferredSize(), Vector2::Zero());
  text->SetFontSize(20);
  // The sign takes two bytes in UTF-8, so counting bytes would give eleven. The space after the
  // second escape also ends it, as digits right behind would be read as part of the hex number.
  text->SetText("level 12\nCOMBO \xC3\x97 10");  // ten characters: the sign counts as one
  // The widest line sets the width, ten characters of 10 units, and two lines of 23 units set the
  // height.
  EXPECT_EQ(text->PreferredSize(), Vector2(10 * 10, 2 * 23));
  EXPECT_THROW(text->SetFontSize(0), ArgumentOutOfRangeError);
  EXPECT_THROW(Font::BuiltIn("Comic.ttf"), ArgumentError);
  EXPECT_EQ(Font::BuiltIn("Arial.ttf"), text->GetFont()) << "one shared built-in font";
}

TEST_F(UiImageTest, ScreenSizeChangesAreAnnouncedAndBadSizesRefused) {
  auto& screen = world.Service<Screen>();
  int resized = 0;
  screen.Resized().Add([&] { ++resized; });
  // Setting the current size again must not be announced, so the single notification comes from
  // the change of height.
  screen.SetResolution(1080, 1920);  // unchanged
  screen.SetResolution(1080, 2400);
  EXPECT_EQ(resized, 1);
  EXPECT_THROW(screen.SetResolution(0, 100), ArgumentOutOfRangeError);
  // The refused call changes nothing: the height is still 2400 and not the 100 passed along with
  // the bad width.
  EXPECT_EQ(screen.Height(), 2400);
}

}  // namespace
}  // namespace engine
