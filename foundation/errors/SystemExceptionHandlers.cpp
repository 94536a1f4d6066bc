/*
 * Hands out tokens for handlers kept in the list this object itself is, and passes an exception on
 * to those handlers.
 */
#include "foundation/errors/SystemExceptionHandlers.h"

#include "engine/Errors.h"

namespace vemlo {

std::shared_ptr<SystemExceptionToken> SystemExceptionHandlers::Subscribe(SystemExceptionHandler handler) {
  // Empty when no shared pointer owns this object; checked before the add, so a refused call
  // leaves the list unchanged.
  const auto self = weak_from_this().lock();
  if (!self) throw engine::InvalidOperationError("SystemExceptionHandlers must be owned by a shared pointer to hand out tokens.");
  Add(handler);
  // The token sees this object as the list it is.
  std::shared_ptr<engine::CheckedList<SystemExceptionHandler>> list(self, static_cast<engine::CheckedList<SystemExceptionHandler>*>(this));
  return std::make_shared<SystemExceptionToken>(list, std::move(handler));
}

void SystemExceptionHandlers::CallAll(const VemloSystemException& exception) const {
  ForEach([&exception](const SystemExceptionHandler& handler) { handler(exception); });
}

}  // namespace vemlo
