/*
 * Compares vectors and intersection records within a tolerance and returns gtest assertion
 * results, so a failing EXPECT_TRUE prints the values that differed.
 */
#pragma once
// Comparisons of geometry results with a tolerance, reporting what differed.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/math/Vector3.h"
#include "foundation/math/MathExtIntersection.h"

namespace vemlo::testing {

// The tolerance limits the length of the whole difference, not each component, and a difference
// equal to it still passes.
inline ::testing::AssertionResult Near(const engine::Vector3& actual, const engine::Vector3& expected, float tolerance = 1e-5f) {
  if (engine::Vector3::Distance(actual, expected) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " is not " << expected;
}

// A record against the position, normal and distance it should hold.
struct Record {
  engine::Vector3 position;
  engine::Vector3 normal;
  float distance;
};

// Checks every field before returning, so one failure message lists all mismatches together.
inline ::testing::AssertionResult Matches(const MathExt::IntersectInfo& info, const Record& expected, float tolerance = 1e-5f) {
  auto failure = ::testing::AssertionFailure();
  bool ok = true;
  if (engine::Vector3::Distance(info.m_Position, expected.position) > tolerance) {
    failure << "position " << info.m_Position << " is not " << expected.position << "; ";
    ok = false;
  }
  if (engine::Vector3::Distance(info.m_Normal, expected.normal) > tolerance) {
    failure << "normal " << info.m_Normal << " is not " << expected.normal << "; ";
    ok = false;
  }
  if (std::abs(info.m_Distance - expected.distance) > tolerance) {
    failure << "distance " << info.m_Distance << " is not " << expected.distance << "; ";
    ok = false;
  }
  // Record has no field for the aligned normal, because a matching result is expected to leave it
  // at zero.
  if (info.m_AlignedNormal != engine::Vector3::Zero()) {
    failure << "aligned normal was set; ";
    ok = false;
  }
  return ok ? ::testing::AssertionSuccess() : failure;
}

}  // namespace vemlo::testing
