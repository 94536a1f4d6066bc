#include "game/battle/LevelRules.h"

#include <algorithm>

#include "game/battle/SeededRandom.h"

namespace game {

std::int32_t LevelRules::CountSeed(int stageNum) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(stageNum) + 100u);
}

int LevelRules::RequestGiftBoxCount(int stageNum, int requestMin, int requestMax) {
  SeededRandom random(CountSeed(stageNum));
  // Only the extra count is clamped, not the bounds: bounds the wrong way round (a misconfigured scene)
  // reach Next, which refuses them, rather than being quietly swapped into a level nobody configured.
  const int third = stageNum / 3;
  const int span = requestMax - requestMin;
  const int extra = third < 0 ? 0 : (third > span ? span : third);
  return random.Next(requestMin, requestMin + extra);
}

std::vector<LevelRules::GiftPick> LevelRules::GiftBoxPicks(int stageNum, int count, int colorCount, int modelCount) {
  SeededRandom random(stageNum);
  std::vector<GiftPick> picks;
  picks.reserve(static_cast<std::size_t>(std::max(0, count)));
  for (int i = 0; i < count; ++i) {
    // Two draws in this order: the colour first, then the model.
    const int colorIndex = random.Next(0, colorCount);
    const int modelIndex = random.Next(0, modelCount);
    picks.push_back({colorIndex, modelIndex});
  }
  return picks;
}

std::vector<int> LevelRules::DummyColorIndices(int stageNum, int dummyMin, int dummyMax, int colorCount) {
  SeededRandom random(CountSeed(stageNum));
  const int count = random.Next(dummyMin, dummyMax);
  std::vector<int> colors;
  colors.reserve(static_cast<std::size_t>(std::max(0, count)));
  for (int i = 0; i < count; ++i) colors.push_back(random.Next(0, colorCount));
  return colors;
}

}  // namespace game
