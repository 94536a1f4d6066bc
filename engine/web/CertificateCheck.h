#pragma once
// A hook that a web request consults about the server's certificate during the TLS handshake, on
// the web worker's thread. It can only narrow the standard validation: a connection goes on when
// the standard validation of the chain and host name accepts it and the hook does too, so a hook
// can refuse a certificate (pinning) but never accept one that the validation refuses.

#include "engine/io/Bytes.h"

namespace engine {

class CertificateCheck {
 public:
  virtual ~CertificateCheck() = default;
  // `certificate` is the server's own certificate (DER); `chainValid` whether the standard
  // validation accepted its chain so far. May be called more than once in one handshake, and from
  // the web worker's thread: it must not touch main-thread state without its own guard.
  [[nodiscard]] virtual bool Accept(ByteSpan certificate, bool chainValid) = 0;
};

}  // namespace engine
