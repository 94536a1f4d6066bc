/*
 * Runs a private nginx as a child process and ties its life to one object. The constructor
 * prepares the work folder, then tries up to three ports; each try writes a configuration, spawns
 * the program and polls until the port accepts a connection or the child exits. The child's
 * process id is the shared state: -1 means there is no child to signal or reap, and every path
 * that reaps the child sets it back. The logs are read from the work folder on request, so they
 * can still be read after a failed start.
 */
#include "tools/nginx/LoopbackNginx.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/io/IoErrors.h"

// Declared at global scope because inside the namespace it would name a different variable; the
// child gets this environment unchanged.
extern char** environ;

namespace vemlo::tools {
namespace {

// A file that cannot be opened reads as empty text, so the logs can be asked for before nginx has
// created them.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A loopback port that was free a moment ago.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  // The port field is still zero here, which makes the kernel pick a free port; getsockname then
  // tells which one it was.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  // Zero when no port could be had. The socket is closed by now, so another process may take the
  // port before nginx binds it, which is why the constructor tries more than once.
  return port;
}

// A completed connection is enough; no request is sent, so the probe adds no request line to the
// access log.
bool Answers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

std::string LoopbackNginx::Executable() {
  // The usual install folders come before PATH, since an ordinary user's PATH often lacks the sbin
  // folders.
  std::vector<std::string> candidates = {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/local/nginx/sbin/nginx"};
  if (const char* path = std::getenv("PATH")) {
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');)
      if (!folder.empty()) candidates.push_back(folder + "/nginx");
  }
  // The first executable candidate wins, so the order of the list is the order of preference.
  for (const auto& candidate : candidates)
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  return {};
}

LoopbackNginx::LoopbackNginx(Options options, std::string work_folder) : options_(std::move(options)), folder_(std::move(work_folder)) {
  if (Executable().empty()) throw engine::IoError("nginx is not installed (scripts/setup installs it).");
  // These names must match the temp path lines of the configuration that StartOn writes.
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) std::filesystem::create_directories(folder_ + "/" + temp);
  if (!options_.user.empty()) {
    const std::string users = folder_ + "/users";
    std::ofstream(users) << options_.user << ":{PLAIN}" << options_.password << "\n";
    ::chmod(users.c_str(), 0600);
  }
  // A constructor that throws runs no destructor, so each failed StartOn must itself leave no
  // child behind.
  for (int attempt = 0; attempt < 3; ++attempt)
    if (StartOn(FreePort())) return;
  throw engine::IoError("nginx did not start on loopback: " + ErrorLog());
}

LoopbackNginx::~LoopbackNginx() { StopNow(); }

bool LoopbackNginx::StartOn(int port) {
  const std::string f = folder_;
  std::ofstream config(f + "/nginx.conf");
  if (::geteuid() == 0) config << "user root;\n";  // workers that can read what the caller wrote
  // Staying in the foreground keeps the master as the direct child; a daemon would fork away, and
  // the wait below would take the exit of the first process for a failed start.
  config << "daemon off;\n"
            "worker_processes 1;\n"
            "pid " << f << "/nginx.pid;\n"
            "error_log " << f << "/error.log warn;\n"
            "events { worker_connections 256; }\n"
            "http {\n"
            "  log_format ranges escape=none '$remote_addr - [$time_local] \"$request\" $status $body_bytes_sent range=\"$http_range\" if_range=\"$http_if_range\"';\n"
            "  access_log " << f << "/access.log ranges;\n"
            "  client_body_temp_path " << f << "/client_body;\n"
            "  proxy_temp_path " << f << "/proxy;\n"
            "  fastcgi_temp_path " << f << "/fastcgi;\n"
            "  uwsgi_temp_path " << f << "/uwsgi;\n"
            "  scgi_temp_path " << f << "/scgi;\n"
            "  default_type application/octet-stream;\n"
            "  sendfile on;\n"
            "  server {\n"
            "    listen 127.0.0.1:" << port << ";\n"
            "    root " << options_.root << ";\n"
            "    autoindex off;\n";
  // Written under the same condition as the users file, so the directive never names a file that
  // was not made.
  if (!options_.user.empty()) config << "    auth_basic \"storage\";\n    auth_basic_user_file " << f << "/users;\n";
  if (options_.bytes_per_second > 0) config << "    limit_rate " << options_.bytes_per_second << ";\n    limit_rate_after 64k;\n";
  config << "  }\n}\n";
  // Closed before the spawn so that the whole text is on file when nginx reads it.
  config.close();

  const std::string program = Executable();
  const std::string conf = f + "/nginx.conf";
  const std::string error_log = f + "/error.log";
  const std::string output = f + "/output.log";
  // The -e option sets the error log from the first moment, before the configuration has been
  // read.
  std::vector<std::string> arguments = {program, "-p", f + "/", "-c", conf, "-e", error_log};
  // These pointers lead into the strings of the vector above, which must stay unchanged until the
  // spawn has returned.
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Appending keeps the output of earlier tries for the error message. The order matters: standard
  // error is then duplicated from the already redirected standard output.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // A group of its own, so that a last-resort kill reaches its workers too.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Zero makes the child's own id the group id, which the negative id in StopNow relies on.
  posix_spawnattr_setpgroup(&attributes, 0);
  const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // A failed spawn leaves the id unspecified, so it is reset before anything could signal it.
    pid_ = -1;
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // An early exit ends the try at once instead of using up the five seconds. The child is reaped
    // here, and its id must be forgotten because the system may give it to another process.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (Answers(port)) {
      port_ = port;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  StopNow();
  return false;
}

void LoopbackNginx::StopNow() {
  // Makes a second call harmless, and keeps kill from getting 0 or -1, which address whole sets of
  // processes.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);  // the fast shutdown: master and workers go
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  // Zero means the child is still running; its id or an error ends the loop.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid_, SIGKILL);  // its own group: the master and its workers
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
}

// The path is appended as it stands, so it has to bring its own leading slash.
std::string LoopbackNginx::Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

std::string LoopbackNginx::ErrorLog() const { return ReadText(folder_ + "/error.log") + ReadText(folder_ + "/output.log"); }

std::string LoopbackNginx::AccessLog() const { return ReadText(folder_ + "/access.log"); }

}  // namespace vemlo::tools
