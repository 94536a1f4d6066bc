#pragma once
// A bare HTTP/1.1 client over a loopback socket, for checking what a server puts on the wire:
// the status line, the headers exactly as sent and the raw body bytes (chunk framing included).
// Each read gives up after a bound, so a stalling server shows as bytes that stopped coming.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vemlo::tools::testing {

struct WireReply {
  std::string raw;     // everything that came
  int status = 0;      // 0: no status line
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;    // the bytes after the blank line, as sent
  bool closed = false;  // the server closed the connection (else the wait ran out)

  // The value of a header (names compared ignoring case); none when it is missing.
  [[nodiscard]] std::optional<std::string> Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
      if (key.size() != name.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < key.size() && same; ++i) same = std::tolower(static_cast<unsigned char>(key[i])) == std::tolower(static_cast<unsigned char>(name[i]));
      if (same) return value;
    }
    return std::nullopt;
  }
  // The body of a chunked reply, decoded; the bytes of whole chunks only.
  [[nodiscard]] std::string Dechunked() const {
    std::string out;
    std::size_t at = 0;
    while (at < body.size()) {
      const auto line_end = body.find("\r\n", at);
      if (line_end == std::string::npos) break;
      const std::size_t size = std::stoul(body.substr(at, line_end - at), nullptr, 16);
      if (size == 0 || line_end + 2 + size > body.size()) break;
      out += body.substr(line_end + 2, size);
      at = line_end + 2 + size + 2;
    }
    return out;
  }
};

// Sends `head` (the request line and headers, without the final blank line) and then `body` to
// 127.0.0.1:port and reads until the server closes or `quiet` passes without a byte.
inline WireReply Exchange(int port, const std::string& head, std::chrono::milliseconds quiet = std::chrono::milliseconds(2000),
                          const std::string& body = "") {
  WireReply reply;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return reply;
  }
  const std::string request = head + "\r\n\r\n" + body;
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  char buffer[65536];
  for (;;) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(quiet.count())) <= 0) break;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      reply.closed = true;
      break;
    }
    reply.raw.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  const auto head_end = reply.raw.find("\r\n\r\n");
  if (head_end == std::string::npos || !reply.raw.starts_with("HTTP/1.1 ")) return reply;
  reply.status = std::stoi(reply.raw.substr(9, 3));
  std::size_t at = reply.raw.find("\r\n") + 2;
  while (at < head_end) {
    const auto end = reply.raw.find("\r\n", at);
    const std::string line = reply.raw.substr(at, end - at);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      reply.headers.emplace_back(line.substr(0, colon), value);
    }
    at = end + 2;
  }
  reply.body = reply.raw.substr(head_end + 4);
  return reply;
}

}  // namespace vemlo::tools::testing
