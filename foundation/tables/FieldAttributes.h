#pragma once
// Marks that tell the editor's inspector how to draw a field. The run-time system only stores them;
// the drawers are editor tooling.

namespace vemlo {

// Draws a toggle value as one switch and its value.
class ToggleValueAttribute {};

// A reference that must be set; `ignoreTemplate` exempts template objects from the check.
class NotNoneAttribute {
 public:
  NotNoneAttribute() = default;
  explicit NotNoneAttribute(bool ignoreTemplate) noexcept : m_IgnoreTemplate(ignoreTemplate) {}
  [[nodiscard]] bool IsIgnoreTemplate() const noexcept { return m_IgnoreTemplate; }

 private:
  bool m_IgnoreTemplate = false;
};

// Shown, not editable.
class ShowOnlyAttribute {};

// A text that names an action.
class ActionStringValueAttribute {};

// The width of the field's label in a table.
class TableLabelWidthAttribute {
 public:
  explicit TableLabelWidthAttribute(int width) noexcept : m_LableWidth(width) {}
  [[nodiscard]] int GetWidth() const noexcept { return m_LableWidth; }

 private:
  int m_LableWidth;
};

}  // namespace vemlo
