#pragma once
// The data-asset class of the example on-demand content: a title, a number, and references to
// two other records (in other bundles, in the example).

#include <memory>
#include <string>

#include "engine/assets/DataAsset.h"

namespace vemlo::tools {

class OnDemandSampleRecord final : public engine::DataAsset {
 public:
  static constexpr const char* kTypeName = "OnDemandSampleRecord";

  void ReadFields(const engine::AssetReader& reader) override {
    reader.Read("m_Title", m_Title);
    reader.Read("m_Value", m_Value);
    reader.Read("m_Other", m_Other);
    reader.Read("m_Stats", m_Stats);
  }

  std::string m_Title;
  int m_Value = 0;
  std::shared_ptr<OnDemandSampleRecord> m_Other;
  std::shared_ptr<OnDemandSampleRecord> m_Stats;
};

}  // namespace vemlo::tools
