#include "engine/Time.h"

#include <algorithm>
#include <cmath>

#include "engine/Errors.h"

namespace engine {

void Time::SetTimeScale(float scale) {
  if (!(scale >= 0.0f) || !std::isfinite(scale)) throw ArgumentError("Time scale must be a finite value of 0 or more.");
  time_scale_ = scale;
}

void Time::SetFixedStep(float step) {
  if (!(step > 0.0f) || !std::isfinite(step)) throw ArgumentError("The fixed step must be a positive finite value.");
  fixed_delta_time_ = step;
}

void Time::SetMaxStep(float step) {
  if (!(step > 0.0f) || !std::isfinite(step)) throw ArgumentError("The maximum step must be a positive finite value.");
  maximum_delta_time_ = step;
}

double Time::RealSecondsSinceStart() const noexcept {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

void Time::BeginFrame(float dt) {
  if (!(dt >= 0.0f) || !std::isfinite(dt)) throw ArgumentError("A frame step must be a finite value of 0 or more.");
  unscaled_delta_time_ = dt;
  delta_time_ = std::min(dt, maximum_delta_time_) * time_scale_;
  fixed_unscaled_delta_time_ = time_scale_ > 0.0f ? fixed_delta_time_ / time_scale_ : fixed_delta_time_;
  time_ += delta_time_;
  unscaled_time_ += unscaled_delta_time_;
  ++frame_count_;
}

}  // namespace engine
