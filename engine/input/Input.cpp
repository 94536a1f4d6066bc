/*
 * Queues scripted finger, mouse and keyboard actions and turns them into one snapshot per frame.
 * The touch calls check each action against the fingers as they will stand after everything
 * queued, and throw at once when it does not fit. Sample, run by the world's InputSample pass,
 * clears the one-frame results, replays the queue through Apply, then derives the mouse from the
 * first touch or, without touches, from the scripted buttons. The reading methods return what the
 * last sample left.
 */
#include "engine/input/Input.h"

#include <algorithm>
#include <string>

#include "engine/Errors.h"

namespace engine {

const char* TouchStateName(TouchState state) noexcept {
  switch (state) {
    case TouchState::Pressed: return "Pressed";
    case TouchState::Dragged: return "Dragged";
    case TouchState::Held: return "Held";
    case TouchState::Lifted: return "Lifted";
    case TouchState::Cancelled: return "Cancelled";
  }
  return "?";
}

Input::Input(World& world) : world_(world) {
  // The pass captures `this`, so the destructor has to remove it before the object goes.
  pass_ = world_.AddPass(FramePhase::InputSample, [this] { Sample(); });
}

Input::~Input() { world_.RemovePass(pass_); }

Input& Input::Current() { return World::Current().Service<Input>(); }

const Touch& Input::TouchAt(int index) const {
  if (index < 0 || index >= CountTouches())
    throw ArgumentOutOfRangeError("Touch index " + std::to_string(index) + " is out of range (" +
                                  std::to_string(CountTouches()) + " touches).");
  return touches_[static_cast<std::size_t>(index)];
}

// Apply indexes the button arrays with the queued number unchecked, so a bad button must be
// stopped here, before it is queued.
void Input::CheckButton(int button) {
  if (button < 0 || button >= kMouseButtonCount)
    throw ArgumentOutOfRangeError("Mouse button " + std::to_string(button) + " does not exist.");
}

bool Input::MouseHeld(int button) const {
  CheckButton(button);
  return held_[static_cast<std::size_t>(button)];
}

bool Input::MouseDown(int button) const {
  CheckButton(button);
  return down_[static_cast<std::size_t>(button)];
}

bool Input::MouseUp(int button) const {
  CheckButton(button);
  return up_[static_cast<std::size_t>(button)];
}

// --- scripting

void Input::BeginTouch(int finger_id, const Vector2& position) {
  if (fingers_down_.contains(finger_id))
    throw InvalidOperationError("Finger " + std::to_string(finger_id) + " is already down.");
  // The lifted touch stays in the list for its frame; a new one with the same id would put the
  // finger there twice.
  if (lifted_in_queue_.contains(finger_id))
    throw InvalidOperationError("Finger " + std::to_string(finger_id) +
                                " lifted in this frame; it can go down again from the next frame on.");
  fingers_down_.insert(finger_id);
  queue_.push_back({OpKind::Begin, finger_id, position, {}});
}

void Input::MoveTouch(int finger_id, const Vector2& position) {
  if (!fingers_down_.contains(finger_id))
    throw InvalidOperationError("Finger " + std::to_string(finger_id) + " is not down.");
  queue_.push_back({OpKind::Move, finger_id, position, {}});
}

void Input::EndTouch(int finger_id) {
  if (!fingers_down_.erase(finger_id))
    throw InvalidOperationError("Finger " + std::to_string(finger_id) + " is not down.");
  lifted_in_queue_.insert(finger_id);
  queue_.push_back({OpKind::End, finger_id, {}, {}});
}

void Input::CancelTouch(int finger_id) {
  if (!fingers_down_.erase(finger_id))
    throw InvalidOperationError("Finger " + std::to_string(finger_id) + " is not down.");
  lifted_in_queue_.insert(finger_id);
  queue_.push_back({OpKind::Cancel, finger_id, {}, {}});
}

void Input::MoveMouse(const Vector2& position) { queue_.push_back({OpKind::MouseMove, 0, position, {}}); }

void Input::PressMouse(int button) {
  CheckButton(button);
  queue_.push_back({OpKind::MousePress, button, {}, {}});
}

void Input::ReleaseMouse(int button) {
  CheckButton(button);
  queue_.push_back({OpKind::MouseRelease, button, {}, {}});
}

void Input::TypeText(std::string utf8) { queue_.push_back({OpKind::Text, 0, {}, std::move(utf8)}); }

void Input::PressSubmit() { queue_.push_back({OpKind::Submit, 0, {}, {}}); }

// --- the sample

Touch* Input::FindTouch(int finger_id) noexcept {
  // A touch that ended earlier in this sample is still listed, so lifted ones are skipped.
  const auto it = std::find_if(touches_.begin(), touches_.end(),
                               [&](const Touch& t) { return t.finger_id == finger_id && !t.IsLifted(); });
  return it == touches_.end() ? nullptr : &*it;
}

void Input::Sample() {
  // Copied before the update overwrites held_; presses and releases are found by comparing the
  // two.
  const auto was_held = held_;
  const float dt = world_.GetTime().UnscaledStep();

  // Dropped before the queue runs, so a finger going down now finds the list empty and counts as
  // the first touch.
  std::erase_if(touches_, [](const Touch& t) { return t.IsLifted(); });
  for (auto& t : touches_) {
    t.state = TouchState::Held;
    t.delta_position = Vector2::Zero();
  }
  first_touch_began_now_ = false;
  typed_text_.clear();
  submit_pressed_ = false;
  scripted_down_ = {};
  scripted_up_ = {};

  const auto queue = std::move(queue_);
  // A moved-from vector has no promised content, hence the clear. fingers_down_ is kept, since
  // fingers stay down across samples.
  queue_.clear();
  lifted_in_queue_.clear();
  for (const auto& op : queue) Apply(op);
  for (auto& t : touches_) t.delta_time = dt;

  // A touch lifted in this sample still counts here, which lets button 0 report its release.
  if (!touches_.empty())
    UpdateMouseFromTouches(was_held);
  else
    UpdateMouseFromScript(was_held);
}

void Input::Apply(const Op& op) {
  switch (op.kind) {
    case OpKind::Begin: {
      Touch t;
      t.finger_id = op.id;
      t.state = TouchState::Pressed;
      t.position = op.position;
      t.raw_position = op.position;
      if (touches_.empty()) first_touch_began_now_ = true;
      touches_.push_back(t);
      break;
    }
    case OpKind::Move:
      if (Touch* t = FindTouch(op.id)) {
        // Several moves in one sample add up: from x 0 to 3 and then to 5 gives 3 + 2 = 5.
        t->delta_position += op.position - t->position;
        t->position = op.position;
        // A finger that moves in its first frame stays Pressed, so readers do not miss its start.
        if (t->state != TouchState::Pressed) t->state = TouchState::Dragged;
      }
      break;
    case OpKind::End:
    case OpKind::Cancel:
      if (Touch* t = FindTouch(op.id)) t->state = op.kind == OpKind::End ? TouchState::Lifted : TouchState::Cancelled;
      break;
    case OpKind::MouseMove: mouse_position_ = op.position; break;
    case OpKind::MousePress: {
      const auto b = static_cast<std::size_t>(op.id);
      // Pressing a button already held is no new press. A press and release in one sample set both
      // flags and leave the button not held.
      if (!scripted_held_[b]) scripted_down_[b] = true;
      scripted_held_[b] = true;
      break;
    }
    case OpKind::MouseRelease: {
      const auto b = static_cast<std::size_t>(op.id);
      if (scripted_held_[b]) scripted_up_[b] = true;
      scripted_held_[b] = false;
      break;
    }
    case OpKind::Text: typed_text_ += op.text; break;
    case OpKind::Submit: submit_pressed_ = true; break;
  }
}

void Input::UpdateMouseFromTouches(const std::array<bool, kMouseButtonCount>& was_held) {
  // When the first touch is gone and a second remains, that one moves to the front. Button 0 was
  // not held in the lift frame, so it reports a new press at the second touch's position.
  const Touch& first = touches_.front();
  mouse_position_ = first.position;
  held_[0] = !first.IsLifted();
  // A touch that begins and ends in one sample is never held; first_touch_began_now_ makes both
  // down and up true for it.
  down_[0] = first_touch_began_now_ || (!was_held[0] && held_[0]);
  up_[0] = first.IsLifted() && (was_held[0] || first_touch_began_now_);
  for (std::size_t b = 1; b < kMouseButtonCount; ++b) {
    held_[b] = scripted_held_[b];
    down_[b] = scripted_down_[b];
    up_[b] = scripted_up_[b];
  }
}

void Input::UpdateMouseFromScript(const std::array<bool, kMouseButtonCount>& was_held) {
  for (std::size_t b = 0; b < kMouseButtonCount; ++b) {
    held_[b] = scripted_held_[b];
    // A scripted button 0 pressed under a touch and kept held has no scripted press left once the
    // touches are gone; the comparison with was_held reports it down then.
    down_[b] = scripted_down_[b] || (!was_held[b] && held_[b]);
    up_[b] = scripted_up_[b] || (was_held[b] && !held_[b]);
  }
}

}  // namespace engine
