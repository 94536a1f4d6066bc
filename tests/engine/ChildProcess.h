#pragma once
// Forked children for tests that need a process of their own (other processes at a file, a
// process killed or given fewer rights): each child runs a body and leaves with _exit, never
// returning into the test framework; the parent waits for it within a time bound and kills it
// when the bound passes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace engine::testing {

class ChildProcess {
 public:
  // Starts `body` in a child; its result is the child's exit status (an exception is 99).
  explicit ChildProcess(const std::function<int()>& body) : pid_(::fork()) {
    if (pid_ != 0) return;
    int status = 99;
    try {
      status = body();
    } catch (...) {
    }
    ::_exit(status);
  }
  ~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      (void)Wait();
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  [[nodiscard]] bool Started() const noexcept { return pid_ > 0; }
  void Kill() const { ::kill(pid_, SIGKILL); }

  // The exit status, -1 when the child was killed by a signal; the child is killed when it has
  // not ended within `bound`.
  int Wait(std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "child " << pid_ << " did not end in time";
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
};

// A pipe whose read end the parent keeps and whose write end a child writes lines to.
class LinePipe {
 public:
  LinePipe() { EXPECT_EQ(::pipe(ends_), 0); }
  ~LinePipe() {
    CloseWriteEnd();
    if (ends_[0] >= 0) ::close(ends_[0]);
  }
  LinePipe(const LinePipe&) = delete;
  LinePipe& operator=(const LinePipe&) = delete;

  // In the child.
  void WriteLine(const std::string& line) const {
    const std::string text = line + "\n";
    (void)!::write(ends_[1], text.data(), text.size());
  }
  // In the parent, once the children are started.
  void CloseWriteEnd() {
    if (ends_[1] >= 0) ::close(ends_[1]);
    ends_[1] = -1;
  }
  // The next line, or false at the end (every writer gone).
  bool ReadLine(std::string& line) {
    line.clear();
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      char piece[4096];
      const auto n = ::read(ends_[0], piece, sizeof piece);
      if (n <= 0) return false;
      buffer_.append(piece, static_cast<std::size_t>(n));
    }
  }
  // A child blocks here until the parent closes its write end (a start line for many children).
  void WaitForEnd() const {
    char byte;
    while (::read(ends_[0], &byte, 1) > 0) {
    }
  }

 private:
  int ends_[2] = {-1, -1};
  std::string buffer_;
};

}  // namespace engine::testing
