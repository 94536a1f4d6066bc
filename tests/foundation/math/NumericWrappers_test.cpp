/*
 * Checks that constants passed as types yield their numbers, and that floats and vectors go
 * through the engine types and their wrappers and come back with the same bits. Type relations,
 * such as which conversions are implicit, are static_asserts, so breaking one stops the build
 * instead of failing a test.
 */
#include "foundation/math/NumericWrappers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace vemlo {
namespace {

// A missing member makes the requires expression false instead of ending the build with an error,
// which lets the test state that the names stop at 64.
template <class C>
concept HasSixtyFive = requires { typename C::_65; };

// A generic user: reads the number of a constant type argument.
template <ConstantOf<int> SEPARATE_POINT>
constexpr int BinaryPoint() {
  return SEPARATE_POINT::Value();
}

TEST(NumericWrappers, ConstantIntNamesZeroToSixtyFour) {
  static_assert(BinaryPoint<ConstantInt::_0>() == 0);
  static_assert(BinaryPoint<ConstantInt::_17>() == 17);
  static_assert(BinaryPoint<ConstantInt::_64>() == 64);
  static_assert(!HasSixtyFive<ConstantInt>);
  static_assert(std::is_empty_v<ConstantInt::_33>);
  static_assert(!std::is_same_v<ConstantInt::_1, ConstantInt::_2>);
  // A bare int is no constant type, so BinaryPoint<int> would be refused by its constraint.
  static_assert(!ConstantOf<int, int>);
  EXPECT_EQ(ConstantInt::_31{}.Value(), 31);
}

// Comparing floats would not do: NaN is unequal to itself, and -0 equals +0.
std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(NumericWrappers, ScalarsComeBackBitForBit) {
  // The NaN with extra payload bits shows whether the payload survives, and denorm_min whether
  // tiny values are flushed to zero.
  const float values[] = {0.0f, -0.0f, 1.5f, -3.25e-38f, std::numeric_limits<float>::quiet_NaN(),
                          std::bit_cast<float>(0x7FC12345u), std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::denorm_min()};
  for (const float value : values) {
    const EngineSingle single = value;
    const float back = single;
    EXPECT_EQ(Bits(back), Bits(value));
    const SingleWrapper<EngineSingle> wrapped = single;
    const EngineSingle unwrapped = wrapped;
    EXPECT_EQ(Bits(static_cast<float>(unwrapped)), Bits(value));
  }
}

TEST(NumericWrappers, VectorsComeBackComponentByComponent) {
  const float nan = std::bit_cast<float>(0x7FC00001u);
  // Different special values in the two slots also reveal swapped components.
  const engine::Vector2 v2{-0.0f, nan};
  const EngineVector2 e2 = v2;
  const EngineVector2 unwrapped = Vector2Wrapper<EngineVector2>(e2);
  const engine::Vector2 back2 = unwrapped;
  EXPECT_EQ(Bits(back2.x), Bits(-0.0f));
  EXPECT_EQ(Bits(back2.y), Bits(nan));

  const engine::Vector3 v3{nan, -0.0f, 7.0f};
  const EngineVector3 e3 = v3;
  const Vector3Wrapper<EngineVector3> w3 = e3;
  // Both steps back need a cast, since neither converts implicitly.
  const auto back3 = static_cast<engine::Vector3>(static_cast<EngineVector3>(w3));
  EXPECT_EQ(Bits(back3.x), Bits(nan));
  EXPECT_EQ(Bits(back3.y), Bits(-0.0f));
  EXPECT_EQ(back3.z, 7.0f);
}

TEST(NumericWrappers, MarkersAndConversionDirections) {
  static_assert(std::is_base_of_v<ISingle, EngineSingle> && std::is_base_of_v<ISingle, SingleWrapper<EngineSingle>>);
  static_assert(std::is_base_of_v<IVector2, EngineVector2> && std::is_base_of_v<IVector2, Vector2Wrapper<EngineVector2>>);
  static_assert(std::is_base_of_v<IVector3, EngineVector3> && std::is_base_of_v<IVector3, Vector3Wrapper<EngineVector3>>);
  // The 3D forms convert back only on request; the others both ways implicitly.
  static_assert(std::is_convertible_v<EngineSingle, float> && std::is_convertible_v<float, EngineSingle>);
  static_assert(std::is_convertible_v<EngineVector2, engine::Vector2> && std::is_convertible_v<engine::Vector2, EngineVector2>);
  static_assert(!std::is_convertible_v<EngineVector3, engine::Vector3> && std::is_convertible_v<engine::Vector3, EngineVector3>);
  static_assert(!std::is_convertible_v<Vector3Wrapper<EngineVector3>, EngineVector3>);
  static_assert(std::is_constructible_v<EngineVector3, Vector3Wrapper<EngineVector3>>);
  SUCCEED();
}

}  // namespace
}  // namespace vemlo
