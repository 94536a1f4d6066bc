#pragma once
// The framework's system exception: how a system reports a fatal content failure to its handlers.
// It is built by the factories below and handed to handlers as a value; nothing raises it.

#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include "engine/Errors.h"
#include "engine/SystemError.h"
#include "engine/TypeName.h"

namespace vemlo {

class VemloSystemException : public engine::SystemError {
 public:
  // The severity the reporting system assigns; what the host does about it is the host's choice.
  enum class Code { RebootRequired = 0, UnRecoverbleError = 1 };

  VemloSystemException(Code code, const std::string& message) : SystemError(message), m_ErrorCode(code) {}
  VemloSystemException(Code code, const std::string& message, std::exception_ptr inner)
      : SystemError(message, std::move(inner)), m_ErrorCode(code) {}

  [[nodiscard]] Code ErrorCode() const noexcept { return m_ErrorCode; }

  static VemloSystemException CreateRebootRequiredError(const std::string& msg) { return {Code::RebootRequired, msg}; }
  static VemloSystemException CreateRebootRequiredError(const std::string& msg, int code) {
    VemloSystemException e(Code::RebootRequired, msg);
    e.SetHResult(code);
    return e;
  }
  // The source text is the reporting object's run-time type name; the object must not be null.
  template <class O>
  static VemloSystemException CreateRebootRequiredError(const std::string& msg, int code, const O* o) {
    if (!o) throw engine::ArgumentNullError("The reporting object cannot be null.");
    auto e = CreateRebootRequiredError(msg, code);
    e.SetSource(engine::TypeNameOf(typeid(*o)));
    return e;
  }
  template <class O>
  static VemloSystemException CreateRebootRequiredError(const std::string& msg, int code, const std::shared_ptr<O>& o) {
    return CreateRebootRequiredError(msg, code, o.get());
  }

  static VemloSystemException CreateUnRecoverbleError(const std::string& msg) { return {Code::UnRecoverbleError, msg}; }
  // Keeps `ex` itself as the inner exception and copies its message.
  static VemloSystemException CreateUnRecoverbleError(const std::exception_ptr& ex) {
    return {Code::UnRecoverbleError, engine::DescribeError(ex), ex};
  }

 private:
  Code m_ErrorCode;
};

}  // namespace vemlo
