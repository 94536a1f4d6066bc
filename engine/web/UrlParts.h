#pragma once
// The parts of an absolute URL that the web services decide on: its scheme, its host, and a text
// of it that is safe for logs. Parsing is lenient and never throws: a text that is not
// "scheme://authority..." has no scheme and no host.

#include <string>
#include <string_view>

namespace engine {

struct UrlParts {
  std::string scheme;     // lower case; empty when the text is not an absolute URL
  std::string user_info;  // what stands before "@" in the authority
  std::string host;       // lower case, without the brackets of an IPv6 literal
  std::string port;       // digits, or empty
  std::string path;       // from the first "/" after the authority up to "?" or "#"
  std::string query;      // after "?" up to "#", without either
  std::string fragment;   // after "#"

  [[nodiscard]] static UrlParts Parse(std::string_view url);
};

// The URL for logs: scheme, host, port and path, without user info, query or fragment (where
// credentials and signed tokens ride).
[[nodiscard]] std::string UrlForLog(std::string_view url);

// Whether the host is this machine's loopback: "localhost", 127.0.0.0/8 or ::1.
[[nodiscard]] bool IsLoopbackHost(std::string_view host);

// Whether credentials may ride on a request to the URL: https anywhere, http only to a loopback
// host. A text that is not an http or https URL never may.
[[nodiscard]] bool MayCarryCredentials(std::string_view url);

}  // namespace engine
