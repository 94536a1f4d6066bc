/*
 * Keeps a table of 32 layer names whose array index is the layer number, and turns names into
 * numbers or bit masks. Name lookups scan upward from layer 0, so the lowest layer wins when two
 * share a name.
 */
#include "engine/Layers.h"

#include "engine/Errors.h"

namespace engine {

namespace {
void CheckLayer(int layer) {
  if (layer < 0 || layer > 31) throw ArgumentOutOfRangeError("A layer must be between 0 and 31.");
}
}  // namespace

const std::string& LayerTable::NameOf(int layer) const {
  CheckLayer(layer);
  return names_[static_cast<std::size_t>(layer)];
}

int LayerTable::IndexOf(std::string_view name) const noexcept {
  // Unnamed layers hold empty strings, so without this test an empty name would match the first of
  // them.
  if (name.empty()) return -1;
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return static_cast<int>(i);
  return -1;
}

void LayerTable::SetName(int layer, std::string name) {
  CheckLayer(layer);
  names_[static_cast<std::size_t>(layer)] = std::move(name);
}

std::uint32_t LayerTable::MaskOf(std::initializer_list<std::string_view> names) const noexcept {
  std::uint32_t mask = 0;
  for (auto name : names) {
    const int layer = IndexOf(name);
    // Keeps the -1 of an unknown name out of the shift. Layers 0 and 3 give 1 | 8 = 9.
    if (layer >= 0) mask |= Bit(layer);
  }
  return mask;
}

}  // namespace engine
