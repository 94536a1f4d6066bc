/*
 * Validates the time settings and turns each frame's real step into the scaled and unscaled values
 * that Time reports. A rejected value throws before anything is stored.
 */
#include "engine/Time.h"

#include <algorithm>
#include <cmath>

#include "engine/Errors.h"

namespace engine {

void Time::SetTimeScale(float scale) {
  // The comparison is negated so that NaN fails it too.
  if (!(scale >= 0.0f) || !std::isfinite(scale)) throw ArgumentError("Time scale must be a finite value of 0 or more.");
  time_scale_ = scale;
}

void Time::SetFixedStep(float step) {
  if (!(step > 0.0f) || !std::isfinite(step)) throw ArgumentError("The fixed step must be a positive finite value.");
  fixed_step_ = step;
}

void Time::SetMaxStep(float step) {
  if (!(step > 0.0f) || !std::isfinite(step)) throw ArgumentError("The maximum step must be a positive finite value.");
  max_step_ = step;
}

double Time::RealSecondsSinceStart() const noexcept {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

void Time::BeginFrame(float dt) {
  if (!(dt >= 0.0f) || !std::isfinite(dt)) throw ArgumentError("A frame step must be a finite value of 0 or more.");
  unscaled_step_ = dt;
  // The cap applies before the scale: with the default cap, 0.5 s at scale 2 gives about 0.667,
  // while unscaled time gains 0.5.
  frame_step_ = std::min(dt, max_step_) * time_scale_;
  // A zero scale would divide by zero, so the plain step is kept.
  fixed_unscaled_step_ = time_scale_ > 0.0f ? fixed_step_ / time_scale_ : fixed_step_;
  time_ += frame_step_;
  unscaled_time_ += unscaled_step_;
  ++frame_count_;
}

}  // namespace engine
