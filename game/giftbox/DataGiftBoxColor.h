#pragma once
// The colours of boxes and pieces: data assets that each hold a main and a sub material. Two colours
// are the same colour when their main materials are the same material object.

#include <memory>
#include <vector>

#include "engine/assets/DataAsset.h"
#include "engine/render/Material.h"

namespace game {

class DataGiftBoxColor : public engine::DataAsset {
 public:
  DataGiftBoxColor() = default;
  DataGiftBoxColor(std::shared_ptr<engine::Material> mainMat, std::shared_ptr<engine::Material> subMat)
      : m_MainMat(std::move(mainMat)), m_SubMat(std::move(subMat)) {}

  [[nodiscard]] bool IsSameColor(const DataGiftBoxColor& other) const noexcept { return m_MainMat == other.m_MainMat; }

  std::shared_ptr<engine::Material> m_MainMat;
  std::shared_ptr<engine::Material> m_SubMat;
};

class DataGiftBoxColorList : public engine::DataAsset {
 public:
  std::vector<std::shared_ptr<DataGiftBoxColor>> m_GiftBoxColorList;
};

}  // namespace game
