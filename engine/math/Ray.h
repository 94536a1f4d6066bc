#pragma once
// A half-line: an origin and a unit direction.

#include "engine/math/Vector3.h"

namespace engine {

struct Ray {
  Ray() = default;
  // The direction is normalised; a direction too short to have one leaves the zero vector.
  Ray(const Vector3& origin, const Vector3& direction) : origin(origin), direction(direction.Normalized()) {}

  [[nodiscard]] Vector3 GetPoint(float distance) const { return origin + direction * distance; }

  Vector3 origin;
  Vector3 direction = Vector3::Forward();
};

}  // namespace engine
