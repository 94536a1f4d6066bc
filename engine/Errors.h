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
  explicit NullReferenceError(const std::string& what = "an empty reference was used")
      : Error(what) {}
};

// A reference to an engine object that has been destroyed was used.
class DestroyedObjectError : public Error {
 public:
  explicit DestroyedObjectError(const std::string& what = "the engine object was destroyed and cannot be used any more")
      : Error(what) {}
};

class KeyNotFoundError : public Error {
 public:
  explicit KeyNotFoundError(const std::string& what = "nothing is stored under the key") : Error(what) {}
};

class ArgumentError : public Error {
 public:
  explicit ArgumentError(const std::string& what = "an argument is not one the call accepts") : Error(what) {}
};

class ArgumentNullError : public ArgumentError {
 public:
  explicit ArgumentNullError(const std::string& what = "a required argument is null") : ArgumentError(what) {}
};

class ArgumentOutOfRangeError : public ArgumentError {
 public:
  explicit ArgumentOutOfRangeError(const std::string& what = "an argument lies outside its allowed range")
      : ArgumentError(what) {}
};

class InvalidOperationError : public Error {
 public:
  explicit InvalidOperationError(const std::string& what = "the call is not allowed in the object's present state")
      : Error(what) {}
};

class InvalidCastError : public Error {
 public:
  explicit InvalidCastError(const std::string& what = "the value is not of the requested type") : Error(what) {}
};

class NotSupportedError : public Error {
 public:
  explicit NotSupportedError(const std::string& what = "the object does not offer this operation") : Error(what) {}
};

class FormatError : public Error {
 public:
  explicit FormatError(const std::string& what = "the text or bytes are not in the expected form") : Error(what) {}
};

// Wraps the errors of work that ran elsewhere (a pooled job, several jobs), so the cause survives.
class AggregateError : public Error {
 public:
  explicit AggregateError(std::vector<std::exception_ptr> inner, const std::string& what = "work that ran elsewhere failed")
      : Error(what), inner_(std::move(inner)) {}
  explicit AggregateError(std::exception_ptr inner, const std::string& what = "work that ran elsewhere failed")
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
