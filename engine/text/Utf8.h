#pragma once
// UTF-8 as every reader here checks it: no overlong forms, no surrogates, nothing past U+10FFFF.

#include <cstddef>
#include <cstdint>

namespace engine::utf8 {

// What a lead byte of several UTF-8 bytes allows: the sequence's length (0 for a byte that leads
// none, ASCII included), the range of the byte after it (the others are 80..BF), and its own bits.
struct Lead {
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  char32_t bits = 0;
};

constexpr Lead LeadOf(std::uint8_t b) noexcept {
  Lead lead;
  if (b >= 0xC2 && b <= 0xDF) {
    lead.length = 2, lead.bits = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    lead.length = 3, lead.bits = b & 0x0F;
    if (b == 0xE0) lead.low = 0xA0;
    if (b == 0xED) lead.high = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    lead.length = 4, lead.bits = b & 0x07;
    if (b == 0xF0) lead.low = 0x90;
    if (b == 0xF4) lead.high = 0x8F;  // nothing above U+10FFFF
  }
  return lead;
}

// Whether `c` may be byte `j` (1: the one after the lead) of the sequence `lead` begins.
constexpr bool Continues(const Lead& lead, std::size_t j, std::uint8_t c) noexcept {
  return j == 1 ? c >= lead.low && c <= lead.high : c >= 0x80 && c <= 0xBF;
}

// The length of the well-formed sequence of several bytes at the start of bytes[0, size), with its
// code point in `code`; 0 when the first byte leads none (an ASCII byte included) or the sequence
// is cut or broken.
constexpr std::size_t SequenceAt(const std::uint8_t* bytes, std::size_t size, char32_t& code) noexcept {
  if (size == 0) return 0;
  const Lead lead = LeadOf(bytes[0]);
  if (lead.length == 0 || size < lead.length) return 0;
  char32_t bits = lead.bits;
  for (std::size_t j = 1; j < lead.length; ++j) {
    if (!Continues(lead, j, bytes[j])) return 0;
    bits = (bits << 6) | (bytes[j] & 0x3F);
  }
  code = bits;
  return lead.length;
}

}  // namespace engine::utf8
