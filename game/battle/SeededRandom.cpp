/*
 * Yields a repeatable number sequence for a seed by subtracting entries of a table from each
 * other. The constructor fills and mixes entries 1 to 55, InternalSample replaces one entry per
 * draw, and Sample and Next scale that draw. Every draw changes the state, so the order of calls
 * is part of the result.
 */
#include "game/battle/SeededRandom.h"

#include <limits>

#include "engine/Errors.h"

namespace game {
namespace {

// 32-bit two's-complement arithmetic that wraps, done on unsigned values so that it is defined.
constexpr std::int32_t WrapSub(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t WrapAdd(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

SeededRandom::SeededRandom(std::int32_t seed) {
  // The smallest 32-bit value has no positive counterpart, so MBIG stands in. Seeds 5 and -5 give
  // the same sequence.
  const std::int32_t subtraction = seed == std::numeric_limits<std::int32_t>::min() ? MBIG : (seed < 0 ? -seed : seed);
  std::int32_t mj = WrapSub(MSEED, subtraction);
  m_SeedArray[55] = mj;
  std::int32_t mk = 1;
  for (int i = 1; i < 55; ++i) {
    const int ii = (21 * i) % 55;
    m_SeedArray[ii] = mk;
    mk = WrapSub(mj, mk);
    if (mk < 0) mk = WrapAdd(mk, MBIG);
    mj = m_SeedArray[ii];
  }
  for (int k = 1; k < 5; ++k) {
    for (int i = 1; i < 56; ++i) {
      std::int32_t& value = m_SeedArray[i];
      value = WrapSub(value, m_SeedArray[1 + (i + 30) % 55]);
      if (value < 0) value = WrapAdd(value, MBIG);
    }
  }
  m_Inext = 0;
  m_Inextp = 21;
}

std::int32_t SeededRandom::InternalSample() {
  // Both indices wrap from 55 to 1, leaving entry 0 unused.
  int next = m_Inext + 1;
  if (next >= 56) next = 1;
  int nextp = m_Inextp + 1;
  if (nextp >= 56) nextp = 1;
  std::int32_t result = WrapSub(m_SeedArray[next], m_SeedArray[nextp]);
  // Keeps Sample below 1.
  if (result == MBIG) --result;
  if (result < 0) result = WrapAdd(result, MBIG);
  m_SeedArray[next] = result;
  m_Inext = next;
  m_Inextp = nextp;
  return result;
}

double SeededRandom::Sample() { return static_cast<double>(InternalSample()) * (1.0 / static_cast<double>(MBIG)); }

std::int32_t SeededRandom::Next(std::int32_t minValue, std::int32_t maxValue) {
  if (minValue > maxValue) throw engine::ArgumentOutOfRangeError("minValue must not be greater than maxValue.");
  // The span fits a 64-bit integer whatever the bounds; the game's spans all fit 31 bits.
  const std::int64_t range = static_cast<std::int64_t>(maxValue) - static_cast<std::int64_t>(minValue);
  // The fraction is cut off, so maxValue is excluded: Next(10, 14) with a sample of 0.6 gives 2.4,
  // then 2, then 12. Equal bounds return minValue but still use up a draw.
  const auto offset = static_cast<std::int64_t>(Sample() * static_cast<double>(range));
  return static_cast<std::int32_t>(offset + minValue);
}

}  // namespace game
