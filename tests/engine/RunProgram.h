#pragma once
// Runs a program as a user would, for the tests of whole programs: a program path and its
// arguments, optionally environment variables set over the test's own, standard input empty,
// standard output and error captured, and the exit code. A program that outlives its time bound
// is killed with everything it started (it runs in a process group of its own), and the test
// fails. Spawned, never forked: the test process has threads.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace engine::testing {

// NAME, value pairs set for the program over the test's own environment.
using ProgramEnvironment = std::vector<std::pair<std::string, std::string>>;

struct ProgramResult {
  // The exit status; -1 when the program did not start, was killed or ended by a signal.
  int exitCode = -1;
  std::string out;
  std::string err;
  bool timedOut = false;

  // The last line of standard output.
  [[nodiscard]] std::string LastLine() const {
    std::string text = out;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const auto cut = text.rfind('\n');
    return cut == std::string::npos ? text : text.substr(cut + 1);
  }
};

namespace internal {

// The test's environment with `set` put over it.
inline std::vector<std::string> EnvironmentWith(const ProgramEnvironment& set) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const auto& [name, value] : set) replaced = replaced || text.starts_with(name + "=");
    if (!replaced) entries.push_back(text);
  }
  for (const auto& [name, value] : set) entries.push_back(name + "=" + value);
  return entries;
}

inline std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Closes what it holds when it goes.
struct Fd {
  int fd = -1;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace internal

inline ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                std::chrono::milliseconds bound = std::chrono::seconds(60), const ProgramEnvironment& environment = {}) {
  ProgramResult result;
  int out_ends[2], err_ends[2];
  if (::pipe2(out_ends, O_CLOEXEC) != 0 || ::pipe2(err_ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipes for " << program << ": " << std::strerror(errno);
    return result;
  }
  internal::Fd out_read{out_ends[0]}, out_write{out_ends[1]}, err_read{err_ends[0]}, err_write{err_ends[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_write.fd, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<std::string> argv_texts{program};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  auto env_texts = internal::EnvironmentWith(environment);
  auto argv = internal::Pointers(argv_texts);
  auto envp = internal::Pointers(env_texts);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  out_write.Close();
  err_write.Close();
  if (spawned != 0) {
    ADD_FAILURE() << "could not start " << program << ": " << std::strerror(spawned);
    return result;
  }

  // Both streams are read as they come, so a program that writes much to one never blocks. Once
  // the program has ended (seen without reaping it, so its group id stays its own), what it left
  // running is killed, which ends the streams.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  struct Stream {
    internal::Fd& fd;
    std::string& text;
  } streams[] = {{out_read, result.out}, {err_read, result.err}};
  bool ended = false;
  for (;;) {
    if (!ended) {
      siginfo_t info{};
      ended = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
      if (ended) ::kill(-pid, SIGKILL);
    }
    if (out_read.fd < 0 && err_read.fd < 0 && ended) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
      result.timedOut = true;
      ADD_FAILURE() << program << " did not end within " << bound.count() << " ms";
      return result;
    }
    pollfd polled[2];
    nfds_t count = 0;
    for (auto& stream : streams)
      if (stream.fd.fd >= 0) polled[count++] = {stream.fd.fd, POLLIN, 0};
    if (count == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (::poll(polled, count, 20) <= 0) continue;
    for (nfds_t i = 0; i < count; ++i) {
      if (polled[i].revents == 0) continue;
      for (auto& stream : streams) {
        if (stream.fd.fd != polled[i].fd) continue;
        char piece[65536];
        const auto got = ::read(stream.fd.fd, piece, sizeof piece);
        if (got > 0)
          stream.text.append(piece, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
          stream.fd.Close();
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace engine::testing
