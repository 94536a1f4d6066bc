/*
 * Tells the run-time type registry how the weak-reference classes relate and which of their fields
 * it handles. The order of calls matters, because the helper templates look for the nearest base
 * that is registered already: the setup interface and the untyped base come first, then the typed
 * bases, then the loading forms, and last the path form and the data assets.
 */
#include "content/assets/WeakReferenceTypes.h"

namespace vemlo {

void RegisterWeakReferenceTypes() {
  using engine::TypeDeclaration;
  using engine::TypeRegistry;
  using Base = WeakReferenceAsset<>;
  TypeRegistry::Register<WeakReferenceAssetSetup<>>("WeakReferenceAssetSetup", TypeDeclaration<WeakReferenceAssetSetup<>>().AsInterface());
  // None of these four fields is marked transient, so they are what a saved reference carries.
  TypeRegistry::Register<Base>("WeakReferenceAsset", TypeDeclaration<Base>()
                                                         .Field("m_AssetGUID", &Base::m_AssetGUID).NonPublic()
                                                         .Field("m_StringLabel", &Base::m_StringLabel).NonPublic()
                                                         .Field("m_UlongLabel", &Base::m_UlongLabel).NonPublic()
                                                         .Field("m_Type", &Base::m_Type).NonPublic());
  // The typed bases first, so the forms over them are registered under them. The plain form over
  // the base object keeps the name hosts registered it under.
  RegisterWeakReferenceAssetType<WeakReferenceAsset<engine::Object>>("WeakReferenceAssetObject");
  RegisterWeakReferenceAssetType<WeakReferenceAssetEntity>("WeakReferenceAssetEntity");
  RegisterWeakReferenceAssetType<WeakReferenceAssetTexture>("WeakReferenceAssetTexture");
  // When a loading form ends up under a plain base, the helper also adds the setup interface, the
  // record hooks and the transient m_Obj and m_bCalledDeserialize. Under a registered loading base
  // it adds no fields.
  RegisterWeakReferenceObjectAssetType<WeakReferenceObjectAsset<>>("WeakReferenceObjectAsset");
  RegisterWeakReferenceObjectAssetType<WeakReferenceEntityAsset>("WeakReferenceEntityAsset");
  // Lists the base, the interface and the hooks by hand. Both fields are transient, so the path is
  // not saved and AfterLoad has to obtain it again.
  TypeRegistry::Register<WeakReferencePathAsset, Base, WeakReferenceAssetSetup<>, engine::RecordHooks>(
      "WeakReferencePathAsset", TypeDeclaration<WeakReferencePathAsset>()
                                    .Field("m_path", &WeakReferencePathAsset::m_path).NonPublic().Transient()
                                    .Field("m_bCalledDeserialize", &WeakReferencePathAsset::m_bCalledDeserialize).NonPublic().Transient());
  TypeRegistry::Register<WeakReferenceEntityManualLoadSetup, engine::DataAsset, WeakReferenceAssetSetup<>, engine::RecordHooks>(
      "WeakReferenceEntityManualLoadSetup",
      TypeDeclaration<WeakReferenceEntityManualLoadSetup>().Field("m_Assets", &WeakReferenceEntityManualLoadSetup::m_Assets).NonPublic());
  TypeRegistry::Register<OnDemandResourceBuildTest, engine::DataAsset>(
      "OnDemandResourceBuildTest", TypeDeclaration<OnDemandResourceBuildTest>()
                                       .Field("m_Asset", &OnDemandResourceBuildTest::m_Asset).NonPublic()
                                       .Field("m_Atlas", &OnDemandResourceBuildTest::m_Atlas).NonPublic());
}

}  // namespace vemlo
