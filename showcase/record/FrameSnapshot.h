#pragma once
// Frame snapshots: an orthographic software drawing of a world's field (the floor, the meshes in their
// material colour, a box's ribbon, outlined zones) under the UI as its rectangles show it (images,
// texts in a pixel font, 3D models inside the UI), to be written as a PNG picture.

#include <vector>

#include "engine/World.h"
#include "engine/camera/Camera.h"
#include "engine/physics/Collider.h"
#include "engine/ui/UiRoot.h"
#include "showcase/record/FrameCanvas.h"

namespace game::showcase {

// What a snapshot shows: the field as `camera` sees it (the floor's picture and the meshes outside
// the UI, far to near), the outline of each box in `outlined`, and the UI tree under `uiRoot` on top.
// A missing camera or UI root leaves its part out.
struct SnapshotView {
  engine::Ref<engine::Camera> camera;
  engine::Ref<engine::UiRoot> uiRoot;
  std::vector<engine::Ref<engine::BoxVolume>> outlined;
};

class FrameSnapshot {
 public:
  FrameSnapshot() = delete;

  // The current frame of `world`, `width` pixels wide (the height follows the screen's aspect).
  [[nodiscard]] static FrameCanvas Draw(engine::World& world, const SnapshotView& view, int width);
};

}  // namespace game::showcase
