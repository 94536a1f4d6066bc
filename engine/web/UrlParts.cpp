/*
 * Cuts a URL into parts from the outside in, then answers two questions from them: what may be
 * logged and whether credentials may be sent. Both start from Parse, whose empty fields carry the
 * failure: UrlForLog falls back to trimming the raw text, and MayCarryCredentials refuses.
 */
#include "engine/web/UrlParts.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>

namespace engine {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters, because std::tolower is undefined for a negative char.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool IsSchemeText(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

}  // namespace

UrlParts UrlParts::Parse(std::string_view url) {
  UrlParts parts;
  const auto separator = url.find("://");
  if (separator == std::string_view::npos || !IsSchemeText(url.substr(0, separator))) return parts;
  parts.scheme = Lower(url.substr(0, separator));
  std::string_view rest = url.substr(separator + 3);

  // The fragment goes first because it may hold a "?" itself: "/a#b?c" has the fragment "b?c" and
  // no query.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    parts.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  const auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  if (slash != std::string_view::npos) parts.path = std::string(rest.substr(slash));

  // The last "@" splits the authority, so "a@b@host" gives the user info "a@b" and the host
  // "host".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    parts.user_info = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) {
      UrlParts broken;  // an unclosed IPv6 literal: no host
      broken.scheme = parts.scheme;
      return broken;
    }
    parts.host = Lower(authority.substr(1, close - 1));
    authority = authority.substr(close + 1);
    if (!authority.empty() && authority.front() == ':') parts.port = std::string(authority.substr(1));
  } else {
    const auto colon = authority.rfind(':');
    // Without a colon the position is npos, and substr then takes the whole authority as the host.
    parts.host = Lower(authority.substr(0, colon));
    if (colon != std::string_view::npos) parts.port = std::string(authority.substr(colon + 1));
  }
  return parts;
}

std::string UrlForLog(std::string_view url) {
  const UrlParts parts = UrlParts::Parse(url);
  if (parts.scheme.empty()) {
    // Not an absolute URL: still drop anything after "?" or "#".
    return std::string(url.substr(0, url.find_first_of("?#")));
  }
  std::string out = parts.scheme + "://";
  // Parse took the brackets off, so a host with a colon gets them back; otherwise "[::1]:80" would
  // read "::1:80", with no visible end of the host.
  out += parts.host.find(':') != std::string::npos ? "[" + parts.host + "]" : parts.host;
  if (!parts.port.empty()) out += ":" + parts.port;
  out += parts.path;
  return out;
}

bool IsLoopbackHost(std::string_view host) {
  const std::string text = Lower(host);
  if (text == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

bool MayCarryCredentials(std::string_view url) {
  const UrlParts parts = UrlParts::Parse(url);
  if (parts.host.empty()) return false;
  if (parts.scheme == "https") return true;
  return parts.scheme == "http" && IsLoopbackHost(parts.host);
}

}  // namespace engine
