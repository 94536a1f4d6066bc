#pragma once
// Registers the weak references with the run-time type facility, so the loaders read them as
// records, their hooks run, the object collector finds them and saving writes them: identifier
// and labels are saved; what they loaded (m_Obj, m_path, m_Asset, m_SelectedGuid, the holders and
// the called flags) is transient and never saved.
//
// RegisterWeakReferenceTypes registers the framework's forms; a host registers its own typed forms
// and setups with the templates below (after RegisterWeakReferenceTypes), each under its name.

#include <string>

#include "content/assets/WeakReferenceAssetSetup.h"
#include "engine/types/TypeDeclaration.h"
#include "engine/types/TypeRegistry.h"

namespace vemlo {

// A tooling-side data asset that names an asset and an atlas texture; nothing at run time reads it.
class OnDemandResourceBuildTest final : public engine::DataAsset {
 public:
  void ReadFields(const engine::AssetReader& reader) override { ReadRegisteredFields(reader); }
  std::shared_ptr<WeakReferenceObjectAsset<>> m_Asset;
  std::shared_ptr<WeakReferenceAssetTexture> m_Atlas;
};

void RegisterWeakReferenceTypes();

// A plain typed form WeakReferenceAsset<T> (or a class derived from it without fields of its own).
template <class R>
void RegisterWeakReferenceAssetType(const std::string& name) {
  engine::TypeRegistry::Register<R, WeakReferenceAsset<>>(name);
}

// A loading form WeakReferenceObjectAsset<T> (or one derived from it without fields of its own).
template <class R>
void RegisterWeakReferenceObjectAssetType(const std::string& name) {
  engine::TypeRegistry::Register<R, WeakReferenceAsset<>, WeakReferenceAssetSetup<>, engine::RecordHooks>(
      name, engine::TypeDeclaration<R>()
                .Field("m_Obj", &R::m_Obj).Transient()
                .Field("m_bCalledDeserialize", &R::m_bCalledDeserialize).NonPublic().Transient());
}

// A setup's own state (a concrete setup declares its references in `declaration` first).
template <class S>
engine::TypeDeclaration<S> WithSetupState(engine::TypeDeclaration<S> declaration) {
  return std::move(declaration)
      .Field("m_Asset", &S::m_Asset).NonPublic().Transient()
      .Field("m_SelectedGuid", &S::m_SelectedGuid).NonPublic().Transient()
      .Field("m_bCalledDeserialize", &S::m_bCalledDeserialize).NonPublic().Transient();
}

}  // namespace vemlo
