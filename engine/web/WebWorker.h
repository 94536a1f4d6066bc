#pragma once
// Internal: the engine's web worker, one thread that runs every transfer side by side and never
// calls back into request objects. Requests hand it their transfer and poll the shared state.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/web/WebTransfer.h"

namespace engine::internal {

class WebWorker {
 public:
  WebWorker();
  // Drops every transfer still running and joins the thread.
  ~WebWorker();
  WebWorker(const WebWorker&) = delete;
  WebWorker& operator=(const WebWorker&) = delete;

  // The process-wide worker, started on first use.
  static WebWorker& Shared();

  void Submit(std::shared_ptr<WebTransfer> transfer);
  // Something changed for a running transfer (cancelled, or its buffer drained).
  void Wake();
  // Transfers the worker holds (submitted and not yet ended or dropped).
  [[nodiscard]] std::size_t ActiveCount() const noexcept { return active_.load(std::memory_order_acquire); }

 private:
  struct Running;

  void Loop();

  void* multi_ = nullptr;  // the transfer multiplexer; touched by the worker thread only (and Wake)
  std::mutex mutex_;
  std::vector<std::shared_ptr<WebTransfer>> submitted_;
  bool stopping_ = false;
  std::atomic<std::size_t> active_{0};
  std::thread thread_;
};

}  // namespace engine::internal
