#pragma once
// A player made of scripted touches. It looks at the game as a person looks at the screen (where the
// buttons are, which pieces lie where, which box is waiting), but acts only through the engine's
// input: it taps buttons where they are shown, and drags a piece of the current box's colour from the
// field into the drop zone, moving aside a piece that covers the one it wants. In idle mode it only starts the stage and then keeps its hands off.

#include <functional>
#include <string>

#include "engine/World.h"
#include "engine/math/Vector2.h"
#include "engine/ui/UiButton.h"
#include "showcase/scene/DemoScene.h"

namespace game::showcase {

// Taps and swipes through the engine's input, one finger.
class ScriptedTouches {
 public:
  explicit ScriptedTouches(engine::World& world) noexcept : world_(world) {}

  // Where a button shows on the screen (its rectangle's centre), in pixels.
  [[nodiscard]] static engine::Vector2 ScreenCentreOf(const engine::Ref<engine::UiButton>& button);
  void Down(const engine::Vector2& screenPoint);
  void Move(const engine::Vector2& screenPoint);
  void Up();
  [[nodiscard]] bool IsDown() const noexcept { return down_; }

 private:
  engine::World& world_;
  bool down_ = false;
};

class ScriptedPlayer {
 public:
  enum class Mode { Autoplay, Idle };

  // Frames the finger takes from the piece to the drop zone, and at most waits there for the piece.
  static constexpr int DRAG_FRAMES = 12;
  static constexpr int HOLD_FRAMES = 45;

  ScriptedPlayer(engine::World& world, const DemoScene& scene, Mode mode);

  // What the player did, for the journal ("tap START").
  std::function<void(const std::string&)> OnAction;

  // Queues this frame's touches; call before each world step.
  void BeforeFrame();

 private:
  enum class Step { Ready, TapUp, Pressed, Dragging, Holding, Released };

  void StartStage();
  void StartDrag();
  // Takes the piece at `point` and drags it to `to`: into the drop zone, or aside.
  void BeginDrag(const engine::Ref<FieldObject>& piece, const engine::Vector2& point, const engine::Vector2& to,
                 bool intoZone);
  void ContinueDrag();
  [[nodiscard]] engine::Vector2 DropZoneOnScreen() const;
  void Act(const std::string& what) const;

  engine::World& world_;
  DemoScene scene_;
  Mode mode_;
  ScriptedTouches touches_;
  Step step_ = Step::Ready;
  int frames_ = 0;
  engine::Vector2 from_;
  engine::Vector2 to_;
  bool into_zone_ = true;
  engine::Ref<FieldObject> piece_;
};

}  // namespace game::showcase
