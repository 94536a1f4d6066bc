#pragma once
// The marks a debug window reads off the fields it shows. They carry data only; the window that
// lays out controls from them belongs to the host. Saved values have a mark of their own
// (DebugMenuSaveAttribute.h).

#include <string>

#include "engine/types/FieldAttribute.h"

namespace vemlo {

// Shows the field, under a name of its own when one is given.
class DebugMenuFieldAttribute : public engine::FieldAttribute {
 public:
  DebugMenuFieldAttribute() = default;
  explicit DebugMenuFieldAttribute(std::string fieldName) : m_FieldName(std::move(fieldName)) {}
  [[nodiscard]] const std::string& FieldName() const noexcept { return m_FieldName; }

 private:
  std::string m_FieldName;
};

// A header line above the field.
class DebugMenuHeaderAttribute : public engine::FieldAttribute {
 public:
  explicit DebugMenuHeaderAttribute(std::string headerName) : m_HeaderName(std::move(headerName)) {}
  [[nodiscard]] const std::string& HeaderName() const noexcept { return m_HeaderName; }

 private:
  std::string m_HeaderName;
};

// Shown, not editable.
class DebugMenuReadonlyAttribute : public engine::FieldAttribute {};

// A drop-down whose choices are in another field; the function named by the second text is called
// when the choice changes (none by default).
class DebugMenuDropdownAttribute : public engine::FieldAttribute {
 public:
  explicit DebugMenuDropdownAttribute(std::string listFieldName) : m_ListFieldName(std::move(listFieldName)) {}
  DebugMenuDropdownAttribute(std::string listFieldName, std::string onChangedFuncName)
      : m_ListFieldName(std::move(listFieldName)), m_ChangedCallbackFunc(std::move(onChangedFuncName)) {}
  [[nodiscard]] const std::string& ListFieldName() const noexcept { return m_ListFieldName; }
  [[nodiscard]] const std::string& ChangedCallbackFunc() const noexcept { return m_ChangedCallbackFunc; }

 private:
  std::string m_ListFieldName;
  std::string m_ChangedCallbackFunc;
};

}  // namespace vemlo
