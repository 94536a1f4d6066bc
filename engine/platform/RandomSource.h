#pragma once
// The engine's uniform random source. It starts unseeded (from the machine's entropy), so piece
// placement and the like differ from run to run; tests and replays seed it to repeat a run exactly.
// One per world: World::Service<RandomSource>().

#include <array>
#include <cstdint>

namespace engine {

class World;

class RandomSource {
 public:
  // Unseeded.
  RandomSource();
  explicit RandomSource(World& world);
  explicit RandomSource(std::uint64_t seed) { Seed(seed); }

  // Restarts the sequence: the same seed gives the same draws.
  void Seed(std::uint64_t seed) noexcept;

  // A float in [min, max], both ends included. min > max, or a bound that is not a number, is an
  // argument out-of-range error.
  [[nodiscard]] float NextFloat(float min, float max);
  // An integer in [min, max), max excluded; min itself when they are equal. min > max is an argument
  // out-of-range error.
  [[nodiscard]] int NextInt(int min, int max);
  // 32 raw bits.
  [[nodiscard]] std::uint32_t NextBits() noexcept;

 private:
  std::array<std::uint32_t, 4> state_{};
};

}  // namespace engine
