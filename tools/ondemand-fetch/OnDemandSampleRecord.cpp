/*
 * Supplies the run-time side of the sample content classes: how a sign is copied, and how the
 * types become known by name. Registration has two targets: the type registry, which is shared by
 * the process and therefore checked type by type, and the bundle service passed in, which belongs
 * to one world and is filled on each call. Both the fetch client and the tree builder call it
 * before they read sample assets.
 */
#include "tools/ondemand-fetch/OnDemandSampleRecord.h"

namespace vemlo::tools {

// A sign without a banner gives a copy without one.
std::shared_ptr<engine::Component> OnDemandSampleSign::OnClone() const {
  auto copy = std::make_shared<OnDemandSampleSign>();
  copy->m_Title = m_Title;
  // The copy's reference names the same asset and loads it itself, keeping its own holder.
  if (m_Banner) {
    copy->m_Banner = std::make_shared<WeakReferenceObjectAsset<>>(*m_Banner);
    // Called on the copy once it has taken over what the original refers to; the original's
    // reference is left as it is.
    copy->m_Banner->AfterLoad();
  }
  return copy;
}

void RegisterOnDemandSampleTypes(engine::AssetBundles& bundles) {
  using engine::TypeDeclaration;
  using engine::TypeRegistry;
  // This one type stands for the whole set that RegisterWeakReferenceTypes registers. The sample
  // types come after it because their fields are made of weak references.
  if (!engine::Type::Of<WeakReferenceAsset<>>().IsRegistered()) RegisterWeakReferenceTypes();
  if (!engine::Type::Of<WeakReferenceAsset<engine::Object>>().IsRegistered())
    RegisterWeakReferenceAssetType<WeakReferenceAsset<engine::Object>>("WeakReferenceAssetObject");
  // Registered ahead of OnDemandSampleRecord, whose m_Look field is of this type.
  if (!engine::Type::Of<OnDemandSampleLookSetup>().IsRegistered())
    TypeRegistry::Register<OnDemandSampleLookSetup, engine::DataAsset, WeakReferenceAssetSetup<>, engine::RecordHooks>(
        OnDemandSampleLookSetup::kTypeName,
        WithSetupState(TypeDeclaration<OnDemandSampleLookSetup>()
                           .Field("m_Wanted", &OnDemandSampleLookSetup::m_Wanted)
                           .Field("m_Looks", &OnDemandSampleLookSetup::m_Looks)));
  // The tree builder finds weak references through registered fields, so a new weak-reference
  // member has to be listed here or its target will be absent from the bundle's list.
  if (!engine::Type::Of<OnDemandSampleRecord>().IsRegistered())
    TypeRegistry::Register<OnDemandSampleRecord, engine::DataAsset>(OnDemandSampleRecord::kTypeName,
                                                                   TypeDeclaration<OnDemandSampleRecord>()
                                                                       .Field("m_Title", &OnDemandSampleRecord::m_Title)
                                                                       .Field("m_Value", &OnDemandSampleRecord::m_Value)
                                                                       .Field("m_Other", &OnDemandSampleRecord::m_Other)
                                                                       .Field("m_Stats", &OnDemandSampleRecord::m_Stats)
                                                                       .Field("m_Icon", &OnDemandSampleRecord::m_Icon)
                                                                       .Field("m_Story", &OnDemandSampleRecord::m_Story)
                                                                       .Field("m_Look", &OnDemandSampleRecord::m_Look)
                                                                       .Field("m_Friends", &OnDemandSampleRecord::m_Friends)
                                                                       .Field("m_FriendGroups", &OnDemandSampleRecord::m_FriendGroups));
  if (!engine::Type::Of<OnDemandSampleSign>().IsRegistered())
    TypeRegistry::Register<OnDemandSampleSign, engine::Component>(OnDemandSampleSign::kTypeName,
                                                                 TypeDeclaration<OnDemandSampleSign>()
                                                                     .Field("m_Title", &OnDemandSampleSign::m_Title)
                                                                     .Field("m_Banner", &OnDemandSampleSign::m_Banner));
  // The same kTypeName serves the registry and the bundle service, so a document's "$type" leads
  // to the same class in both.
  bundles.RegisterDataAssetType<OnDemandSampleRecord>(OnDemandSampleRecord::kTypeName);
  bundles.RegisterDataAssetType<OnDemandSampleLookSetup>(OnDemandSampleLookSetup::kTypeName);
  bundles.RegisterDataAssetType<WeakReferenceEntityManualLoadSetup>("WeakReferenceEntityManualLoadSetup");
  bundles.RegisterComponentType<OnDemandSampleSign>(OnDemandSampleSign::kTypeName);
}

}  // namespace vemlo::tools
