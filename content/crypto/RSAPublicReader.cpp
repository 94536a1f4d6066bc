/*
 * Turns PEM text into a modulus and exponent by stripping the armour, decoding the base64 and
 * descending through nested DER elements. Each Read copies out one element's content, which the
 * next reader walks, so the order of the calls must follow the order of the fields.
 */
#include "content/crypto/RSAPublicReader.h"

#include <string>

#include "engine/Errors.h"
#include "engine/crypto/Base64.h"

namespace vemlo {
namespace {

constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";

void RemoveAll(std::string& text, std::string_view what) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

}  // namespace

engine::RsaPublicParameters RSAPublicReader::Parse(std::string_view pem) {
  std::string body(pem);
  RemoveAll(body, kBegin);
  RemoveAll(body, kEnd);
  // Goes before the lone "\n", which would otherwise leave each "\r" behind in the base64.
  RemoveAll(body, "\r\n");
  RemoveAll(body, "\n");
  return CreateParameter(engine::Base64Decode(body));
}

engine::RsaPublicParameters RSAPublicReader::CreateParameter(engine::ByteSpan der) {
  engine::ByteReader outer(der);
  const auto info = Read(outer, true);
  engine::ByteReader in_info(info);
  (void)Read(in_info, true);  // the algorithm identifier
  const auto bit_string = Read(in_info, true);  // its unused-bits byte 0 dropped
  engine::ByteReader in_bits(bit_string);
  const auto rsa_key = Read(in_bits, true);
  engine::ByteReader in_key(rsa_key);
  engine::RsaPublicParameters parameters;
  // Unlike the exponent, the modulus keeps a leading zero byte if the DER has one.
  parameters.modulus = Read(in_key, false);
  parameters.exponent = Read(in_key, true);
  return parameters;
}

engine::Bytes RSAPublicReader::Read(engine::ByteReader& reader, bool dropLeadingZero) {
  (void)reader.ReadByte();  // tag
  const std::uint8_t first = reader.ReadByte();
  std::size_t length = first;
  // With the top bit set, the low seven bits count the big-endian length bytes that follow: 82 01
  // 0A gives count 2 and length 266.
  if (first & 0x80) {
    const int count = first & 0x7F;
    if (count > 4) throw engine::ArgumentOutOfRangeError("the public key's length field is " + std::to_string(count) +
                                                       " bytes long; a length of at most 4 bytes is read");
    length = 0;
    for (int i = 0; i < count; ++i) length = (length << 8) | reader.ReadByte();
  }
  if (length == 0) return {};
  if (reader.PeekByte() == 0 && dropLeadingZero) {
    (void)reader.ReadByte();
    // Keeps the read within this element, since the dropped zero was part of its length.
    --length;
  }
  const auto bytes = reader.ReadBytes(length);
  return {bytes.begin(), bytes.end()};
}

}  // namespace vemlo
