#pragma once
// The contract of an in/out transition effect: routines that cover a switch of screens (or scenes)
// before it (in), between its two halves (interval) and after it (out). Each routine ends when its
// phase is over; an implementation given a completion callback calls it once at that moment.

#include <functional>

#include "engine/Routine.h"

namespace vemlo {

class IInOutEffect {
 public:
  // A callback without arguments, or null.
  using OnceFinish = std::function<void()>;

  virtual ~IInOutEffect() = default;

  // Releases what the effect holds; the UI system never calls it.
  virtual void EffectFinalize() = 0;
  virtual engine::Routine PlayInAsync(OnceFinish onceFinish) = 0;
  virtual engine::Routine PlayIntervalAsync(OnceFinish onceFinish) = 0;
  virtual engine::Routine PlayOutAsync(OnceFinish onceFinish) = 0;
};

}  // namespace vemlo
