#pragma once
// Values paired with an on/off switch, for authored settings that may be left unused. In a file:
// {"m_Toggle": true, "m_Value": 2.5}; the vector forms hold {"x", "y", "z"}.

#include "engine/assets/AssetReader.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

namespace vemlo {

struct ToggleFloat {
  ToggleFloat() = default;
  explicit ToggleFloat(float value) noexcept : m_Value(value) {}
  ToggleFloat(bool toggle, float value) noexcept : m_Toggle(toggle), m_Value(value) {}

  bool m_Toggle = false;
  float m_Value = 0.0f;
};

struct ToggleInt {
  ToggleInt() = default;
  explicit ToggleInt(int value) noexcept : m_Value(value) {}
  ToggleInt(bool toggle, int value) noexcept : m_Toggle(toggle), m_Value(value) {}

  bool m_Toggle = false;
  int m_Value = 0;
};

// A 2D value kept in a 3D vector whose z is 0.
struct ToggleVector2 {
  ToggleVector2() = default;
  explicit ToggleVector2(engine::Vector2 value) noexcept : m_Value{value.x, value.y, 0.0f} {}
  ToggleVector2(bool toggle, engine::Vector2 value) noexcept : m_Toggle(toggle), m_Value{value.x, value.y, 0.0f} {}

  bool m_Toggle = false;
  engine::Vector3 m_Value;
};

struct ToggleVector3 {
  ToggleVector3() = default;
  explicit ToggleVector3(engine::Vector3 value) noexcept : m_Value(value) {}
  ToggleVector3(bool toggle, engine::Vector3 value) noexcept : m_Toggle(toggle), m_Value(value) {}

  bool m_Toggle = false;
  engine::Vector3 m_Value;
};

namespace internal {
template <class Toggle>
void ReadToggle(const engine::AssetReader& reader, Toggle& value) {
  reader.Read("m_Toggle", value.m_Toggle);
  reader.Read("m_Value", value.m_Value);
}
}  // namespace internal

inline void ReadAsset(const engine::AssetReader& reader, ToggleFloat& value) { internal::ReadToggle(reader, value); }
inline void ReadAsset(const engine::AssetReader& reader, ToggleInt& value) { internal::ReadToggle(reader, value); }
inline void ReadAsset(const engine::AssetReader& reader, ToggleVector2& value) { internal::ReadToggle(reader, value); }
inline void ReadAsset(const engine::AssetReader& reader, ToggleVector3& value) { internal::ReadToggle(reader, value); }

}  // namespace vemlo
