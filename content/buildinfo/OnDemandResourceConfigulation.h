#pragma once
// Tells whether on-demand content runs in simulation mode. On a device it never does.

#include <string>
#include <vector>

#include "foundation/singletons/SingletonCS.h"

namespace vemlo {

class IKeyValueLocator;

class OnDemandResourceConfigulation final : public SingletonCS<OnDemandResourceConfigulation> {
 public:
  struct SerializedStringList {
    std::vector<std::string> m_Strings;
    SerializedStringList() = default;
    explicit SerializedStringList(std::vector<std::string> strings) : m_Strings(std::move(strings)) {}
  };

  [[nodiscard]] bool IsSimulationMode() const noexcept { return false; }
  [[nodiscard]] bool IsFastSimulationMode() const noexcept { return false; }

  // Nothing to set up from the store.
  void Init(IKeyValueLocator& /*locator*/) {}

 protected:
  void OnDispose() override {}
};

}  // namespace vemlo
