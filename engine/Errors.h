#pragma once
// The run-time errors that the framework and the engine raise. One family, so callers can catch
// either a specific kind or every engine error at once.

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A null or empty reference was used.
class NullReferenceError : public Error {
 public:
  explicit NullReferenceError(const std::string& what = "Object reference not set to an instance of an object.")
      : Error(what) {}
};

// A reference to an engine object that has been destroyed was used.
class MissingReferenceError : public Error {
 public:
  explicit MissingReferenceError(const std::string& what = "The object has been destroyed but is still being accessed.")
      : Error(what) {}
};

class KeyNotFoundError : public Error {
 public:
  explicit KeyNotFoundError(const std::string& what = "The given key was not present.") : Error(what) {}
};

class ArgumentError : public Error {
 public:
  explicit ArgumentError(const std::string& what = "Value does not fall within the expected range.") : Error(what) {}
};

class ArgumentNullError : public ArgumentError {
 public:
  explicit ArgumentNullError(const std::string& what = "Value cannot be null.") : ArgumentError(what) {}
};

class ArgumentOutOfRangeError : public ArgumentError {
 public:
  explicit ArgumentOutOfRangeError(const std::string& what = "Specified argument was out of the range of valid values.")
      : ArgumentError(what) {}
};

class InvalidOperationError : public Error {
 public:
  explicit InvalidOperationError(const std::string& what = "Operation is not valid due to the current state of the object.")
      : Error(what) {}
};

class InvalidCastError : public Error {
 public:
  explicit InvalidCastError(const std::string& what = "Specified cast is not valid.") : Error(what) {}
};

class NotSupportedError : public Error {
 public:
  explicit NotSupportedError(const std::string& what = "Specified method is not supported.") : Error(what) {}
};

class FormatError : public Error {
 public:
  explicit FormatError(const std::string& what = "Input string was not in a correct format.") : Error(what) {}
};

// Wraps the errors of work that ran elsewhere (a pooled job, several jobs), so the cause survives.
class AggregateError : public Error {
 public:
  explicit AggregateError(std::vector<std::exception_ptr> inner, const std::string& what = "One or more errors occurred.")
      : Error(what), inner_(std::move(inner)) {}
  explicit AggregateError(std::exception_ptr inner, const std::string& what = "One or more errors occurred.")
      : AggregateError(std::vector<std::exception_ptr>{std::move(inner)}, what) {}

  [[nodiscard]] const std::vector<std::exception_ptr>& InnerErrors() const noexcept { return inner_; }
  // The first wrapped error, or null when there is none.
  [[nodiscard]] std::exception_ptr InnerError() const noexcept { return inner_.empty() ? nullptr : inner_.front(); }

 private:
  std::vector<std::exception_ptr> inner_;
};

// The message of any exception, for logs; "unknown error" for a non-standard one.
std::string DescribeError(const std::exception_ptr& error);

}  // namespace engine
