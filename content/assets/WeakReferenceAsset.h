#pragma once
// A serialisable field that names an on-demand asset by its catalog identifier instead of holding
// it, so content can point at assets fetched later. This base and its typed forms only carry the
// identifier and a label; the forms that load (WeakReferenceObjectAsset, WeakReferencePathAsset,
// the setups) do it in their after-load hooks.
//
//   WeakReferenceAsset<>        the base: identifier, text label, enumeration label, type name
//   WeakReferenceAsset<T>       typed by the asset class T
//   WeakReferenceAsset<T, U>    with an enumeration label of U: LabelEnum, Label = its name
//   WeakReferenceAssetEntity    WeakReferenceAsset<T> over the engine's scene entity, and
//   WeakReferenceAssetTexture   over its 2D texture
//
// Main thread only.

#include <cstdint>
#include <string>
#include <type_traits>

#include "engine/Entity.h"
#include "engine/bundles/BundleAssets.h"
#include "engine/types/Type.h"

namespace vemlo {

template <class T = void, class U = void>
class WeakReferenceAsset;

template <>
class WeakReferenceAsset<void, void> {
 public:
  virtual ~WeakReferenceAsset() = default;

  // The text label.
  [[nodiscard]] virtual std::string Label() const { return m_StringLabel; }
  [[nodiscard]] virtual bool ValidateAsset(const std::string& /*path*/) const { return true; }
  // An enumeration value (as its number) as the stored label; 0 unless the form has an enumeration.
  [[nodiscard]] virtual std::uint64_t EnumToUlong(std::int64_t /*value*/) const { return 0; }

  [[nodiscard]] const std::string& AssetGUID() const noexcept { return m_AssetGUID; }
  [[nodiscard]] bool IsNone() const noexcept { return m_AssetGUID.empty(); }

  std::string m_AssetGUID;
  std::string m_StringLabel;
  std::uint64_t m_UlongLabel = 0;
  // The name of the asset class it was authored for; not read at run time.
  std::string m_Type;
};

template <class T>
class WeakReferenceAsset<T, void> : public WeakReferenceAsset<> {
 public:
  using AssetType = T;
};

template <class T, class U>
class WeakReferenceAsset : public WeakReferenceAsset<T> {
  static_assert(std::is_enum_v<U>, "the second argument of a weak reference is its label's enumeration");

 public:
  using LabelEnumType = U;

  [[nodiscard]] U LabelEnum() const {
    return static_cast<U>(static_cast<std::underlying_type_t<U>>(this->m_UlongLabel));
  }
  // The name of LabelEnum; a label that names no value is its number as text.
  [[nodiscard]] std::string Label() const override {
    const auto number = static_cast<std::int64_t>(static_cast<std::underlying_type_t<U>>(LabelEnum()));
    const auto type = engine::Type::Of<U>();
    if (type.IsRegistered())
      if (const auto* name = type.EnumNameOf(number)) return *name;
    return std::to_string(number);
  }
  [[nodiscard]] std::uint64_t EnumToUlong(std::int64_t value) const override {
    return static_cast<std::uint64_t>(static_cast<std::underlying_type_t<U>>(static_cast<U>(value)));
  }
  [[nodiscard]] std::uint64_t EnumToUlong(U value) const {
    return static_cast<std::uint64_t>(static_cast<std::underlying_type_t<U>>(value));
  }
  void OverrideEnumValue(U value) { this->m_UlongLabel = EnumToUlong(value); }
  [[nodiscard]] virtual bool IsFixedEnumMode() const = 0;
};

// The typed forms over the engine's scene entity and 2D texture.
using WeakReferenceAssetEntity = WeakReferenceAsset<engine::Entity>;
using WeakReferenceAssetTexture = WeakReferenceAsset<engine::BundleTexture>;

}  // namespace vemlo
