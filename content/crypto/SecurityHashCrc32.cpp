#include "content/crypto/SecurityHashCrc32.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "content/crypto/BinaryUtil.h"
#include "engine/Errors.h"
#include "engine/io/FileStream.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VEMLO_CRC32_FOLDING 1
// Compiled for the instructions it needs whatever the build's baseline; only called after the
// processor has been asked whether it has them.
#define VEMLO_FOLDING_CODE __attribute__((target("pclmul,sse4.1,ssse3")))
#endif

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

std::uint32_t UpdateWithTables(std::uint32_t crc, const std::uint8_t* p, std::size_t n) noexcept {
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

// Folding. Read most significant bit first, 16 bytes of the message are a polynomial of degree
// below 128, and the register after a message M fed from 0 is M x^32 mod P. Folding keeps a 128-bit
// value congruent, modulo P, to the message so far: a value X = H x^64 + L moved D bits further
// along is H (x^(D+64) mod P) + L (x^D mod P), two carry-less products of 64 by 32 bits that fit in
// 128 bits, and the next 16 bytes are XORed in. The register is then the table CRC, from 0, of the
// 16 bytes of the final value. Four values run side by side (64 bytes apart) to hide the latency of
// the multiplications.

// x^n mod P.
constexpr std::uint64_t PowerOfXModP(int n) {
  std::uint32_t r = 1;
  for (int i = 0; i < n; ++i) r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : r << 1;
  return r;
}

// Below this the tables are as fast: folding ends with a 16-byte table step whatever the length.
constexpr std::size_t kFoldingFrom = 64;

std::atomic<bool> g_force_tables{false};

bool DetectFolding() noexcept {
#ifdef VEMLO_CRC32_FOLDING
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
#else
  return false;
#endif
}

#ifdef VEMLO_CRC32_FOLDING

VEMLO_FOLDING_CODE inline __m128i ByteReversal() {
  return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// 16 message bytes as a polynomial: the first byte's top bit is the coefficient of x^127.
VEMLO_FOLDING_CODE inline __m128i LoadPolynomial(const std::uint8_t* p) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), ByteReversal());
}

// x moved along by the distance whose constants k holds (high: for H, low: for L), plus next.
VEMLO_FOLDING_CODE inline __m128i FoldInto(__m128i x, __m128i k, __m128i next) {
  const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
  const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

VEMLO_FOLDING_CODE std::uint32_t UpdateByFolding(std::uint32_t crc, const std::uint8_t* p, std::size_t n) noexcept {
  const __m128i by512 = _mm_set_epi64x(PowerOfXModP(512 + 64), PowerOfXModP(512));
  const __m128i by128 = _mm_set_epi64x(PowerOfXModP(128 + 64), PowerOfXModP(128));
  // The register counts as the first 32 bits of the message XORed into it.
  __m128i x0 = _mm_xor_si128(LoadPolynomial(p), _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
  __m128i x1 = LoadPolynomial(p + 16);
  __m128i x2 = LoadPolynomial(p + 32);
  __m128i x3 = LoadPolynomial(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    x0 = FoldInto(x0, by512, LoadPolynomial(p));
    x1 = FoldInto(x1, by512, LoadPolynomial(p + 16));
    x2 = FoldInto(x2, by512, LoadPolynomial(p + 32));
    x3 = FoldInto(x3, by512, LoadPolynomial(p + 48));
  }
  __m128i x = FoldInto(x0, by128, x1);
  x = FoldInto(x, by128, x2);
  x = FoldInto(x, by128, x3);
  for (; n >= 16; p += 16, n -= 16) x = FoldInto(x, by128, LoadPolynomial(p));
  alignas(16) std::uint8_t folded[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(folded), _mm_shuffle_epi8(x, ByteReversal()));
  return UpdateWithTables(UpdateWithTables(0, folded, 16), p, n);
}

#endif

}  // namespace

namespace crc32_paths {

bool ProcessorCanFold() noexcept {
  static const bool can = DetectFolding();
  return can;
}

bool Folding() noexcept { return ProcessorCanFold() && !g_force_tables.load(std::memory_order_relaxed); }

void ForceTables(bool force) noexcept { g_force_tables.store(force, std::memory_order_relaxed); }

std::uint32_t WithTables(std::uint32_t crc, engine::ByteSpan bytes) noexcept {
  return UpdateWithTables(crc, bytes.data(), bytes.size());
}

std::uint32_t WithFolding(std::uint32_t crc, engine::ByteSpan bytes) noexcept {
#ifdef VEMLO_CRC32_FOLDING
  if (bytes.size() >= kFoldingFrom && ProcessorCanFold()) return UpdateByFolding(crc, bytes.data(), bytes.size());
#endif
  return UpdateWithTables(crc, bytes.data(), bytes.size());
}

}  // namespace crc32_paths

const std::array<std::uint32_t, 256> SecurityHashCrc32::crc32_table = kSlicesTable[0];

std::uint32_t SecurityHashCrc32::Update(std::uint32_t crc, engine::ByteSpan bytes) noexcept {
  return crc32_paths::Folding() ? crc32_paths::WithFolding(crc, bytes) : crc32_paths::WithTables(crc, bytes);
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
  const auto file = engine::FileStream::OpenContent(path);
  std::size_t read = 0;
  do {
    read = file->Read(buffer);
    reg = Update(reg, engine::ByteSpan(buffer.data(), read));
  } while (read == kBufferSize);
  return reg == crc;
}

}  // namespace vemlo
