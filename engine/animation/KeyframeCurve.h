#pragma once
// A 3D value over time, from keyframes joined by straight lines; before the first key it holds the
// first value and after the last key the last one.

#include <initializer_list>
#include <vector>

#include "engine/math/Vector3.h"

namespace engine {

class KeyframeCurve {
 public:
  struct Key {
    float time = 0.0f;
    Vector3 value;
  };

  KeyframeCurve() = default;
  KeyframeCurve(std::initializer_list<Key> keys);

  // Keeps the keys in time order; a key at the time of another goes after it (a step).
  void AddKey(float time, const Vector3& value);
  [[nodiscard]] const std::vector<Key>& Keys() const noexcept { return keys_; }
  [[nodiscard]] bool Empty() const noexcept { return keys_.empty(); }
  // The value at `time`; an empty curve is zero everywhere.
  [[nodiscard]] Vector3 Evaluate(float time) const;

 private:
  std::vector<Key> keys_;
};

}  // namespace engine
