#pragma once
// The 32 named layers of a world. Layer 0 is "Default"; scene content names the others.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace engine {

class LayerTable {
 public:
  LayerTable() { names_[0] = "Default"; }

  // The name of a layer; empty for an unnamed one. Out of range is an argument error.
  [[nodiscard]] const std::string& NameOf(int layer) const;
  // The layer of a name, or -1 when no layer has it.
  [[nodiscard]] int IndexOf(std::string_view name) const noexcept;
  void SetName(int layer, std::string name);
  // The mask of the named layers; unknown names add nothing.
  [[nodiscard]] std::uint32_t MaskOf(std::initializer_list<std::string_view> names) const noexcept;

  [[nodiscard]] static constexpr std::uint32_t Bit(int layer) noexcept { return 1u << static_cast<unsigned>(layer); }
  static constexpr std::uint32_t kEverything = 0xFFFFFFFFu;

 private:
  std::array<std::string, 32> names_;
};

}  // namespace engine
