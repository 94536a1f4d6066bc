#pragma once
// The level build's seeded generator: a subtractive generator over a table of 55 integers, in the
// exact variant whose sequences the stages are made of, so that a stage number always yields the same
// boxes, colours and pieces on every platform. All its integer arithmetic is 32-bit and wraps.

#include <array>
#include <cstdint>

namespace game {

class SeededRandom {
 public:
  // Any 32-bit seed; negative seeds count by their magnitude (the lowest one as the highest).
  explicit SeededRandom(std::int32_t seed);

  // The next raw value, 0 to 2147483646.
  [[nodiscard]] std::int32_t InternalSample();
  // The next raw value scaled into [0, 1).
  [[nodiscard]] double Sample();
  // An integer in [minValue, maxValue), maxValue excluded; minValue when the two are equal, a
  // sample being drawn all the same. minValue > maxValue is an argument out-of-range error.
  [[nodiscard]] std::int32_t Next(std::int32_t minValue, std::int32_t maxValue);

 private:
  static constexpr std::int32_t MBIG = 2147483647;
  static constexpr std::int32_t MSEED = 161803398;

  std::array<std::int32_t, 56> m_SeedArray{};  // indices 1 to 55 are used
  int m_Inext = 0;
  int m_Inextp = 21;
};

}  // namespace game
