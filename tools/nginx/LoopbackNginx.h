#pragma once
// An nginx of its own on 127.0.0.1, for tests and benchmarks that need a real web server: it is
// started with a configuration generated in a folder of the caller's (its pid file, error log,
// access log and temporary paths all live there, so nothing of the system's is read or written),
// serves one root folder at a free port, optionally behind basic credentials read from a {PLAIN}
// user file, optionally sending each answer at a limited rate, and is stopped when the object goes.
// Under root its workers run as root too, so they can read what the test wrote. Its access log
// ends each line with the request's Range and If-Range headers ("-" when absent).

#include <string>
#include <sys/types.h>

namespace vemlo::tools {

class LoopbackNginx {
 public:
  struct Options {
    std::string root;              // the folder served
    std::string user, password;    // basic credentials on every path, when the user is not empty
    std::size_t bytes_per_second = 0;  // each answer's rate after its first 64 KiB; 0: as fast as it goes
  };

  // The nginx program, or empty when it is not installed.
  [[nodiscard]] static std::string Executable();

  // Writes the configuration into `work_folder` (which must exist) and starts nginx; returns once
  // it answers on its port. Raises engine::IoError, with the end of its error log, when it does
  // not start within a few seconds.
  LoopbackNginx(Options options, std::string work_folder);
  // Stops it and waits for it (killing it when it does not stop in time).
  ~LoopbackNginx();
  LoopbackNginx(const LoopbackNginx&) = delete;
  LoopbackNginx& operator=(const LoopbackNginx&) = delete;

  [[nodiscard]] int Port() const noexcept { return port_; }
  // "http://127.0.0.1:PORT" + path.
  [[nodiscard]] std::string Url(const std::string& path = "") const;
  [[nodiscard]] std::string ErrorLog() const;
  [[nodiscard]] std::string AccessLog() const;

 private:
  // One try on `port`; false when nginx exited (the port was taken meanwhile, say).
  bool StartOn(int port);
  void StopNow();

  Options options_;
  std::string folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace vemlo::tools
