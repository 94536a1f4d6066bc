#pragma once
// The one CRC-32 of content delivery: CRC-32/MPEG-2 (polynomial 0x04C11DB7, register starts at
// 0xFFFFFFFF, no reflection, no final XOR; "123456789" gives 0x0376E6E7). It is not the CRC-32 of
// zip and zlib, whose bits run the other way and whose result is inverted.

#include <array>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/crypto/HashAlgorithm.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"

namespace vemlo {

class SecurityHashCrc32 : public engine::HashAlgorithm {
 public:
  // Most-significant-bit-first table of the polynomial (entry 1 is 0x04C11DB7).
  static const std::array<std::uint32_t, 256> crc32_table;

  SecurityHashCrc32() = default;

  void Initialize() override { m_Hash = 0xFFFFFFFFu; }
  void HashCore(engine::ByteSpan bytes, std::int32_t start, std::int32_t count) override;
  // The register's 4 bytes, little-endian, not inverted.
  engine::Bytes HashFinal() override;
  [[nodiscard]] std::uint32_t GetCRC32() const noexcept { return m_Hash; }

  // Each value is fed in a fixed byte form: numbers little-endian, floats IEEE-754, texts as
  // their UTF-16LE code units, bool as one byte 1 or 0.
  void UpdateHash(const engine::Vector3& value);
  void UpdateHash(const engine::Quaternion& value);
  void UpdateHash(std::string_view text);
  void UpdateHash(const char* text) { UpdateHash(std::string_view(text)); }
  void UpdateHash(engine::ByteSpan bytes);
  // The first `length` bytes; a length beyond the bytes raises ArgumentOutOfRangeError.
  void UpdateHash(engine::ByteSpan bytes, std::int32_t length);
  void UpdateHash(std::int64_t value);
  void UpdateHash(std::int32_t value);
  void UpdateHash(float value);
  void UpdateHash(double value);
  template <class B>
    requires std::same_as<B, bool>
  void UpdateHash(B value) {
    const std::uint8_t byte = value ? 1 : 0;
    m_Hash = Update(m_Hash, engine::ByteSpan(&byte, 1));
  }

  // Whether the CRC of the file's content equals crc. The file is streamed through one 4096-byte
  // buffer; a missing file raises FileNotFoundError, one that is no regular file IoError
  // (FileStream::OpenContent).
  [[nodiscard]] static bool CheckFile(const std::string& path, std::uint32_t crc);

  // The register after feeding the bytes (the work of every operation above).
  [[nodiscard]] static std::uint32_t Update(std::uint32_t crc, engine::ByteSpan bytes) noexcept;

 private:
  std::uint32_t m_Hash = 0xFFFFFFFFu;
};

// The two ways Update advances the register, for tests and benchmarks. Long inputs are folded with
// carry-less multiplication where the processor has it (chosen once, at run time); everything
// else goes through the sliced tables. Both give the same register for the same bytes.
namespace crc32_paths {

[[nodiscard]] bool ProcessorCanFold() noexcept;
// Whether Update folds long inputs now: the processor can, and the tables are not forced.
[[nodiscard]] bool Folding() noexcept;
// Makes Update use the tables alone (true) or choose again (false); for tests of the fallback.
void ForceTables(bool force) noexcept;

[[nodiscard]] std::uint32_t WithTables(std::uint32_t crc, engine::ByteSpan bytes) noexcept;
// Folds whether or not the tables are forced; short inputs, the last bytes of long ones and
// processors that cannot fold go through the tables.
[[nodiscard]] std::uint32_t WithFolding(std::uint32_t crc, engine::ByteSpan bytes) noexcept;

}  // namespace crc32_paths

}  // namespace vemlo
