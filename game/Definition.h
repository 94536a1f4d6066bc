#pragma once
// The game's constants: the engine layers that the pieces move between, the dragged piece's focus
// scale, and the two clocks of a stage.

#include <string_view>

namespace game {

class Definition {
 public:
  Definition() = delete;

  // Pieces lying in the field or in a box: the only layer the grab raycast hits.
  static constexpr std::string_view FIELD_OBJECT_LAYER_NAME = "FieldObject";
  // The piece being dragged, so later rays pass through it.
  static constexpr std::string_view TAPPED_OBJECT_LAYER_NAME = "TappedObject";
  // The 3D piece shown in the request icon.
  static constexpr std::string_view UI_ICON_LAYER_NAME = "UiIconModel";
  static constexpr float DRAGGING_OBJ_FOCUS_SCALE = 1.3f;
  // Seconds of a stage's countdown.
  static constexpr float PLAY_TIME = 60.0f;
  // Seconds within which the next clear continues a combo.
  static constexpr float COMBO_TIME = 5.0f;
};

}  // namespace game
