/*
 * Keeps keyframes sorted by time and finds the value between two of them by binary search.
 */
#include "engine/animation/KeyframeCurve.h"

#include <algorithm>
#include <cmath>

#include "engine/Errors.h"

namespace engine {

KeyframeCurve::KeyframeCurve(std::initializer_list<Key> keys) {
  for (const Key& key : keys) AddKey(key.time, key.value);
}

void KeyframeCurve::AddKey(float time, const Vector3& value) {
  // A NaN time would break the ordering that both binary searches rely on.
  if (!std::isfinite(time)) throw ArgumentError("A key's time must be finite.");
  const auto at = std::upper_bound(keys_.begin(), keys_.end(), time, [](float t, const Key& k) { return t < k.time; });
  keys_.insert(at, Key{time, value});
}

Vector3 KeyframeCurve::Evaluate(float time) const {
  if (keys_.empty()) return Vector3::Zero();
  if (time <= keys_.front().time) return keys_.front().value;
  if (time >= keys_.back().time) return keys_.back().value;
  // The first key after `time`; the one before it exists because time > the first key's.
  const auto next = std::upper_bound(keys_.begin(), keys_.end(), time, [](float t, const Key& k) { return t < k.time; });
  const Key& b = *next;
  const Key& a = *(next - 1);
  const float span = b.time - a.time;
  // Here a.time <= time < b.time. Keys at 0 and 2 with x of 0 and 10 give 2.5 at time 0.5, a
  // quarter of the way.
  return span > 0.0f ? Vector3::LerpUnbounded(a.value, b.value, (time - a.time) / span) : b.value;
}

}  // namespace engine
