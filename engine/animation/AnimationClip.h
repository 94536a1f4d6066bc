#pragma once
// A clip: a length, a loop flag, curves that pose the local position or scale of the animated entity
// or of entities below it, and events that call handlers by name at given times (see
// AnimationController for when they fire). Clips are shared by every controller that plays them.

#include <memory>
#include <string>
#include <vector>

#include "engine/Object.h"
#include "engine/animation/KeyframeCurve.h"

namespace engine {

class Entity;

enum class CurveProperty { LocalPosition, LocalScale };

struct ClipEvent {
  float time = 0.0f;
  std::string handler;
};

class AnimationClip final : public Object {
 public:
  struct CurveBinding {
    std::string path;  // '/'-separated below the animated entity; empty for the entity itself
    CurveProperty property = CurveProperty::LocalPosition;
    KeyframeCurve curve;
  };

  // A negative or non-finite length is an argument out-of-range error.
  AnimationClip(std::string name, float length, bool loop = false);
  [[nodiscard]] static std::shared_ptr<AnimationClip> Create(std::string name, float length, bool loop = false) {
    return std::make_shared<AnimationClip>(std::move(name), length, loop);
  }

  [[nodiscard]] const std::string& Name() const noexcept { return name_; }
  [[nodiscard]] float Length() const noexcept { return length_; }
  [[nodiscard]] bool IsLooping() const noexcept { return loop_; }

  // An empty curve is an argument error.
  void AddCurve(std::string path, CurveProperty property, KeyframeCurve curve);
  [[nodiscard]] const std::vector<CurveBinding>& Curves() const noexcept { return curves_; }

  // At a time from 0 to the length, or an argument out-of-range error. Events stay in time order;
  // events at one time keep the order they were added in.
  void AddEvent(float time, std::string handler);
  [[nodiscard]] const std::vector<ClipEvent>& Events() const noexcept { return events_; }

  // Poses the entities below `root` as the clip stands at `time` (clamped to the clip). Curves whose
  // entity is missing are skipped.
  void Sample(Entity& root, float time) const;

 private:
  std::string name_;
  float length_;
  bool loop_;
  std::vector<CurveBinding> curves_;
  std::vector<ClipEvent> events_;
};

}  // namespace engine
