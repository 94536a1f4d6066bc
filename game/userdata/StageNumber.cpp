/*
 * Parses a stage number by trimming white space, taking one optional sign and adding up the
 * digits, and steps to the next number without overflow.
 */
#include "game/userdata/StageNumber.h"

#include <cstdint>
#include <limits>
#include <string>

#include "engine/Errors.h"

namespace game {
namespace {

constexpr bool IsWhiteSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int StageNumber::Parse(std::string_view text) {
  while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) throw engine::FormatError("a stage number needs at least one digit");
  // Accumulated as a magnitude in 64 bits; any digit past the 32-bit range ends the parse.
  constexpr std::int64_t LIMIT = static_cast<std::int64_t>(std::numeric_limits<int>::max()) + 1;
  std::int64_t magnitude = 0;
  bool overflow = false;
  for (const char c : text) {
    if (c < '0' || c > '9') throw engine::FormatError(std::string("a stage number holds only digits, not '") + c + "'");
    // After an overflow no more digits are added, which keeps the 64-bit sum in range, yet the
    // loop still checks each character: "99999999999x" is a format error, not a range error.
    if (!overflow) {
      magnitude = magnitude * 10 + (c - '0');
      overflow = magnitude > LIMIT;
    }
  }
  // LIMIT is 2147483648, which fits an int only as a negative, so "-2147483648" passes and
  // "2147483648" is out of range.
  if (overflow || (!negative && magnitude == LIMIT))
    throw engine::ArgumentOutOfRangeError("Value was either too large or too small for an Int32.");
  return static_cast<int>(negative ? -magnitude : magnitude);
}

int StageNumber::Next(int stageNum) noexcept {
  return stageNum == std::numeric_limits<int>::max() ? stageNum : stageNum + 1;
}

}  // namespace game
