#pragma once
// The certificate hook the downloads could attach. Its decision is the standard validation of the
// server's certificate: whatever its name says, it accepts only what that validation accepts, and
// nothing in the system attaches it.

#include <memory>

#include "engine/web/CertificateCheck.h"
#include "engine/web/WebRequest.h"

namespace vemlo {

class CertificateIgnore final : public engine::CertificateCheck {
 public:
  [[nodiscard]] bool Accept(engine::ByteSpan /*certificate*/, bool chainValid) override { return chainValid; }
};

class CertificateIgnoreUtil {
 public:
  static void IgnoreCertificate(engine::WebRequest& request) { request.SetCertificateCheck(std::make_shared<CertificateIgnore>()); }
};

}  // namespace vemlo
