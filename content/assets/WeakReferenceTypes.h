#pragma once
// Registers the weak references with the run-time type facility, so the loaders read them as
// records, their hooks run, the object collector finds them and saving writes them: identifier
// and labels are saved; what they loaded (m_Obj, m_path, m_Asset, m_SelectedGuid, the holders and
// the called flags) is transient and never saved.
//
// RegisterWeakReferenceTypes registers the framework's forms; a host registers its own typed forms
// and setups with the templates below (after RegisterWeakReferenceTypes), each under its name.
//
// A form is registered under the nearest of its weak-reference bases that is registered already
// (WeakReferenceAsset<T, U>, WeakReferenceAsset<T>, WeakReferenceAsset<>; a loading form derived
// from WeakReferenceObjectAsset<T> under that), so a field declared as any of them reads back the
// forms it holds. Register a typed base before the forms over it.

#include <string>
#include <type_traits>
#include <utility>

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

namespace internal {
// Registers R under `name` with `Base` as its weak-reference base, then `More...`.
template <class R, class Base, class... More, class... Declaration>
void RegisterWeakReferenceUnder(const std::string& name, Declaration... declaration) {
  engine::TypeRegistry::Register<R, Base, More...>(name, std::move(declaration)...);
}
// The same with the nearest registered of R's plain bases: WeakReferenceAsset<T, U> (an
// enumeration form), WeakReferenceAsset<T>, WeakReferenceAsset<>; R itself is passed by.
template <class R, class... More, class... Declaration>
void RegisterUnderNearestPlainBase(const std::string& name, Declaration... declaration) {
  using T = typename R::AssetType;
  using Typed = WeakReferenceAsset<T>;
  if constexpr (requires { typename R::LabelEnumType; }) {
    using Labelled = WeakReferenceAsset<T, typename R::LabelEnumType>;
    if constexpr (!std::is_same_v<R, Labelled>) {
      if (engine::Type::Of<Labelled>().IsRegistered()) return RegisterWeakReferenceUnder<R, Labelled, More...>(name, std::move(declaration)...);
    }
  }
  if constexpr (!std::is_same_v<R, Typed>) {
    if (engine::Type::Of<Typed>().IsRegistered()) return RegisterWeakReferenceUnder<R, Typed, More...>(name, std::move(declaration)...);
  }
  RegisterWeakReferenceUnder<R, WeakReferenceAsset<>, More...>(name, std::move(declaration)...);
}
}  // namespace internal

// A plain typed form: WeakReferenceAsset<T>, WeakReferenceAsset<T, U>, or a class derived from one
// without fields of its own.
template <class R>
void RegisterWeakReferenceAssetType(const std::string& name) {
  internal::RegisterUnderNearestPlainBase<R>(name);
}

// A loading form WeakReferenceObjectAsset<T> (or one derived from it without fields of its own).
template <class R>
void RegisterWeakReferenceObjectAssetType(const std::string& name) {
  using Loading = WeakReferenceObjectAsset<typename R::AssetType>;
  if constexpr (!std::is_same_v<R, Loading>) {
    if (engine::Type::Of<Loading>().IsRegistered()) return internal::RegisterWeakReferenceUnder<R, Loading>(name);
  }
  internal::RegisterUnderNearestPlainBase<R, WeakReferenceAssetSetup<>, engine::RecordHooks>(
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
