#pragma once
// What a stage number makes of a level, as indices into the colour and model lists: how many boxes
// are asked for, the colour and model of each, and the colours of the extra pieces. Everything comes
// from the seeded generator, so a stage always yields the same level; where the pieces land is not
// decided here.

#include <cstdint>
#include <vector>

namespace game {

class LevelRules {
 public:
  LevelRules() = delete;

  struct GiftPick {
    int colorIndex = 0;
    int modelIndex = 0;
    friend bool operator==(const GiftPick&, const GiftPick&) = default;
  };

  // The seed of the box count and of the extra pieces: the stage number plus 100, wrapping at the
  // 32-bit limit.
  [[nodiscard]] static std::int32_t CountSeed(int stageNum) noexcept;

  // From a generator seeded CountSeed: Next(min, min + clamp(stage ÷ 3, 0, max − min)).
  [[nodiscard]] static int RequestGiftBoxCount(int stageNum, int requestMin, int requestMax);
  // From a generator seeded with the stage number: per box, the colour index and THEN the model index.
  [[nodiscard]] static std::vector<GiftPick> GiftBoxPicks(int stageNum, int count, int colorCount, int modelCount);
  // From a fresh generator seeded CountSeed: the number of extra pieces, Next(min, max), then one
  // colour index per extra piece.
  [[nodiscard]] static std::vector<int> DummyColorIndices(int stageNum, int dummyMin, int dummyMax, int colorCount);
};

}  // namespace game
