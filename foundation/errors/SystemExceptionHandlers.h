#pragma once
// The ordered list of one system's system-exception handlers. It is itself a list (duplicates kept
// in subscription order) and hands out tokens, so it must be owned by a shared pointer.

#include <memory>

#include "engine/CheckedList.h"
#include "engine/Delegate.h"
#include "foundation/errors/VemloSystemException.h"
#include "foundation/util/Unsubscriber.h"

namespace vemlo {

using SystemExceptionHandler = engine::Delegate<void(const VemloSystemException&)>;
using SystemExceptionToken = Unsubscriber<SystemExceptionHandler>;

class SystemExceptionHandlers final : public engine::CheckedList<SystemExceptionHandler>,
                                      public std::enable_shared_from_this<SystemExceptionHandlers> {
 public:
  SystemExceptionHandlers() = default;

  // Appends the handler; disposing the token removes it again (the first equal entry) if it is
  // still there.
  std::shared_ptr<SystemExceptionToken> Subscribe(SystemExceptionHandler handler);

  // Calls every handler in list order with the same exception. Unguarded: the first handler that
  // throws stops the walk and the error reaches the caller; a handler that subscribes or disposes a
  // token meanwhile fails the walk with InvalidOperationError.
  void CallAll(const VemloSystemException& exception) const;
};

// A system whose fatal failures reach handlers subscribed on it.
class ISystemExceptionThrower {
 public:
  virtual ~ISystemExceptionThrower() = default;
  virtual std::shared_ptr<SystemExceptionToken> SubscribeSystemException(SystemExceptionHandler handler) = 0;
};

}  // namespace vemlo
