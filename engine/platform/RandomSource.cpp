#include "engine/platform/RandomSource.h"

#include <chrono>
#include <cmath>
#include <random>
#include <string>

#include "engine/Errors.h"

namespace engine {

namespace {

std::uint64_t SplitMix64(std::uint64_t& x) noexcept {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint32_t RotateLeft(std::uint32_t x, int k) noexcept { return (x << k) | (x >> (32 - k)); }

std::uint64_t EntropySeed() {
  std::random_device device;
  const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ now;
}

}  // namespace

RandomSource::RandomSource() { Seed(EntropySeed()); }

RandomSource::RandomSource(World& /*world*/) : RandomSource() {}

void RandomSource::Seed(std::uint64_t seed) noexcept {
  // Spread the seed over the whole state; the last word is made odd so the state is never all zeros.
  std::uint64_t x = seed;
  const std::uint64_t a = SplitMix64(x);
  const std::uint64_t b = SplitMix64(x);
  state_ = {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(b),
            static_cast<std::uint32_t>(b >> 32) | 1u};
}

std::uint32_t RandomSource::NextBits() noexcept {
  // xoshiro128**: small, fast and well distributed; fully specified here, so runs repeat anywhere.
  const std::uint32_t result = RotateLeft(state_[1] * 5u, 7) * 9u;
  const std::uint32_t t = state_[1] << 9;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = RotateLeft(state_[3], 11);
  return result;
}

float RandomSource::NextFloat(float min, float max) {
  if (std::isnan(min) || std::isnan(max) || min > max)
    throw ArgumentOutOfRangeError("A random range needs min <= max; got [" + std::to_string(min) + ", " +
                                  std::to_string(max) + "].");
  // 2^24 evenly spaced steps from 0 to 1, both ends reachable and exact in single precision.
  const float u = static_cast<float>(NextBits() >> 8) * (1.0f / 16777215.0f);
  if (u >= 1.0f) return max;
  const float value = (1.0f - u) * min + u * max;  // cannot overflow where max - min would
  return value < min ? min : value > max ? max : value;
}

int RandomSource::NextInt(int min, int max) {
  if (min > max)
    throw ArgumentOutOfRangeError("A random range needs min <= max; got [" + std::to_string(min) + ", " +
                                  std::to_string(max) + ").");
  const auto span = static_cast<std::uint32_t>(static_cast<std::int64_t>(max) - min);
  if (span == 0) return min;
  // Rejection keeps every value equally likely: draw below the largest multiple of the span.
  const std::uint32_t limit = span * (0xFFFFFFFFu / span);
  std::uint32_t bits = NextBits();
  while (bits >= limit) bits = NextBits();
  return static_cast<int>(static_cast<std::int64_t>(min) + bits % span);
}

}  // namespace engine
