#pragma once
// Frame time as the engine reports it, and the frame-rate settings. Tests set every value directly.

#include <chrono>
#include <cstdint>

namespace engine {

class Time {
 public:
  static constexpr float kDefaultFixedStep = 0.02f;
  static constexpr float kDefaultMaxStep = 1.0f / 3.0f;

  // The scaled step of this frame; inside physics-step callbacks, the fixed step.
  [[nodiscard]] float ScaledStep() const noexcept { return in_fixed_step_ ? fixed_step_ : frame_step_; }
  [[nodiscard]] float UnscaledStep() const noexcept { return in_fixed_step_ ? fixed_unscaled_step_ : unscaled_step_; }
  // The scaled step of this frame, even inside a physics step.
  [[nodiscard]] float FrameStep() const noexcept { return frame_step_; }
  [[nodiscard]] float TimeScale() const noexcept { return time_scale_; }
  // A negative scale is an argument error.
  void SetTimeScale(float scale);
  [[nodiscard]] float FixedStep() const noexcept { return fixed_step_; }
  void SetFixedStep(float step);
  [[nodiscard]] float FixedUnscaledStep() const noexcept { return fixed_unscaled_step_; }
  // The longest scaled step one frame may take; longer frames are cut to it.
  [[nodiscard]] float MaxStep() const noexcept { return max_step_; }
  void SetMaxStep(float step);
  [[nodiscard]] bool InFixedStep() const noexcept { return in_fixed_step_; }

  // Seconds since the world started: scaled and unscaled sums of the frame steps.
  [[nodiscard]] double ElapsedTime() const noexcept { return time_; }
  [[nodiscard]] double UnscaledElapsedTime() const noexcept { return unscaled_time_; }
  // Wall-clock seconds since the world started (not steppable: for real-time limits).
  [[nodiscard]] double RealSecondsSinceStart() const noexcept;
  [[nodiscard]] std::int64_t FrameCount() const noexcept { return frame_count_; }

  // -1 means "as fast as the platform allows".
  [[nodiscard]] int FrameRateTarget() const noexcept { return target_frame_rate_; }
  void SetFrameRateTarget(int rate) noexcept { target_frame_rate_ = rate; }
  [[nodiscard]] int SyncInterval() const noexcept { return vsync_count_; }
  void SetSyncInterval(int count) noexcept { vsync_count_ = count; }
  [[nodiscard]] float DisplayRefreshRate() const noexcept { return display_refresh_rate_; }
  void SetDisplayRefreshRate(float hertz) noexcept { display_refresh_rate_ = hertz; }

  // Starts a frame of `dt` real seconds (the world calls this first in every step).
  void BeginFrame(float dt);
  void BeginFixedStep() noexcept { in_fixed_step_ = true; }
  void EndFixedStep() noexcept { in_fixed_step_ = false; }

 private:
  float frame_step_ = 0.0f;
  float unscaled_step_ = 0.0f;
  float time_scale_ = 1.0f;
  float fixed_step_ = kDefaultFixedStep;
  float fixed_unscaled_step_ = kDefaultFixedStep;
  float max_step_ = kDefaultMaxStep;
  bool in_fixed_step_ = false;
  double time_ = 0.0;
  double unscaled_time_ = 0.0;
  std::int64_t frame_count_ = 0;
  int target_frame_rate_ = -1;
  int vsync_count_ = 0;
  float display_refresh_rate_ = 60.0f;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace engine
