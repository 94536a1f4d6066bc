/*
 * Builds a window's title strip in one call: a tinted background, the title stretched over it, a
 * drag trigger on the strip itself and a close button. Both handlers are moved into the trigger
 * and the button, which call them from then on, so the component keeps no state of its own.
 */
#include "debug/menu/DebugMenuWindowHeader.h"

#include "debug/menu/DebugMenuLook.h"
#include "debug/menu/DebugMenuUtility.h"
#include "engine/World.h"
#include "engine/ui/UiButton.h"
#include "engine/ui/UiPointerTrigger.h"

namespace vemlo {

using engine::Color;
using internal::Lay;

void DebugMenuWindowHeader::Setup(const std::string& name, DragHandler onDrag, CloseHandler onClose) {
  engine::Entity& header = GetEntity();
  engine::World& world = GetWorld();
  constexpr int kSize = DebugMenuUtility::SLICED_TEXTURE_SIZE;

  internal::AddSlicedImage(header, DebugMenuUtility::GenerateRectTexture(kSize), Color{0.3f, 0.3f, 0.3f, 0.5f});
  Lay(header, {{0.5f, 1.0f}, {0, 1}, {1, 1}, {0, 0}, {0, 50}});

  const auto title = world.CreateEntity("Text", EntityRef());
  internal::AddLabel(*title.Get(), name, Color::White());
  Lay(*title.Get(), internal::kFillParent);

  const auto trigger = header.Add<engine::UiPointerTrigger>();
  // An empty handler is not registered, so the strip then simply ignores drags.
  if (onDrag) trigger->Add(engine::PointerEventKind::Drag, std::move(onDrag));

  const auto close = world.CreateEntity("Close Button", EntityRef());
  const auto image = internal::AddSlicedImage(*close.Get(), DebugMenuUtility::GenerateConvexRectTexture(kSize));
  const auto button = close->Add<engine::UiButton>();
  button->SetTintedGraphic(image);
  if (onClose) button->Clicked().Add(std::move(onClose));
  // Pivot and anchors all sit at the middle of the right edge, so the 50 by 50 button ends flush
  // with the strip and fills its height.
  Lay(*close.Get(), {{1.0f, 0.5f}, {1.0f, 0.5f}, {1.0f, 0.5f}, {0, 0}, {50, 50}});

  const auto cross = world.CreateEntity("Text", close);
  internal::AddLabel(*cross.Get(), "×", Color::Black());
  Lay(*cross.Get(), internal::kFillParent);
}

}  // namespace vemlo
