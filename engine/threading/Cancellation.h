#pragma once
// Cooperative cancellation: a source requests it, the work it was handed a token of notices it.

#include <atomic>
#include <memory>
#include <string>

#include "engine/Disposable.h"
#include "engine/Errors.h"

namespace engine {

namespace internal {
struct CancellationState {
  std::atomic<bool> requested{false};
};
}  // namespace internal

class CancellationToken;

// Raised by work that stops because its cancellation was requested.
class OperationCanceledError : public Error {
 public:
  explicit OperationCanceledError(const std::string& what = "The operation was canceled.") : Error(what) {}
  OperationCanceledError(const CancellationToken& token, const std::string& what = "The operation was canceled.");
  [[nodiscard]] const std::shared_ptr<internal::CancellationState>& TokenState() const noexcept { return token_; }

 private:
  std::shared_ptr<internal::CancellationState> token_;
};

// What waiting on a cancelled pooled task reports as its cause.
class TaskCanceledError : public OperationCanceledError {
 public:
  explicit TaskCanceledError(const std::string& what = "A task was canceled.") : OperationCanceledError(what) {}
};

// A cheap copyable view of one source's request. A default token can never be cancelled.
class CancellationToken {
 public:
  CancellationToken() = default;

  [[nodiscard]] bool IsCancellationRequested() const noexcept {
    return state_ && state_->requested.load(std::memory_order_acquire);
  }
  [[nodiscard]] bool CanBeCanceled() const noexcept { return state_ != nullptr; }
  // Raises OperationCanceledError (carrying this token) once cancellation is requested.
  void ThrowIfCancellationRequested() const {
    if (IsCancellationRequested()) throw OperationCanceledError(*this);
  }

  // True when `error` was raised by ThrowIfCancellationRequested of this token (or a copy of it).
  [[nodiscard]] bool Raised(const OperationCanceledError& error) const noexcept;

  friend bool operator==(const CancellationToken& a, const CancellationToken& b) noexcept { return a.state_ == b.state_; }

 private:
  friend class CancellationTokenSource;
  friend class OperationCanceledError;
  explicit CancellationToken(std::shared_ptr<internal::CancellationState> state) noexcept : state_(std::move(state)) {}
  std::shared_ptr<internal::CancellationState> state_;
};

class CancellationTokenSource final : public IDisposable {
 public:
  CancellationTokenSource() : state_(std::make_shared<internal::CancellationState>()) {}

  // Requests cancellation; repeating it is harmless. A disposed source refuses with InvalidOperationError.
  void Cancel();
  [[nodiscard]] bool IsCancellationRequested() const noexcept { return state_->requested.load(std::memory_order_acquire); }
  [[nodiscard]] CancellationToken Token() const noexcept { return CancellationToken(state_); }
  // Tokens handed out stay readable; the source itself can no longer cancel.
  void Dispose() override { disposed_ = true; }
  [[nodiscard]] bool IsDisposed() const noexcept { return disposed_; }

 private:
  std::shared_ptr<internal::CancellationState> state_;
  bool disposed_ = false;  // the source belongs to one thread; its tokens go anywhere
};

inline OperationCanceledError::OperationCanceledError(const CancellationToken& token, const std::string& what)
    : Error(what), token_(token.state_) {}

inline bool CancellationToken::Raised(const OperationCanceledError& error) const noexcept {
  return state_ != nullptr && error.TokenState() == state_;
}

inline void CancellationTokenSource::Cancel() {
  if (disposed_) throw InvalidOperationError("The cancellation source has been disposed.");
  state_->requested.store(true, std::memory_order_release);
}

}  // namespace engine
