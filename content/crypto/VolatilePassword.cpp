/*
 * Derives a password text from the bytes of a packaged key file. Create reads the file and wraps a
 * copy of its bytes in a password object, and ToString recomputes the text from them on each call.
 * The stored bytes are wiped when the object is destroyed.
 */
#include "content/crypto/VolatilePassword.h"

#include "content/buildinfo/PackagedFileReader.h"
#include "content/crypto/BinaryUtil.h"
#include "engine/Errors.h"
#include "engine/crypto/Digest.h"
#include "engine/crypto/SecureWipe.h"

namespace vemlo {

VolatilePassword::VolatilePassword(std::optional<engine::Bytes> keyFile) : m_Base(std::move(keyFile)) {}

VolatilePassword::~VolatilePassword() {
  if (m_Base) engine::SecureWipe(*m_Base);
}

std::shared_ptr<PriorityTask<VolatilePassword::Ptr>> VolatilePassword::Create(std::string_view path) {
  const auto reader = std::make_shared<PackagedFileReader>(KeyFilePath(path));
  const auto wrap = reader->next([](PackagedFileReader::Result keyFile) -> Ptr {
    return std::make_shared<const VolatilePassword>(keyFile ? std::optional<engine::Bytes>(*keyFile) : std::nullopt);
  });
  return wrap->ToOneStageTask();
}

std::string VolatilePassword::KeyFilePath(std::string_view path) { return std::string(path) + std::string(SUFFIX_BASE); }

std::string VolatilePassword::ToString() const {
  // Only a missing file throws; a present but empty one still yields a text.
  if (!m_Base) throw engine::ArgumentNullError("VolatilePassword: the key is null");
  const auto& b = *m_Base;
  // The two inputs are combined in both orders, so swapping the arguments of an HmacSha256 call
  // changes the password.
  auto hash = engine::Sha256(b);
  auto a = engine::HmacSha256(hash, b);
  auto c = engine::HmacSha256(b, hash);
  auto d = engine::HmacSha256(c, a);
  auto text = BinaryUtil::ToHex(d);
  for (auto* secret : {&hash, &a, &c, &d}) engine::SecureWipe(*secret);
  return text;
}

}  // namespace vemlo
