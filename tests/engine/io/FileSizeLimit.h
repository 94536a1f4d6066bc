#pragma once
// Makes writes past a file size fail as a full disk would (EFBIG instead of ENOSPC), for this
// process and the length of a scope: the real I/O path fails, nothing is mocked.

#include <sys/resource.h>

#include <csignal>
#include <cstddef>

namespace engine::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::size_t bytes) {
    ok_ = ::getrlimit(RLIMIT_FSIZE, &before_) == 0;
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
    rlimit small = before_;
    small.rlim_cur = bytes;
    ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // Whether the limit is in force.
  [[nodiscard]] bool Set() const noexcept { return ok_; }

 private:
  rlimit before_{};
  void (*old_handler_)(int) = nullptr;
  bool ok_ = false;
};

}  // namespace engine::testing
