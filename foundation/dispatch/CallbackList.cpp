#include "foundation/dispatch/CallbackList.h"

#include <string>

#include "engine/Errors.h"
#include "engine/Log.h"

namespace vemlo::internal {

void ReportHandlerError(std::string_view where, const std::exception_ptr& error) noexcept {
  try {
    engine::Log::Error("Exception in " + std::string(where) + ": " + engine::DescribeError(error));
  } catch (...) {
    // Reporting must never take the caller down.
  }
}

}  // namespace vemlo::internal
