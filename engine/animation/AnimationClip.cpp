/*
 * Builds clips and writes their curve values onto entity transforms. AddCurve and AddEvent throw
 * on bad input before they store anything. Sample changes nothing in the clip, so several
 * controllers can play one clip; the caller keeps the playback time and does any loop wrapping,
 * since Sample only clamps.
 */
#include "engine/animation/AnimationClip.h"

#include <algorithm>
#include <cmath>

#include "engine/Entity.h"
#include "engine/Errors.h"

namespace engine {

AnimationClip::AnimationClip(std::string name, float length, bool loop)
    : name_(std::move(name)), length_(length), loop_(loop) {
  if (!(length >= 0.0f) || !std::isfinite(length))
    throw ArgumentOutOfRangeError("Clip '" + name_ + "' needs a length of zero or more.");
}

void AnimationClip::AddCurve(std::string path, CurveProperty property, KeyframeCurve curve) {
  if (curve.Empty()) throw ArgumentError("Clip '" + name_ + "' was given a curve without keys.");
  curves_.push_back({std::move(path), property, std::move(curve)});
}

void AnimationClip::AddEvent(float time, std::string handler) {
  // Written as a negation so that NaN, which fails both comparisons, is refused too.
  if (!(time >= 0.0f && time <= length_))
    throw ArgumentOutOfRangeError("Event '" + handler + "' lies outside clip '" + name_ + "'.");
  // The search lands after equal times: adding 2 to events at 1, 2 and 3 inserts between 2 and 3.
  const auto at =
      std::upper_bound(events_.begin(), events_.end(), time, [](float t, const ClipEvent& e) { return t < e.time; });
  events_.insert(at, ClipEvent{time, std::move(handler)});
}

void AnimationClip::Sample(Entity& root, float time) const {
  const float t = std::clamp(time, 0.0f, length_);
  for (const auto& binding : curves_) {
    Entity* target = &root;
    Ref<Entity> found;
    if (!binding.path.empty()) {
      found = root.Find(binding.path);
      target = found.Lock().get();
      if (!target) continue;
    }
    auto& transform = target->GetTransform();
    const Vector3 value = binding.curve.Evaluate(t);
    if (binding.property == CurveProperty::LocalPosition)
      transform.SetLocalPosition(value);
    else
      transform.SetLocalScale(value);
  }
}

}  // namespace engine
