#pragma once
// Volume in decibels as the mixer uses it: -80 dB and below is silence, +20 dB the loudest setting.

#include <cmath>

namespace engine::decibels {

inline constexpr float kMin = -80.0f;
inline constexpr float kMax = 20.0f;

// dB clamped to [-80, +20] (a value that is not a number counts as silence).
[[nodiscard]] inline float Clamp(float db) noexcept {
  if (!(db > kMin)) return kMin;
  return db < kMax ? db : kMax;
}

// 10^(dB / 20) of the clamped value; exactly 0 at -80 dB.
[[nodiscard]] inline float ToGain(float db) noexcept {
  const float clamped = Clamp(db);
  return clamped <= kMin ? 0.0f : std::pow(10.0f, clamped / 20.0f);
}

// 20 log10(level): dBFS of a level where 1 is full scale; minus infinity for silence.
[[nodiscard]] inline float FromLevel(double level) noexcept {
  return level > 0.0 ? static_cast<float>(20.0 * std::log10(level)) : -INFINITY;
}

}  // namespace engine::decibels
