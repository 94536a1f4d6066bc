/*
 * Holds one process-wide PEM text behind a mutex; Get returns a copy made under the lock, so a
 * later Set cannot change it.
 */
#include "content/download/TrustedCertificates.h"

#include <mutex>

namespace vemlo {
namespace {

std::mutex& TrustMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& Pem() {
  static std::string pem;
  return pem;
}

}  // namespace

std::string TrustedCertificates::Get() {
  std::lock_guard lock(TrustMutex());
  return Pem();
}

void TrustedCertificates::Set(std::string pem) {
  std::lock_guard lock(TrustMutex());
  Pem() = std::move(pem);
}

}  // namespace vemlo
