#include "content/crypto/SecurityHashCrc32.h"

#include <bit>
#include <cstring>

#include "content/crypto/BinaryUtil.h"
#include "engine/Errors.h"
#include "engine/io/FileStream.h"

namespace vemlo {
namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7u;
constexpr int kSlices = 16;

using Table = std::array<std::array<std::uint32_t, 256>, kSlices>;

// slices[0] is the byte table; slices[k][i] is the register change of byte i followed by k zero
// bytes, so sixteen bytes fold into one step of sixteen table reads.
constexpr Table MakeSlices() {
  Table t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i << 24;
    for (int bit = 0; bit < 8; ++bit) c = (c & 0x80000000u) ? (c << 1) ^ kPolynomial : c << 1;
    t[0][i] = c;
  }
  for (int k = 1; k < kSlices; ++k)
    for (std::uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
  return t;
}

constexpr Table kSlicesTable = MakeSlices();

inline std::uint32_t LoadBigEndian(const std::uint8_t* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}

void FeedLittleEndian(SecurityHashCrc32& crc, std::uint64_t value, int size) {
  std::uint8_t bytes[8];
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  crc.HashCore(engine::ByteSpan(bytes, static_cast<std::size_t>(size)), 0, size);
}

}  // namespace

const std::array<std::uint32_t, 256> SecurityHashCrc32::crc32_table = kSlicesTable[0];

std::uint32_t SecurityHashCrc32::Update(std::uint32_t crc, engine::ByteSpan bytes) noexcept {
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  const auto& t = kSlicesTable;
  while (n >= 16) {
    const std::uint32_t a = crc ^ LoadBigEndian(p);
    const std::uint32_t b = LoadBigEndian(p + 4);
    const std::uint32_t c = LoadBigEndian(p + 8);
    const std::uint32_t d = LoadBigEndian(p + 12);
    crc = t[15][a >> 24] ^ t[14][(a >> 16) & 0xFF] ^ t[13][(a >> 8) & 0xFF] ^ t[12][a & 0xFF] ^
          t[11][b >> 24] ^ t[10][(b >> 16) & 0xFF] ^ t[9][(b >> 8) & 0xFF] ^ t[8][b & 0xFF] ^
          t[7][c >> 24] ^ t[6][(c >> 16) & 0xFF] ^ t[5][(c >> 8) & 0xFF] ^ t[4][c & 0xFF] ^
          t[3][d >> 24] ^ t[2][(d >> 16) & 0xFF] ^ t[1][(d >> 8) & 0xFF] ^ t[0][d & 0xFF];
    p += 16;
    n -= 16;
  }
  while (n-- > 0) crc = t[0][(crc >> 24) ^ *p++] ^ (crc << 8);
  return crc;
}

void SecurityHashCrc32::HashCore(engine::ByteSpan bytes, std::int32_t start, std::int32_t count) {
  if (count <= 0) return;
  if (start < 0 || static_cast<std::size_t>(start) + static_cast<std::size_t>(count) > bytes.size())
    throw engine::ArgumentOutOfRangeError("The range lies outside the bytes.");
  m_Hash = Update(m_Hash, bytes.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(count)));
}

engine::Bytes SecurityHashCrc32::HashFinal() {
  return {static_cast<std::uint8_t>(m_Hash), static_cast<std::uint8_t>(m_Hash >> 8),
          static_cast<std::uint8_t>(m_Hash >> 16), static_cast<std::uint8_t>(m_Hash >> 24)};
}

void SecurityHashCrc32::UpdateHash(const engine::Vector3& value) {
  UpdateHash(value.x);
  UpdateHash(value.y);
  UpdateHash(value.z);
}

void SecurityHashCrc32::UpdateHash(const engine::Quaternion& value) {
  UpdateHash(value.x);
  UpdateHash(value.y);
  UpdateHash(value.z);
  UpdateHash(value.w);
}

void SecurityHashCrc32::UpdateHash(std::string_view text) { m_Hash = Update(m_Hash, BinaryUtil::ToUTF16LE(text)); }

void SecurityHashCrc32::UpdateHash(engine::ByteSpan bytes) { m_Hash = Update(m_Hash, bytes); }

void SecurityHashCrc32::UpdateHash(engine::ByteSpan bytes, std::int32_t length) {
  if (length < 0 || static_cast<std::size_t>(length) > bytes.size())
    throw engine::ArgumentOutOfRangeError("The length lies outside the bytes.");
  m_Hash = Update(m_Hash, bytes.first(static_cast<std::size_t>(length)));
}

void SecurityHashCrc32::UpdateHash(std::int64_t value) { FeedLittleEndian(*this, static_cast<std::uint64_t>(value), 8); }
void SecurityHashCrc32::UpdateHash(std::int32_t value) {
  FeedLittleEndian(*this, static_cast<std::uint32_t>(value), 4);
}
void SecurityHashCrc32::UpdateHash(float value) { FeedLittleEndian(*this, std::bit_cast<std::uint32_t>(value), 4); }
void SecurityHashCrc32::UpdateHash(double value) { FeedLittleEndian(*this, std::bit_cast<std::uint64_t>(value), 8); }

bool SecurityHashCrc32::CheckFile(const std::string& path, std::uint32_t crc) {
  constexpr std::size_t kBufferSize = 4096;
  std::array<std::uint8_t, kBufferSize> buffer;
  std::uint32_t reg = 0xFFFFFFFFu;
  engine::FileStream file(path, engine::FileMode::Open, engine::FileAccess::Read);
  std::size_t read = 0;
  do {
    read = file.Read(buffer);
    reg = Update(reg, engine::ByteSpan(buffer.data(), read));
  } while (read == kBufferSize);
  return reg == crc;
}

}  // namespace vemlo
