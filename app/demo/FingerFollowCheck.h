#pragma once
// What the joystick demo holds its axes to. While a finger drags, the two axes must read the
// finger's offset from where it pressed (the pad's centre), shortened to the radius and divided by
// it: the same direction, and a length of offset ÷ radius up to 1. Before the drag starts (within
// the UI's drag threshold) and once the finger lifts, both read 0. Each frame's reading is compared
// with that, and what differs is said in words: the length, the direction, or both.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "engine/math/Vector2.h"

namespace vemlo::demo {

class FingerFollowCheck {
 public:
  // Axes closer than this to what the finger asks for agree (float rounding of the division).
  static constexpr float TOLERANCE = 1e-4f;

  FingerFollowCheck(float radius, float dragThreshold) : radius_(radius), threshold_(dragThreshold) {}

  void Press(const engine::Vector2& at) {
    press_ = at;
    finger_ = at;
    dragging_ = false;
  }
  void Move(const engine::Vector2& to) {
    finger_ = to;
    if (press_ && Distance(*press_, to) >= threshold_) dragging_ = true;
  }
  void Lift() { press_.reset(); }

  // What the axes should read now.
  [[nodiscard]] engine::Vector2 Expected() const {
    if (!press_ || !dragging_ || !(radius_ > 0.0f)) return {0.0f, 0.0f};
    engine::Vector2 offset{finger_.x - press_->x, finger_.y - press_->y};
    const float length = std::hypot(offset.x, offset.y);
    if (length > radius_) offset = {offset.x * radius_ / length, offset.y * radius_ / length};
    return {offset.x / radius_, offset.y / radius_};
  }

  // Compares one frame's axes; returns what differs, empty when they agree.
  std::string Compare(int frame, const engine::Vector2& axes) {
    ++compared_;
    const engine::Vector2 expected = Expected();
    const float difference = Distance(axes, expected);
    largest_ = std::max(largest_, difference);
    if (difference <= TOLERANCE) return {};
    ++missed_;
    std::string text = "frame " + std::to_string(frame) + ": the axes read (" + Fixed(axes.x) + ", " + Fixed(axes.y) +
                       "), the finger asks for (" + Fixed(expected.x) + ", " + Fixed(expected.y) + ")";
    const float length = std::hypot(axes.x, axes.y);
    const float wanted = std::hypot(expected.x, expected.y);
    if (std::abs(length - wanted) > TOLERANCE) text += "; length " + Fixed(length) + " instead of " + Fixed(wanted);
    if (length > TOLERANCE && wanted > TOLERANCE) {
      const float cosine = std::clamp((axes.x * expected.x + axes.y * expected.y) / (length * wanted), -1.0f, 1.0f);
      const float degrees = std::acos(cosine) * 180.0f / 3.14159265f;
      if (degrees > 0.1f) text += "; direction off by " + Fixed(degrees, 1) + " degrees";
    }
    if (first_miss_.empty()) first_miss_ = text;
    return text;
  }

  [[nodiscard]] int Compared() const noexcept { return compared_; }
  [[nodiscard]] int Missed() const noexcept { return missed_; }
  [[nodiscard]] float Largest() const noexcept { return largest_; }
  [[nodiscard]] const std::string& FirstMiss() const noexcept { return first_miss_; }

  // One line for the end of the run.
  [[nodiscard]] std::string Verdict() const {
    if (missed_ == 0)
      return "the axes followed the finger in all " + std::to_string(compared_) + " frames compared (largest difference " +
             Fixed(largest_, 6) + ")";
    return "the axes missed the finger in " + std::to_string(missed_) + " of " + std::to_string(compared_) +
           " frames; first " + first_miss_;
  }

 private:
  static float Distance(const engine::Vector2& a, const engine::Vector2& b) { return std::hypot(a.x - b.x, a.y - b.y); }
  static std::string Fixed(float value, int decimals = 3) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
    return text;
  }

  float radius_;
  float threshold_;
  std::optional<engine::Vector2> press_;
  engine::Vector2 finger_;
  bool dragging_ = false;
  int compared_ = 0;
  int missed_ = 0;
  float largest_ = 0.0f;
  std::string first_miss_;
};

}  // namespace vemlo::demo
