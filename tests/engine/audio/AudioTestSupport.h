#pragma once
// A world with a software mixer, a listener and a tap that keeps every mixed frame, so tests read
// exactly what was heard: where each sound starts and at what level.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/WorldTestSupport.h"
#include "engine/audio/SoftwareMixer.h"
#include "engine/audio/SoundListener.h"

namespace engine::testing {

// Every output frame mixed since it was made, left and right.
class MixCapture {
 public:
  explicit MixCapture(SoftwareMixer& mixer) {
    mixer.SetOutputTap([this](std::span<const float> samples) { samples_.insert(samples_.end(), samples.begin(), samples.end()); });
  }

  [[nodiscard]] std::int64_t Frames() const { return static_cast<std::int64_t>(samples_.size() / 2); }
  [[nodiscard]] float Left(std::int64_t frame) const { return samples_.at(static_cast<std::size_t>(2 * frame)); }
  [[nodiscard]] float Right(std::int64_t frame) const { return samples_.at(static_cast<std::size_t>(2 * frame + 1)); }
  // The first frame at or after `from` whose left sample is not silent, or -1.
  [[nodiscard]] std::int64_t FirstSound(std::int64_t from = 0, float threshold = 1e-6f) const {
    for (std::int64_t f = from; f < Frames(); ++f)
      if (std::fabs(Left(f)) > threshold) return f;
    return -1;
  }
  // The first silent frame at or after `from`, or -1.
  [[nodiscard]] std::int64_t FirstSilence(std::int64_t from = 0, float threshold = 1e-6f) const {
    for (std::int64_t f = from; f < Frames(); ++f)
      if (std::fabs(Left(f)) <= threshold) return f;
    return -1;
  }

 private:
  std::vector<float> samples_;
};

class MixerWorldTest : public WorldTest {
 protected:
  MixerWorldTest() { world.CreateEntity("Ears")->Add<SoundListener>(); }

  // Steps frames of `dt` until `seconds` of unscaled time have passed (dt 0.25 mixes 12000 frames).
  void StepSeconds(double seconds, float dt = 0.25f) {
    for (double t = 0.0; t < seconds - 1e-9; t += dt) world.Step(dt);
  }

  SoftwareMixer& mixer = world.Service<SoftwareMixer>();
  MixCapture capture{mixer};
};

}  // namespace engine::testing
