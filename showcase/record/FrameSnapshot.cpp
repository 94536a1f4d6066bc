#include "app/FrameSnapshot.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/PixelFont.h"
#include "engine/Errors.h"
#include "engine/display/Screen.h"
#include "engine/render/ShapeRenderer.h"
#include "engine/render/FlatRenderer.h"
#include "engine/ui/UiImage.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiRoot.h"

namespace game::app {
namespace {

using engine::Color;
using engine::Entity;
using engine::Vector3;

constexpr Color kBackground{0.12f, 0.12f, 0.16f, 1.0f};
constexpr Color kDropZone{1.0f, 1.0f, 1.0f, 0.8f};

struct MeshDraw {
  float depth;
  const engine::ShapeRenderer* renderer;
};

// Where the field's world points land on the canvas: the main camera's screen, scaled.
class FieldProjection {
 public:
  FieldProjection(const engine::Camera& camera, float scale) : camera_(camera), scale_(scale) {
    pixels_per_unit_ = camera.ViewportPixels().height / (2.0f * camera.OrthoHalfHeight()) * scale;
  }
  [[nodiscard]] engine::Vector2 Point(const Vector3& world) const {
    const Vector3 screen = camera_.ScreenPointOf(world);
    return {screen.x * scale_, screen.y * scale_};
  }
  [[nodiscard]] float Length(float world) const { return world * pixels_per_unit_; }

 private:
  const engine::Camera& camera_;
  float scale_;
  float pixels_per_unit_;
};

// A box or a sphere seen from the front, in its first material's colour, with a cross of the second
// material (a box's ribbon) when it has one.
void DrawMesh(FrameCanvas& canvas, const engine::ShapeRenderer& renderer, engine::Vector2 centre, engine::Vector2 half) {
  const auto& materials = renderer.Materials();
  const Color main = !materials.empty() && materials[0] ? materials[0]->GetColor() : Color::Gray();
  if (renderer.Shape() == engine::MeshShape::Sphere) {
    canvas.FillEllipse(centre.x, centre.y, half.x, half.y, main);
    return;
  }
  canvas.FillRect(centre.x - half.x, centre.y - half.y, centre.x + half.x, centre.y + half.y, main);
  if (materials.size() > 1 && materials[1]) {
    const float band = std::min(half.x, half.y) * 0.22f;
    const Color sub = materials[1]->GetColor();
    canvas.FillRect(centre.x - band, centre.y - half.y, centre.x + band, centre.y + half.y, sub);
    canvas.FillRect(centre.x - half.x, centre.y - band, centre.x + half.x, centre.y + band, sub);
  }
}

void DrawField(FrameCanvas& canvas, engine::World& world, const DemoScene& scene, const FieldProjection& field,
               const Entity* uiRoot) {
  // The floor's picture under everything.
  for (const auto& floor : world.FindAllInScene<engine::FlatRenderer>()) {
    if (!floor->GetSprite()) continue;
    Color tint = floor->GetSprite()->AverageColor();
    const Color c = floor->GetColor();
    tint = {tint.r * c.r, tint.g * c.g, tint.b * c.b, tint.a * c.a};
    canvas.FillRect(0, 0, static_cast<float>(canvas.Width()), static_cast<float>(canvas.Height()), tint);
  }
  // Meshes far to near (the camera looks along +Z).
  std::vector<MeshDraw> meshes;
  for (const auto& renderer : world.FindAllInScene<engine::ShapeRenderer>()) {
    if (!renderer->ReceivesCallbacks() || (uiRoot && renderer->GetEntity().IsDescendantOf(*uiRoot))) continue;
    meshes.push_back({renderer->GetTransform().Position().z, renderer.Get().get()});
  }
  std::stable_sort(meshes.begin(), meshes.end(), [](const MeshDraw& a, const MeshDraw& b) { return a.depth > b.depth; });
  for (const auto& mesh : meshes) {
    const auto& transform = mesh.renderer->GetTransform();
    const Vector3 size = Vector3::Scale(mesh.renderer->Size(), transform.WorldScale());
    DrawMesh(canvas, *mesh.renderer, field.Point(transform.Position()),
             {field.Length(std::abs(size.x)) / 2.0f, field.Length(std::abs(size.y)) / 2.0f});
  }
  // The drop zone's outline.
  if (const auto zone = scene.dropZone.Lock()) {
    const auto bounds = zone->Bounds();
    const auto low = field.Point(bounds.min);
    const auto high = field.Point(bounds.max);
    canvas.StrokeRect(low.x, low.y, high.x, high.y, 2.0f, kDropZone);
  }
}

void DrawImage(FrameCanvas& canvas, const engine::UiImage& image, const engine::Rect& onScreen, float scale) {
  const engine::Rect local = image.Rect().LocalRect();
  const int x0 = std::max(0, static_cast<int>(std::floor(onScreen.MinX() * scale)));
  const int x1 = std::min(canvas.Width(), static_cast<int>(std::ceil(onScreen.MaxX() * scale)));
  const int y0 = std::max(0, static_cast<int>(std::floor(onScreen.MinY() * scale)));
  const int y1 = std::min(canvas.Height(), static_cast<int>(std::ceil(onScreen.MaxY() * scale)));
  if (onScreen.width <= 0.0f || onScreen.height <= 0.0f) return;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const float u = ((static_cast<float>(x) + 0.5f) / scale - onScreen.x) / onScreen.width;
      const float v = ((static_cast<float>(y) + 0.5f) / scale - onScreen.y) / onScreen.height;
      if (u < 0.0f || u >= 1.0f || v < 0.0f || v >= 1.0f) continue;
      canvas.Blend(x, y, image.ColorAt({local.x + u * local.width, local.y + v * local.height}));
    }
  }
}

void DrawUi(FrameCanvas& canvas, const Entity& entity, float scale) {
  if (!entity.SelfActive()) return;
  for (const auto& component : entity.Components()) {
    if (component->IsDestroyed() || !component->ReceivesCallbacks()) continue;
    if (const auto* image = dynamic_cast<const engine::UiImage*>(component.get())) {
      if (image->IsDrawn()) DrawImage(canvas, *image, image->Rect().ScreenRect(), scale);
    } else if (const auto* text = dynamic_cast<const engine::UiText*>(component.get())) {
      if (!text->IsDrawn() || text->Text().empty()) continue;
      const engine::Rect r = text->Rect().ScreenRect();
      const float size = text->Rect().RectSize().y;
      const float zoom = size > 0.0f ? r.height / size : 1.0f;
      const float pixel = std::max(1.0f, static_cast<float>(text->FontSize()) * zoom * scale / 9.0f);
      canvas.DrawText(text->Text(), r.MinX() * scale, r.MinY() * scale, r.MaxX() * scale, r.MaxY() * scale, pixel,
                      text->Alignment(), text->DrawnColor());
    } else if (const auto* mesh = dynamic_cast<const engine::ShapeRenderer*>(component.get())) {
      // A 3D model inside the UI (the request icon's piece): the UI's world units are screen pixels.
      const auto& transform = mesh->GetTransform();
      const Vector3 position = transform.Position();
      const Vector3 size = Vector3::Scale(mesh->Size(), transform.WorldScale());
      DrawMesh(canvas, *mesh, {position.x * scale, position.y * scale},
               {std::abs(size.x) * scale / 2.0f, std::abs(size.y) * scale / 2.0f});
    }
  }
  for (std::size_t i = 0; i < entity.ChildCount(); ++i) DrawUi(canvas, *entity.Child(i).Get(), scale);
}

}  // namespace

FrameCanvas::FrameCanvas(int width, int height) : width_(width), height_(height) {
  if (width < 1 || height < 1) throw engine::ArgumentOutOfRangeError("A canvas needs at least one pixel.");
  pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Color::Black());
}

Color FrameCanvas::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw engine::ArgumentOutOfRangeError("Outside the canvas.");
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

void FrameCanvas::Fill(const Color& color) { std::fill(pixels_.begin(), pixels_.end(), color); }

void FrameCanvas::Blend(int x, int y, const Color& color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || color.a <= 0.0f) return;
  Color& dst = pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
  const float a = std::min(1.0f, color.a);
  dst = {color.r * a + dst.r * (1.0f - a), color.g * a + dst.g * (1.0f - a), color.b * a + dst.b * (1.0f - a), 1.0f};
}

void FrameCanvas::FillRect(float x0, float y0, float x1, float y1, const Color& color) {
  const int ix0 = std::max(0, static_cast<int>(std::ceil(std::min(x0, x1) - 0.5f)));
  const int ix1 = std::min(width_, static_cast<int>(std::ceil(std::max(x0, x1) - 0.5f)));
  const int iy0 = std::max(0, static_cast<int>(std::ceil(std::min(y0, y1) - 0.5f)));
  const int iy1 = std::min(height_, static_cast<int>(std::ceil(std::max(y0, y1) - 0.5f)));
  for (int y = iy0; y < iy1; ++y)
    for (int x = ix0; x < ix1; ++x) Blend(x, y, color);
}

void FrameCanvas::FillEllipse(float cx, float cy, float rx, float ry, const Color& color) {
  if (rx <= 0.0f || ry <= 0.0f) return;
  const int x0 = std::max(0, static_cast<int>(std::floor(cx - rx)));
  const int x1 = std::min(width_, static_cast<int>(std::ceil(cx + rx)));
  const int y0 = std::max(0, static_cast<int>(std::floor(cy - ry)));
  const int y1 = std::min(height_, static_cast<int>(std::ceil(cy + ry)));
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const float dx = (static_cast<float>(x) + 0.5f - cx) / rx;
      const float dy = (static_cast<float>(y) + 0.5f - cy) / ry;
      if (dx * dx + dy * dy <= 1.0f) Blend(x, y, color);
    }
  }
}

void FrameCanvas::StrokeRect(float x0, float y0, float x1, float y1, float thickness, const Color& color) {
  FillRect(x0, y0, x1, y0 + thickness, color);
  FillRect(x0, y1 - thickness, x1, y1, color);
  FillRect(x0, y0 + thickness, x0 + thickness, y1 - thickness, color);
  FillRect(x1 - thickness, y0 + thickness, x1, y1 - thickness, color);
}

void FrameCanvas::DrawText(std::string_view utf8, float x0, float y0, float x1, float y1, float pixel,
                           engine::TextAlign alignment, const Color& color) {
  int count = 0;
  PixelFont::ForEachCharacter(utf8, [&](char32_t) { ++count; });
  const float advance = static_cast<float>(PixelFont::WIDTH + 1) * pixel;
  const float width = static_cast<float>(count) * advance - pixel;
  const float height = static_cast<float>(PixelFont::HEIGHT) * pixel;
  const int column = static_cast<int>(alignment) % 3;  // left, centre, right
  const int row = static_cast<int>(alignment) / 3;     // upper, middle, lower
  const float left = column == 0 ? x0 : column == 1 ? (x0 + x1 - width) / 2.0f : x1 - width;
  const float bottom = row == 0 ? y1 - height : row == 1 ? (y0 + y1 - height) / 2.0f : y0;
  float x = left;
  PixelFont::ForEachCharacter(utf8, [&](char32_t c) {
    const auto& glyph = PixelFont::Of(c);
    for (int r = 0; r < PixelFont::HEIGHT; ++r) {
      for (int k = 0; k < PixelFont::WIDTH; ++k) {
        if (!(glyph[static_cast<std::size_t>(r)] & (0x10 >> k))) continue;
        const float px = x + static_cast<float>(k) * pixel;
        const float py = bottom + static_cast<float>(PixelFont::HEIGHT - 1 - r) * pixel;
        FillRect(px, py, px + pixel, py + pixel, color);
      }
    }
    x += advance;
  });
}

void FrameCanvas::WritePng(const std::filesystem::path& file) const {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(file.c_str(), "wb"), &std::fclose);
  if (!out) throw engine::Error("Cannot write the snapshot " + file.string() + ".");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    throw engine::Error("Cannot start the PNG writer for " + file.string() + ".");
  }
  std::vector<png_byte> rows(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4u);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const engine::Rgba8 c = engine::ToRgba8(At(x, height_ - 1 - y));  // PNG rows run top down
      png_byte* p = &rows[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 4u];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = c.a;
    }
  }
  std::vector<png_bytep> pointers(static_cast<std::size_t>(height_));
  for (int y = 0; y < height_; ++y)
    pointers[static_cast<std::size_t>(y)] = &rows[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) * 4u];
  // libpng reports failure by jumping back here; nothing with a destructor is created past this point.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw engine::Error("Cannot write the snapshot " + file.string() + ".");
  }
  png_init_io(png, out.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

FrameCanvas FrameSnapshot::Draw(engine::World& world, const DemoScene& scene, int width) {
  const auto& screen = world.Service<engine::Screen>();
  const float scale = static_cast<float>(width) / static_cast<float>(screen.Width());
  const int height = std::max(1, static_cast<int>(std::lround(static_cast<float>(screen.Height()) * scale)));
  FrameCanvas canvas(width, height);
  canvas.Fill(kBackground);
  const auto uiRoot = scene.uiRoot.Lock();
  if (const auto camera = scene.mainCamera.Lock())
    DrawField(canvas, world, scene, FieldProjection(*camera, scale), uiRoot ? &uiRoot->GetEntity() : nullptr);
  if (uiRoot) DrawUi(canvas, uiRoot->GetEntity(), scale);
  return canvas;
}

}  // namespace game::app
