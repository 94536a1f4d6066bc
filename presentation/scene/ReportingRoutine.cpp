/*
 * Decorates a routine so that an exception leaving one of its steps is logged with a context text,
 * then passed on; a nested routine gets the same wrapper as it is handed out by Current.
 */
#include "presentation/scene/ReportingRoutine.h"

#include "engine/Errors.h"
#include "engine/Log.h"

namespace vemlo {

ReportingRoutine::ReportingRoutine(std::shared_ptr<engine::IRoutine> routine, std::shared_ptr<const std::string> context)
    : m_Routine(std::move(routine)), m_Context(std::move(context)) {}

std::shared_ptr<engine::IRoutine> ReportingRoutine::Wrap(const engine::Routine& routine, std::string context) {
  return std::make_shared<ReportingRoutine>(routine.AsRoutine(), std::make_shared<const std::string>(std::move(context)));
}

bool ReportingRoutine::MoveNext() {
  try {
    return m_Routine->MoveNext();
  } catch (...) {
    engine::Log::Error(*m_Context + ": " + engine::DescribeError(std::current_exception()));
    // Rethrown unchanged, so the caller that steps the routine still sees the failure.
    throw;
  }
}

engine::YieldValue ReportingRoutine::Current() const {
  engine::YieldValue value = m_Routine->Current();
  if (!value.IsRoutine()) return value;
  // The context is shared by pointer, so nesting copies no text.
  return engine::YieldValue(std::static_pointer_cast<engine::IRoutine>(
      std::make_shared<ReportingRoutine>(value.Routine(), m_Context)));
}

}  // namespace vemlo
