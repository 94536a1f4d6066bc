#pragma once
// Values paired with an on/off switch, for authored settings that may be left unused. In a file:
// {"m_Toggle": true, "m_Value": 2.5}; the vector forms hold {"x", "y", "z"}.

#include "engine/assets/AssetReader.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

namespace vemlo {

template <class V>
struct ToggleValue {
  ToggleValue() = default;
  explicit ToggleValue(V value) noexcept : m_Value(value) {}
  ToggleValue(bool toggle, V value) noexcept : m_Toggle(toggle), m_Value(value) {}

  bool m_Toggle = false;
  V m_Value{};
};

using ToggleFloat = ToggleValue<float>;
using ToggleInt = ToggleValue<int>;
using ToggleVector3 = ToggleValue<engine::Vector3>;

// A 2D value kept in a 3D vector whose z is 0.
struct ToggleVector2 : ToggleValue<engine::Vector3> {
  ToggleVector2() = default;
  explicit ToggleVector2(engine::Vector2 value) noexcept : ToggleValue({value.x, value.y, 0.0f}) {}
  ToggleVector2(bool toggle, engine::Vector2 value) noexcept : ToggleValue(toggle, {value.x, value.y, 0.0f}) {}
};

template <class V>
void ReadAsset(const engine::AssetReader& reader, ToggleValue<V>& value) {
  reader.Read("m_Toggle", value.m_Toggle);
  reader.Read("m_Value", value.m_Value);
}

}  // namespace vemlo
