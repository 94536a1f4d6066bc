/*
 * Draws a world's current frame onto a canvas by painting in order: background, floor, meshes from
 * far to near, outlined zones, then the UI tree. There is no depth test, so what is drawn later
 * covers what came before, and the order of the calls decides what is seen. One scale, canvas
 * width over screen width, runs through all of it. Field points reach the canvas through the
 * camera and FieldProjection, while UI rectangles are already in screen pixels and are only
 * scaled. DrawMesh serves both paths.
 */
#include "showcase/record/FrameSnapshot.h"

#include <algorithm>
#include <cmath>

#include "engine/display/Screen.h"
#include "engine/render/FlatRenderer.h"
#include "engine/render/ShapeRenderer.h"
#include "engine/ui/UiImage.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiRoot.h"
#include "showcase/record/PixelFont.h"

namespace game::showcase {
namespace {

using engine::Color;
using engine::Entity;
using engine::Vector3;

constexpr Color BACKGROUND{0.12f, 0.12f, 0.16f, 1.0f};
constexpr Color OUTLINE{1.0f, 1.0f, 1.0f, 0.8f};

// A mesh waiting to be sorted by its world z. The pointer does not own the renderer; the list
// lives only for one DrawField call.
struct MeshDraw {
  float depth;
  const engine::ShapeRenderer* renderer;
};

// Where the field's world points land on the canvas: the main camera's screen, scaled.
class FieldProjection {
 public:
  FieldProjection(const engine::Camera& camera, float scale) : camera_(camera), scale_(scale) {
    // An orthographic view spans twice its half height from bottom to top. A viewport 1920 pixels
    // high with a half height of 10 and a scale of 0.5 gives 1920 / 20 * 0.5 = 48 canvas pixels
    // per world unit.
    pixels_per_unit_ = camera.ViewportPixels().height / (2.0f * camera.OrthoHalfHeight()) * scale;
  }
  [[nodiscard]] engine::Vector2 Point(const Vector3& world) const {
    const Vector3 screen = camera_.ScreenPointOf(world);
    return {screen.x * scale_, screen.y * scale_};
  }
  [[nodiscard]] float Length(float world) const { return world * pixels_per_unit_; }

 private:
  // Held by reference, so the projection must not outlive the camera; Draw keeps the camera locked
  // while it uses one.
  const engine::Camera& camera_;
  float scale_;
  float pixels_per_unit_;
};

// A box or a sphere seen from the front, in its first material's colour, with a cross of the second
// material (a box's ribbon) when it has one.
void DrawMesh(FrameCanvas& canvas, const engine::ShapeRenderer& renderer, engine::Vector2 centre, engine::Vector2 half) {
  const auto& materials = renderer.Materials();
  // An empty material list or a null first material falls back to gray, so the mesh still shows.
  const Color main = !materials.empty() && materials[0] ? materials[0]->GetColor() : Color::Gray();
  if (renderer.Shape() == engine::MeshShape::Sphere) {
    canvas.FillEllipse(centre.x, centre.y, half.x, half.y, main);
    return;
  }
  canvas.FillRect(centre.x - half.x, centre.y - half.y, centre.x + half.x, centre.y + half.y, main);
  if (materials.size() > 1 && materials[1]) {
    // Half the ribbon's width, taken from the shorter side so that both strips are equally wide:
    // halves of 50 and 30 give 6.6, a strip 13.2 pixels across.
    const float band = std::min(half.x, half.y) * 0.22f;
    const Color sub = materials[1]->GetColor();
    canvas.FillRect(centre.x - band, centre.y - half.y, centre.x + band, centre.y + half.y, sub);
    canvas.FillRect(centre.x - half.x, centre.y - band, centre.x + half.x, centre.y + band, sub);
  }
}

void DrawField(FrameCanvas& canvas, engine::World& world, const SnapshotView& view, const FieldProjection& field,
               const Entity* uiRoot) {
  // The floor's picture under everything.
  for (const auto& floor : world.FindAllInScene<engine::FlatRenderer>()) {
    if (!floor->Image()) continue;
    // The picture counts only by its average colour, multiplied channel by channel with the
    // renderer's colour. It fills the whole canvas, whatever the floor's own size and place.
    Color tint = floor->Image()->AverageColor();
    const Color c = floor->GetColor();
    tint = {tint.r * c.r, tint.g * c.g, tint.b * c.b, tint.a * c.a};
    canvas.FillRect(0, 0, static_cast<float>(canvas.Width()), static_cast<float>(canvas.Height()), tint);
  }
  // Meshes far to near (the camera looks along +Z).
  std::vector<MeshDraw> meshes;
  for (const auto& renderer : world.FindAllInScene<engine::ShapeRenderer>()) {
    // Meshes under the UI root are left to DrawUi, which places them in screen pixels; taking them
    // here too would draw them twice.
    if (!renderer->ReceivesCallbacks() || (uiRoot && renderer->GetEntity().IsDescendantOf(*uiRoot))) continue;
    meshes.push_back({renderer->GetTransform().Position().z, renderer.Get().get()});
  }
  // Larger z is farther away and goes first. The stable sort keeps meshes of equal depth in the
  // order they were found.
  std::stable_sort(meshes.begin(), meshes.end(), [](const MeshDraw& a, const MeshDraw& b) { return a.depth > b.depth; });
  for (const auto& mesh : meshes) {
    const auto& transform = mesh.renderer->GetTransform();
    const Vector3 size = Vector3::Scale(mesh.renderer->Size(), transform.WorldScale());
    // The absolute value keeps a mirrored mesh, one with a negative scale, from getting negative
    // half sizes.
    DrawMesh(canvas, *mesh.renderer, field.Point(transform.Position()),
             {field.Length(std::abs(size.x)) / 2.0f, field.Length(std::abs(size.y)) / 2.0f});
  }
  // The outlined zones (the game's drop zone).
  for (const auto& outlined : view.outlined) {
    const auto zone = outlined.Lock();
    if (!zone) continue;
    const auto bounds = zone->Bounds();
    const auto low = field.Point(bounds.min);
    const auto high = field.Point(bounds.max);
    canvas.StrokeRect(low.x, low.y, high.x, high.y, 2.0f, OUTLINE);
  }
}

// Walks over canvas pixels, not image pixels: each pixel's centre is taken back to screen space,
// turned into a fraction of the screen rectangle, and then into a point of the image's local
// rectangle, where the image is asked for its colour.
void DrawImage(FrameCanvas& canvas, const engine::UiImage& image, const engine::Rect& onScreen, float scale) {
  const engine::Rect local = image.Rect().LocalRect();
  // Rounding outward takes in pixels that are partly covered, and the clamps keep the loops on the
  // canvas.
  const int x0 = std::max(0, static_cast<int>(std::floor(onScreen.MinX() * scale)));
  const int x1 = std::min(canvas.Width(), static_cast<int>(std::ceil(onScreen.MaxX() * scale)));
  const int y0 = std::max(0, static_cast<int>(std::floor(onScreen.MinY() * scale)));
  const int y1 = std::min(canvas.Height(), static_cast<int>(std::ceil(onScreen.MaxY() * scale)));
  // Guards the divisions by width and height below.
  if (onScreen.width <= 0.0f || onScreen.height <= 0.0f) return;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      // With a scale of 0.5, pixel 10 has its centre at 10.5 / 0.5 = 21 on the screen; in a
      // rectangle starting at 11 and 40 wide that is u = 0.25.
      const float u = ((static_cast<float>(x) + 0.5f) / scale - onScreen.x) / onScreen.width;
      const float v = ((static_cast<float>(y) + 0.5f) / scale - onScreen.y) / onScreen.height;
      // Drops the edge pixels whose centre is outside. The upper bound is exclusive, so two images
      // that share an edge do not both claim a pixel centred on it.
      if (u < 0.0f || u >= 1.0f || v < 0.0f || v >= 1.0f) continue;
      canvas.Blend(x, y, image.ColorAt({local.x + u * local.width, local.y + v * local.height}));
    }
  }
}

// Draws an entity's own components, then its children in order, so children cover their parent and
// later siblings cover earlier ones. An inactive entity returns before the recursion, which hides
// its whole subtree.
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
      // How much the text is enlarged on screen: a rectangle 40 high in its own units and 60 on
      // screen gives 1.5. A height of zero counts as no enlargement.
      const float zoom = size > 0.0f ? r.height / size : 1.0f;
      // The engine's own character width, so the picture draws text as wide as the layout made it.
      const float characterWidth = text->GetFont() ? text->GetFont()->CharacterWidth(text->FontSize()) : 0.0f;
      // A character 12 wide at zoom 1.5 and scale 0.5 takes 9 canvas pixels, which makes 9 / 6 =
      // 1.5 per font pixel.
      const float pixel = PixelFont::PixelFor(characterWidth * zoom * scale);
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

// The width alone sets the scale: 540 for a 1080 by 1920 screen gives 0.5 and a height of 960. The
// height is kept at one row or more, even for a very flat screen.
FrameCanvas FrameSnapshot::Draw(engine::World& world, const SnapshotView& view, int width) {
  const auto& screen = world.Service<engine::Screen>();
  const float scale = static_cast<float>(width) / static_cast<float>(screen.Width());
  const int height = std::max(1, static_cast<int>(std::lround(static_cast<float>(screen.Height()) * scale)));
  FrameCanvas canvas(width, height);
  canvas.Fill(BACKGROUND);
  // Locked before the field is drawn, since DrawField needs the root to tell the UI's meshes from
  // its own.
  const auto uiRoot = view.uiRoot.Lock();
  if (const auto camera = view.camera.Lock())
    DrawField(canvas, world, view, FieldProjection(*camera, scale), uiRoot ? &uiRoot->GetEntity() : nullptr);
  if (uiRoot) DrawUi(canvas, uiRoot->GetEntity(), scale);
  return canvas;
}

}  // namespace game::showcase
