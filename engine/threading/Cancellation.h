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

class CancelToken;

// Raised by work that stops because its cancellation was requested.
class CanceledError : public Error {
 public:
  explicit CanceledError(const std::string& what = "the work was canceled") : Error(what) {}
  CanceledError(const CancelToken& token, const std::string& what = "the work was canceled");
  [[nodiscard]] const std::shared_ptr<internal::CancellationState>& TokenState() const noexcept { return token_; }

 private:
  std::shared_ptr<internal::CancellationState> token_;
};

// What waiting on a cancelled pooled task reports as its cause.
class JobCanceledError : public CanceledError {
 public:
  explicit JobCanceledError(const std::string& what = "the pooled job was canceled before it ran to its end") : CanceledError(what) {}
};

// A cheap copyable view of one source's request. A default token can never be cancelled.
class CancelToken {
 public:
  CancelToken() = default;

  [[nodiscard]] bool CancelRequested() const noexcept {
    return state_ && state_->requested.load(std::memory_order_acquire);
  }
  [[nodiscard]] bool CanBeCanceled() const noexcept { return state_ != nullptr; }
  // Raises CanceledError (carrying this token) once cancellation is requested.
  void ThrowIfCanceled() const {
    if (CancelRequested()) throw CanceledError(*this);
  }

  // True when `error` was raised by ThrowIfCanceled of this token (or a copy of it).
  [[nodiscard]] bool Raised(const CanceledError& error) const noexcept;

  friend bool operator==(const CancelToken& a, const CancelToken& b) noexcept { return a.state_ == b.state_; }

 private:
  friend class CancelSource;
  friend class CanceledError;
  explicit CancelToken(std::shared_ptr<internal::CancellationState> state) noexcept : state_(std::move(state)) {}
  std::shared_ptr<internal::CancellationState> state_;
};

class CancelSource final : public Disposable {
 public:
  CancelSource() : state_(std::make_shared<internal::CancellationState>()) {}

  // Requests cancellation; repeating it is harmless. A disposed source refuses with InvalidOperationError.
  void Cancel();
  [[nodiscard]] bool CancelRequested() const noexcept { return state_->requested.load(std::memory_order_acquire); }
  [[nodiscard]] CancelToken Token() const noexcept { return CancelToken(state_); }
  // Tokens handed out stay readable; the source itself can no longer cancel.
  void Dispose() override { disposed_ = true; }
  [[nodiscard]] bool IsDisposed() const noexcept { return disposed_; }

 private:
  std::shared_ptr<internal::CancellationState> state_;
  bool disposed_ = false;  // the source belongs to one thread; its tokens go anywhere
};

inline CanceledError::CanceledError(const CancelToken& token, const std::string& what)
    : Error(what), token_(token.state_) {}

inline bool CancelToken::Raised(const CanceledError& error) const noexcept {
  return state_ != nullptr && error.TokenState() == state_;
}

inline void CancelSource::Cancel() {
  if (disposed_) throw InvalidOperationError("this cancel source was disposed and can no longer cancel its tokens");
  state_->requested.store(true, std::memory_order_release);
}

}  // namespace engine
