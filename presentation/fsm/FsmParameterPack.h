#pragma once
// Parameters shared by several flows: a controller takes each flow's packs' parameters as its global
// parameters (the first flow to bring a name wins).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "presentation/fsm/FsmFlow.h"

namespace vemlo {

class FsmParameterPack : public engine::DataAsset {
 public:
  using Parameter = FsmFlow::Parameter;

  [[nodiscard]] std::vector<std::shared_ptr<Parameter>>& GetParameters() noexcept { return m_Parameters; }
  [[nodiscard]] const std::vector<std::shared_ptr<Parameter>>& GetParameters() const noexcept { return m_Parameters; }

  // Appends a BOOL named "parameter".
  void AddNewParameter();
  // Appends a copy (reference index -1) of each given parameter whose name the pack does not hold
  // yet; names added earlier in the same call count. A null parameter is an ArgumentNullError, and
  // then nothing is added.
  void AddParameters(const std::vector<std::shared_ptr<Parameter>>& parameters);
  [[nodiscard]] bool Contains(std::string_view name) const;
  // Exchanges two parameters; nothing happens for a negative i, i == j, or an index outside the list.
  void Swap(int i, int j);
  // An index outside the list changes nothing.
  void RemoveParameter(int index);

  void ReadFields(const engine::AssetReader& reader) override;

  std::vector<std::shared_ptr<Parameter>> m_Parameters;

 private:
  friend class FsmController;
  // The names the last controller that took this pack's parameters copied, for the next to share.
  std::weak_ptr<const std::vector<std::string>> m_RuntimeNames;
};

}  // namespace vemlo
