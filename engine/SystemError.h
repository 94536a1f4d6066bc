#pragma once
// The base of system-level errors that are reported as values as well as raised: a message, an
// optional inner error, a numeric result code and a source text.

#include <exception>
#include <string>
#include <utility>

#include "engine/Errors.h"

namespace engine {

class SystemError : public Error {
 public:
  explicit SystemError(const std::string& message, std::exception_ptr inner = nullptr)
      : Error(message), inner_(std::move(inner)) {}

  [[nodiscard]] std::string Message() const { return what(); }
  [[nodiscard]] const std::exception_ptr& InnerException() const noexcept { return inner_; }
  [[nodiscard]] int HResult() const noexcept { return result_code_; }
  [[nodiscard]] const std::string& Source() const noexcept { return source_; }
  void SetSource(std::string source) { source_ = std::move(source); }

 protected:
  void SetHResult(int code) noexcept { result_code_ = code; }

 private:
  std::exception_ptr inner_;
  int result_code_ = 0;
  std::string source_;
};

}  // namespace engine
