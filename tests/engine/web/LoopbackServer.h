#pragma once
// An HTTP (or HTTPS) server on 127.0.0.1 at a free port, serving from its own threads for the length
// of one test, and a gate at which its handlers can hold a response until the test lets it go. No
// wait here is unbounded: a held handler gives up after ten seconds, so a failing test cannot
// leave a server thread behind.

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "engine/ByteTestSupport.h"
#include "engine/web/TestCertificate.h"
#include "engine/web/WebWorker.h"

namespace engine::testing {

// Handlers wait here until the test opens it.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  // False when ten seconds passed first.
  bool Wait() {
    std::unique_lock lock(mutex_);
    return opened_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

class LoopbackServer {
 public:
  enum class Scheme { Http, Https };

  explicit LoopbackServer(Scheme scheme = Scheme::Http) : scheme_(scheme) {
    if (scheme == Scheme::Https) {
      std::ofstream(folder_.File("cert.pem")) << kTestCertificatePem;
      std::ofstream(folder_.File("key.pem")) << kTestKeyPem;
      server_ = std::make_unique<httplib::SSLServer>(folder_.File("cert.pem").c_str(), folder_.File("key.pem").c_str());
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    // One request per connection: a kept-alive connection would keep stop() waiting for it.
    server_->set_keep_alive_max_count(1);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(server_->is_running()) << "the loopback server did not start";
  }
  ~LoopbackServer() {
    gate.Open();
    server_->stop();
    thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  [[nodiscard]] httplib::Server& Http() noexcept { return *server_; }
  [[nodiscard]] int Port() const noexcept { return port_; }
  // "http://127.0.0.1:<port>" + path.
  [[nodiscard]] std::string Url(std::string_view path = "") const {
    return std::string(scheme_ == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  // What held handlers wait at; opened when the server goes.
  Gate gate;

 private:
  Scheme scheme_;
  TemporaryFolder folder_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
};

// A loopback URL on which nothing listens (a port that was just free), for refused connections.
inline std::string ClosedPortUrl(std::string_view path = "/") {
  const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(socket_fd);
  return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

// Polls as a frame loop would (every millisecond) until the request is done; false when `bound`
// passed first.
template <class Request>
bool PollUntilDone(Request& request, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!request.Poll()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Whether the web worker let go of every transfer (ended, aborted or stopped) within `bound`.
inline bool WebWorkerIdle(std::chrono::milliseconds bound = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (internal::WebWorker::Shared().ActiveCount() != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace engine::testing
