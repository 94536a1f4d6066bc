#pragma once
// Debug settings of the scene: the vivid and pastel colour lists, kept for the debug tools; nothing in
// the game reads them.

#include <memory>

#include "foundation/singletons/Singleton.h"
#include "game/giftbox/DataGiftBoxColor.h"

namespace game {

class DebugManager : public vemlo::Singleton<DebugManager> {
 public:
  void ManagerInitialize() {}

  std::shared_ptr<DataGiftBoxColorList> m_DataGiftBoxColorListVivid;
  std::shared_ptr<DataGiftBoxColorList> m_DataGiftBoxColorListPastel;
};

}  // namespace game
