#pragma once
// A scalar value over time, from keys joined by cubic pieces shaped by each key's tangents; a key
// added without tangents joins its neighbours by straight lines. Before the first key the curve holds
// the first value and after the last key the last one; an empty curve is 0 everywhere.

#include <initializer_list>
#include <vector>

namespace engine {

class AnimationCurve {
 public:
  struct Key {
    float time = 0.0f;
    float value = 0.0f;
    float in_tangent = 0.0f;   // slope arriving at the key
    float out_tangent = 0.0f;  // slope leaving the key
    bool linear = true;        // no tangents given: straight lines to the neighbours
  };

  AnimationCurve() = default;
  // Straight lines through (time, value) pairs.
  AnimationCurve(std::initializer_list<std::pair<float, float>> points);

  // Keys stay in time order; a key at the time of another goes after it (a step). A non-finite time
  // or value is an argument error.
  void AddKey(float time, float value);
  void AddKey(float time, float value, float in_tangent, float out_tangent);
  [[nodiscard]] const std::vector<Key>& Keys() const noexcept { return keys_; }
  [[nodiscard]] float Evaluate(float time) const;

  // The line from (0, 0) to (1, 1).
  [[nodiscard]] static AnimationCurve Linear01();

 private:
  void Insert(const Key& key);
  std::vector<Key> keys_;
};

}  // namespace engine
