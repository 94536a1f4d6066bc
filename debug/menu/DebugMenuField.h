#pragma once
// One field as a debug window shows it: its run-time description, how it is shown, and the control
// that shows it.


#include "engine/Object.h"
#include "engine/types/MemberDescriptions.h"
#include "engine/ui/UiControl.h"

namespace vemlo {

class DebugMenuField {
 public:
  enum class E_TYPE { NONE = 0, BOOL = 1, INT = 2, FLOAT = 3, STRING = 4, ACTION = 5, DROPDOWN = 6, RECORDER = 7 };

  explicit DebugMenuField(engine::ListedField info) : m_Info(std::move(info)) {}

  void SetSubInfo(E_TYPE type, engine::Ref<engine::UiControl> menuItem) {
    m_Type = type;
    m_MenuItem = std::move(menuItem);
  }

  [[nodiscard]] const engine::ListedField& Info() const noexcept { return m_Info; }
  [[nodiscard]] E_TYPE Type() const noexcept { return m_Type; }
  [[nodiscard]] const engine::Ref<engine::UiControl>& MenuItem() const noexcept { return m_MenuItem; }

 private:
  engine::ListedField m_Info;
  E_TYPE m_Type = E_TYPE::NONE;
  engine::Ref<engine::UiControl> m_MenuItem;
};

}  // namespace vemlo
