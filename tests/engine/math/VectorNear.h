/*
 * Axes are compared separately and a difference equal to the tolerance passes; a NaN component
 * fails. Pass the result to EXPECT_TRUE, which prints the streamed message with both vectors.
 */
#pragma once
// Component-wise closeness for Vector3 with a readable failure message.

#include <gtest/gtest.h>

#include "engine/math/Scalar.h"
#include "engine/math/Vector3.h"

namespace engine::testing_support {

inline ::testing::AssertionResult Near(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f) {
  if (math::Abs(actual.x - expected.x) <= tolerance && math::Abs(actual.y - expected.y) <= tolerance &&
      math::Abs(actual.z - expected.z) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << actual << " is not within " << tolerance << " of " << expected;
}

}  // namespace engine::testing_support
