#pragma once
// The certificate authorities that downloads and token requests trust for https: the system's
// unless the host sets its own (a private storage server's authority, or a test's). There is no
// way to trust every certificate: a server whose chain does not verify is never used.

#include <string>

namespace vemlo {

class TrustedCertificates {
 public:
  // PEM text of one or more authorities; empty: the system's.
  [[nodiscard]] static std::string Get();
  static void Set(std::string pem);
  static void ResetForTests() { Set({}); }
};

}  // namespace vemlo
