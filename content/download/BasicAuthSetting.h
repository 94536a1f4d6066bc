#pragma once
// Basic-authentication credentials for a download. The password is wiped when the setting goes.

#include <string>
#include <utility>

#include "engine/crypto/SecureWipe.h"

namespace vemlo {

class BasicAuthSetting {
 public:
  BasicAuthSetting(std::string name, std::string password) : UserName(std::move(name)), Password(std::move(password)) {}
  ~BasicAuthSetting() { engine::SecureWipe(Password); }
  BasicAuthSetting(const BasicAuthSetting&) = default;
  BasicAuthSetting& operator=(const BasicAuthSetting&) = default;

  std::string UserName;
  std::string Password;
};

}  // namespace vemlo
