#pragma once
// A routine wrapped so that an exception it throws, or one thrown by any routine it runs nested, is
// written to the engine log as an error ("<context>: <error>") and then ends it as it would have
// anyway: the routine controller that steps it ends silently, so without this the cause is lost.

#include <memory>
#include <string>

#include "engine/Routine.h"

namespace vemlo {

class ReportingRoutine final : public engine::IRoutine {
 public:
  ReportingRoutine(std::shared_ptr<engine::IRoutine> routine, std::shared_ptr<const std::string> context);

  [[nodiscard]] static std::shared_ptr<engine::IRoutine> Wrap(const engine::Routine& routine, std::string context);

  bool MoveNext() override;
  // A nested routine comes wrapped too, so its errors are reported where they are thrown.
  [[nodiscard]] engine::YieldValue Current() const override;

 private:
  std::shared_ptr<engine::IRoutine> m_Routine;
  std::shared_ptr<const std::string> m_Context;
};

}  // namespace vemlo
