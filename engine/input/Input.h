#pragma once
// Touches, the mouse and typed text, as the engine samples them at the start of each frame.
//
// There is no device here: tests and the scripted player queue what a finger, the mouse or the
// keyboard does, and the next frame's input sample applies it in the order queued. What the game
// reads stays the same for the whole frame.
//
// A touch's state follows a finger's life: Pressed in the frame it goes down, Dragged in a frame in which it
// moved, Held otherwise, Lifted (or Cancelled) in the frame it comes up. A lifted touch still counts
// in its frame and is gone in the next one. A finger that goes down and comes up within one frame
// shows only as Lifted.
//
// The mouse follows the first touch: while a touch is reported, the mouse position is the first
// touch's position and button 0 is held while that touch is down (pressed in the frame it began,
// released in the frame it ended). Without touches the scripted mouse holds.

#include <array>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/World.h"
#include "engine/math/Vector2.h"

namespace engine {

enum class TouchState { Pressed, Dragged, Held, Lifted, Cancelled };

[[nodiscard]] const char* TouchStateName(TouchState state) noexcept;

struct Touch {
  int finger_id = 0;
  TouchState state = TouchState::Pressed;
  Vector2 position;          // screen pixels, origin at the lower left
  Vector2 raw_position;      // where the finger went down
  Vector2 delta_position;    // movement since the previous frame's sample
  float delta_time = 0.0f;   // unscaled seconds since the previous sample
  int tap_count = 1;

  [[nodiscard]] bool IsLifted() const noexcept {
    return state == TouchState::Lifted || state == TouchState::Cancelled;
  }
};

class Input {
 public:
  static constexpr int kMouseButtonCount = 3;

  explicit Input(World& world);
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // The input of the current world.
  [[nodiscard]] static Input& Current();

  // --- this frame's sample
  [[nodiscard]] int CountTouches() const noexcept { return static_cast<int>(touches_.size()); }
  // Out of range is an argument error.
  [[nodiscard]] const Touch& TouchAt(int index) const;
  [[nodiscard]] const std::vector<Touch>& Touches() const noexcept { return touches_; }

  [[nodiscard]] Vector2 CursorPosition() const noexcept { return mouse_position_; }
  // Buttons 0 (primary) to 2; another number is an argument error.
  [[nodiscard]] bool MouseHeld(int button) const;
  [[nodiscard]] bool MouseDown(int button) const;  // went down this frame
  [[nodiscard]] bool MouseUp(int button) const;    // came up this frame

  // UTF-8 text typed this frame ('\b' deletes a character) and whether submit (Return) was pressed.
  [[nodiscard]] const std::string& TypedText() const noexcept { return typed_text_; }
  [[nodiscard]] bool SubmitPressed() const noexcept { return submit_pressed_; }

  // --- scripting: applied at the next input sample, in this order
  // A finger that is already down, or that lifted in the frames queued so far without a sample in
  // between, cannot go down: invalid operation. Moving or lifting a finger that is not down likewise.
  void BeginTouch(int finger_id, const Vector2& position);
  void MoveTouch(int finger_id, const Vector2& position);
  void EndTouch(int finger_id);
  void CancelTouch(int finger_id);
  void MoveMouse(const Vector2& position);
  void PressMouse(int button);
  void ReleaseMouse(int button);
  void TypeText(std::string utf8);
  void PressSubmit();

  // The input sample (the engine's first pass of a frame).
  void Sample();

 private:
  enum class OpKind { Begin, Move, End, Cancel, MouseMove, MousePress, MouseRelease, Text, Submit };
  struct Op {
    OpKind kind;
    int id = 0;  // finger id or mouse button
    Vector2 position;
    std::string text;
  };

  void Apply(const Op& op);
  Touch* FindTouch(int finger_id) noexcept;
  static void CheckButton(int button);
  void UpdateMouseFromTouches(const std::array<bool, kMouseButtonCount>& was_held);
  void UpdateMouseFromScript(const std::array<bool, kMouseButtonCount>& was_held);

  World& world_;
  World::PassId pass_ = 0;
  std::vector<Op> queue_;
  std::unordered_set<int> fingers_down_;      // after everything queued
  std::unordered_set<int> lifted_in_queue_;   // lifted since the last sample

  std::vector<Touch> touches_;
  bool first_touch_began_now_ = false;
  Vector2 mouse_position_;
  std::array<bool, kMouseButtonCount> held_{};
  std::array<bool, kMouseButtonCount> down_{};
  std::array<bool, kMouseButtonCount> up_{};
  std::array<bool, kMouseButtonCount> scripted_held_{};
  std::array<bool, kMouseButtonCount> scripted_down_{};
  std::array<bool, kMouseButtonCount> scripted_up_{};
  std::string typed_text_;
  bool submit_pressed_ = false;
};

}  // namespace engine
