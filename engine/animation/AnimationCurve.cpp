/*
 * Keeps curve keys sorted by time and joins neighbouring keys with cubic Hermite pieces. Both
 * AddKey overloads go through Insert, whose ordering and finite checks are what the binary search
 * and the division in Evaluate rely on.
 */
#include "engine/animation/AnimationCurve.h"

#include <algorithm>
#include <cmath>

#include "engine/Errors.h"

namespace engine {

AnimationCurve::AnimationCurve(std::initializer_list<std::pair<float, float>> points) {
  for (const auto& [time, value] : points) AddKey(time, value);
}

AnimationCurve AnimationCurve::Linear01() { return AnimationCurve{{0.0f, 0.0f}, {1.0f, 1.0f}}; }

void AnimationCurve::Insert(const Key& key) {
  if (!std::isfinite(key.time) || !std::isfinite(key.value) || !std::isfinite(key.in_tangent) ||
      !std::isfinite(key.out_tangent))
    throw ArgumentError("A curve key needs a finite time, value and tangents.");
  const auto at =
      std::upper_bound(keys_.begin(), keys_.end(), key.time, [](float t, const Key& k) { return t < k.time; });
  keys_.insert(at, key);
}

void AnimationCurve::AddKey(float time, float value) { Insert({time, value, 0.0f, 0.0f, true}); }

void AnimationCurve::AddKey(float time, float value, float in_tangent, float out_tangent) {
  Insert({time, value, in_tangent, out_tangent, false});
}

float AnimationCurve::Evaluate(float time) const {
  if (keys_.empty()) return 0.0f;
  // Written as a negation so that a NaN time also ends here, with the first value, instead of
  // reaching the search.
  if (!(time > keys_.front().time)) return keys_.front().value;
  if (time >= keys_.back().time) return keys_.back().value;
  // The time now lies strictly between the first and the last key, so `next` is neither begin nor
  // end and has a key before it.
  const auto next =
      std::upper_bound(keys_.begin(), keys_.end(), time, [](float t, const Key& k) { return t < k.time; });
  const Key& b = *next;
  const Key& a = *(next - 1);
  const float span = b.time - a.time;
  if (!(span > 0.0f)) return b.value;
  const float t = (time - a.time) / span;
  const float line = (b.value - a.value) / span;
  // A linear end takes the slope of the line, so a curve of linear keys is a polyline.
  const float m0 = (a.linear ? line : a.out_tangent) * span;
  const float m1 = (b.linear ? line : b.in_tangent) * span;
  const float t2 = t * t;
  const float t3 = t2 * t;
  // Linear keys (0, 0) and (2, 4) at time 0.5: t is 0.25, m0 and m1 are 4, and the terms 0 +
  // 0.5625 + 0.625 - 0.1875 give 1, the point on the line.
  return (2.0f * t3 - 3.0f * t2 + 1.0f) * a.value + (t3 - 2.0f * t2 + t) * m0 + (-2.0f * t3 + 3.0f * t2) * b.value +
         (t3 - t2) * m1;
}

}  // namespace engine
