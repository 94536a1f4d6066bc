#pragma once
// The classes of the example on-demand content: a record with a title, a number, references to
// two other records (in other bundles, in the example) and weak references (an object, a raw
// file's path, a setup that picks one of its labelled references, a list and a list of lists of
// objects); the setup; a component for the
// example's entity template, with a weak reference of its own.
//
// RegisterOnDemandSampleTypes registers them (and the framework's weak references) with the
// run-time type facility and with the world's bundle service; registering twice is harmless.

#include <memory>
#include <string>
#include <vector>

#include "content/assets/WeakReferenceTypes.h"
#include "engine/Component.h"
#include "engine/assets/DataAsset.h"
#include "engine/bundles/AssetBundles.h"

namespace vemlo::tools {

// Picks the reference labelled as its m_Wanted says ("night" unless the file says otherwise).
class OnDemandSampleLookSetup final : public WeakReferenceAssetSetup<engine::Object> {
 public:
  static constexpr const char* kTypeName = "OnDemandSampleLookSetup";
  void ReadFields(const engine::AssetReader& reader) override { ReadRegisteredFields(reader); }
  [[nodiscard]] bool FilterOnDeserialize(const std::string& label) const override { return label == m_Wanted; }
  [[nodiscard]] std::vector<std::shared_ptr<Reference>> TakeAllReferenceAsset() const override { return m_Looks; }
  void OnInitAsset() override {}

  std::string m_Wanted = "night";
  std::vector<std::shared_ptr<Reference>> m_Looks;
};

class OnDemandSampleRecord final : public engine::DataAsset {
 public:
  static constexpr const char* kTypeName = "OnDemandSampleRecord";

  void ReadFields(const engine::AssetReader& reader) override { ReadRegisteredFields(reader); }

  std::string m_Title;
  int m_Value = 0;
  std::shared_ptr<OnDemandSampleRecord> m_Other;
  std::shared_ptr<OnDemandSampleRecord> m_Stats;
  std::shared_ptr<WeakReferenceObjectAsset<>> m_Icon;
  std::shared_ptr<WeakReferencePathAsset> m_Story;
  std::shared_ptr<OnDemandSampleLookSetup> m_Look;
  std::vector<std::shared_ptr<WeakReferenceObjectAsset<>>> m_Friends;
  std::vector<std::vector<std::shared_ptr<WeakReferenceObjectAsset<>>>> m_FriendGroups;
};

class OnDemandSampleSign final : public engine::Component {
 public:
  static constexpr const char* kTypeName = "OnDemandSampleSign";
  [[nodiscard]] std::shared_ptr<engine::Component> OnClone() const override;

  std::string m_Title;
  std::shared_ptr<WeakReferenceObjectAsset<>> m_Banner;
};

void RegisterOnDemandSampleTypes(engine::AssetBundles& bundles);

}  // namespace vemlo::tools
