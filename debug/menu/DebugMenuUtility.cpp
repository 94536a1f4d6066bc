#include "debug/menu/DebugMenuUtility.h"

#include <algorithm>
#include <cmath>

#include "engine/math/Color.h"
#include "engine/math/Scalar.h"

namespace vemlo {

using engine::Color;
using engine::math::ClampUnit;

namespace {

// What the rounded rectangles share at one pixel of a texture of side n.
struct RoundedRect {
  float s;  // shade: 0 inside, rising to 1 over the rim
  float a;  // 1 outside the rounded corners and edges
  float g;  // 0 below two thirds of the height, rising to 1 at the top row
};

RoundedRect RoundedRectAt(int x, int y, float n) {
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  const float dx = std::abs(fx - n / 2.0f + 0.5f);
  const float dy = std::abs(fy - n / 2.0f + 0.5f);
  const float d = std::sqrt(dx * dx + dy * dy);
  RoundedRect r;
  r.s = std::max({ClampUnit(d - 0.45f * n), ClampUnit(dx - 0.4f * n), ClampUnit(dy - 0.4f * n)});
  r.a = std::max({ClampUnit(d - 0.55f * n), ClampUnit(dx - 0.45f * n), ClampUnit(dy - 0.45f * n)});
  r.g = ClampUnit((fy - 0.66f * n) / (0.33f * n));
  return r;
}

// A new texture with every pixel from `pixel` (x, y, n), uploaded.
template <class F>
std::shared_ptr<engine::Texture> Generate(int size, F&& pixel) {
  auto texture = engine::Texture::Create(size, size);
  const float n = static_cast<float>(size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) texture->SetPixel(x, y, pixel(x, y, n));
  texture->Apply();
  return texture;
}

// White shading to black by `shade`, with the rim's alpha.
Color Shaded(float shade, float a) {
  Color c = Color::Lerp(Color::White(), Color::Black(), shade);
  c.a = 1.0f - a;
  return c;
}

// The check mark and the arrow: a stroke 0.3n above the bend at `bend_x`, faded out beyond 0.3n
// either side of the middle.
Color Stroke(int x, int y, float n, float bend_x) {
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  const float t = (1.0f - 0.5f * std::abs(fy - (0.3f * n + std::abs(fx - bend_x)))) *
                  (1.0f - ClampUnit(std::abs(fx - (n / 2.0f + 0.5f)) - 0.3f * n));
  return Color::Lerp(Color::Clear(), Color::Black(), t);
}

}  // namespace

std::shared_ptr<engine::Texture> DebugMenuUtility::GenerateRectTexture(int size) {
  return Generate(size, [](int x, int y, float n) {
    const auto r = RoundedRectAt(x, y, n);
    return Shaded(r.s, r.a);
  });
}

std::shared_ptr<engine::Texture> DebugMenuUtility::GenerateConvexRectTexture(int size) {
  return Generate(size, [](int x, int y, float n) {
    const auto r = RoundedRectAt(x, y, n);
    return Shaded(r.s + 0.05f - (1.0f - r.s) * r.g, r.a);
  });
}

std::shared_ptr<engine::Texture> DebugMenuUtility::GenerateSunkenRectTexture(int size) {
  return Generate(size, [](int x, int y, float n) {
    const auto r = RoundedRectAt(x, y, n);
    return Shaded(r.s + 0.75f * r.g, r.a);
  });
}

std::shared_ptr<engine::Texture> DebugMenuUtility::GenerateCheckmarkTexture(int size) {
  return Generate(size, [](int x, int y, float n) { return Stroke(x, y, n, n / 2.5f); });
}

std::shared_ptr<engine::Texture> DebugMenuUtility::GenerateArrowTexture(int size) {
  return Generate(size, [](int x, int y, float n) { return Stroke(x, y, n, n / 2.0f); });
}

std::shared_ptr<engine::Picture> DebugMenuUtility::CreateSlicedPicture(std::shared_ptr<engine::Texture> texture) {
  engine::Picture::Settings settings;
  settings.rect = {0.0f, 0.0f, static_cast<float>(SLICED_TEXTURE_SIZE), static_cast<float>(SLICED_TEXTURE_SIZE)};
  settings.pivot = {0.5f, 0.5f};
  settings.pixels_per_unit = 100.0f;
  settings.extrude = 0;
  settings.mesh = engine::PictureMesh::FullRect;
  settings.border = {10.0f, 10.0f, 10.0f, 10.0f};
  return engine::Picture::Create(std::move(texture), settings);
}

}  // namespace vemlo
