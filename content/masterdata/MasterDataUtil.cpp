/*
 * Turns key texts into key bytes and checks or splits short texts. The catalog key takes two
 * steps: the RSA step yields a little-endian number, and the catalog step takes its low 32 bytes
 * and turns them big-endian. The data key is instead derived from three texts by nested HMACs. No
 * state is kept between calls.
 */
#include "content/masterdata/MasterDataUtil.h"

#include <algorithm>

#include "content/masterdata/MasterDataDefine.h"
#include "engine/Errors.h"
#include "engine/crypto/Digest.h"
#include "engine/crypto/SecureWipe.h"

namespace vemlo {

engine::Bytes MasterDataUtil::RSAPublicKeyDecryption(const engine::RsaPublicParameters& key, const std::optional<std::string>& cipherData) {
  if (!cipherData) throw engine::ArgumentNullError("cipherData");
  // The conversion takes time that grows with the square of the digits: a number longer than
  // any below the modulus is refused before it. Leading zeros add nothing to its value.
  const std::string_view decimal = *cipherData;
  // An all-zero text keeps its last digit ("000" gives index 2, so "0"), because substr would
  // throw on npos.
  const auto first = std::min(decimal.find_first_not_of('0'), decimal.empty() ? 0 : decimal.size() - 1);
  const auto digits = decimal.substr(first);
  if (digits.size() > engine::BigEndianToDecimal(key.modulus).size())
    throw engine::FormatError("The encrypted catalog key has " + std::to_string(digits.size()) + " digits, more than the key's modulus has.");
  const auto c = engine::DecimalToBigEndian(digits);
  auto m = engine::ModPow(c, key.exponent, key.modulus);
  engine::Bytes form(m.rbegin(), m.rend());
  engine::SecureWipe(m);
  // The added zero byte keeps a set top bit from reading as a sign: a result of 0x80 becomes 80
  // 00.
  if (form.empty() || (form.back() & 0x80u) != 0) form.push_back(0);
  return form;
}

// Needs the little-endian order made above: the first 32 bytes are the least significant, so
// higher padding bytes fall away.
engine::Bytes MasterDataUtil::CatalogKey(engine::ByteSpan decryptedCP) {
  if (decryptedCP.size() < KEY_SIZE) throw MasterDataError("The catalog key is shorter than 32 bytes");
  engine::Bytes key(decryptedCP.begin(), decryptedCP.begin() + KEY_SIZE);
  std::reverse(key.begin(), key.end());
  return key;
}

// The arguments swap here; both are byte spans, so a mix-up would still compile.
engine::Bytes MasterDataUtil::makeHMAC(engine::ByteSpan message, engine::ByteSpan key) { return engine::HmacSha256(key, message); }

// K1 is the message of both first HMACs, keyed by K2 and K3; the second result then keys the HMAC
// over the first. Swapping K2 and K3 changes the key.
engine::Bytes MasterDataUtil::PasswordMakeLogic(std::string_view k1, std::string_view k2, std::string_view k3) {
  auto inner = makeHMAC(engine::AsBytes(k1), engine::AsBytes(k2));
  auto outerKey = makeHMAC(engine::AsBytes(k1), engine::AsBytes(k3));
  auto key = makeHMAC(inner, outerKey);
  engine::SecureWipe(inner);
  engine::SecureWipe(outerKey);
  return key;
}

// Slash, backslash, percent and space are refused, so a name stays one path segment.
bool MasterDataUtil::IsFetchableName(std::string_view name) noexcept {
  if (name.empty() || name.size() > MAX_NAME_LENGTH || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~!$&'()*+;=@").find(c) != std::string_view::npos;
  });
}

// Only the first delimiter splits: "a:b:c" at ':' gives "a" and "b:c". "a" and "a:" give the same
// pair.
StringPair MasterDataUtil::Split2(std::string_view text, char delimiter) {
  const auto at = text.find(delimiter);
  if (at == std::string_view::npos) return {std::string(text), std::string()};
  return {std::string(text.substr(0, at)), std::string(text.substr(at + 1))};
}

}  // namespace vemlo
