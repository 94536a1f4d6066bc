#pragma once
// A particle system that moves only when told: Advance(seconds) is the one way its time passes (no
// frame pass steps it), so an effect can run it on its own clock.
//
// Time: runs from 0 to the duration; a looping system wraps there and starts a new cycle (its bursts
// come again), another holds its time at the duration, where emission ends and the live particles
// age out. Emission (while the emission flag is on): `rate` particles per second, counted with a
// carry so that a run cut into other steps emits the same number, plus each burst when the cycle's
// time passes the burst's time (a burst at 0 comes with the cycle's first step). Particles live for
// the start lifetime, start at the start speed and size from the shape (point: any direction;
// sphere: inside the radius, outwards; cone: within the angle around the entity's local +Y) and fall
// by the gravity; never more than `max_particles` are alive. Positions are in the entity's local space.
//
// Each system draws from its own seeded random sequence, which a restart rewinds: the same settings
// and steps give the same particles.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/math/Vector3.h"
#include "engine/platform/RandomSource.h"

namespace engine {

enum class EmitterShape { Point, Sphere, Cone };
enum class ParticleStep { Variable, Fixed };

struct ParticleBurst {
  float time = 0.0f;
  int count = 0;
};

struct ParticleSettings {
  float duration = 5.0f;
  bool loop = true;
  float rate = 10.0f;  // particles per second
  std::vector<ParticleBurst> bursts;
  float start_lifetime = 1.0f;
  float start_speed = 1.0f;
  float start_size = 1.0f;
  EmitterShape shape = EmitterShape::Point;
  float radius = 1.0f;       // sphere and cone
  float cone_angle = 25.0f;  // degrees from the axis
  Vector3 gravity;
  int max_particles = 1000;
  std::uint64_t seed = 1;
  float fixed_step = 1.0f / 50.0f;  // the step of ParticleStep::Fixed
};

struct Particle {
  Vector3 position;
  Vector3 velocity;
  float age = 0.0f;
  float lifetime = 0.0f;
  float size = 0.0f;
};

class ParticleSystem : public Component {
 public:
  ParticleSystem() = default;
  // Settings out of range (negative duration, rate, lifetime or maximum; a fixed step of 0 or less)
  // are an argument error.
  explicit ParticleSystem(ParticleSettings settings);

  [[nodiscard]] const ParticleSettings& Settings() const noexcept { return settings_; }
  // Takes effect from the next restart for the seed; at once for everything else.
  void SetSettings(ParticleSettings settings);

  [[nodiscard]] float Duration() const noexcept { return settings_.duration; }
  [[nodiscard]] bool IsLooping() const noexcept { return settings_.loop; }
  [[nodiscard]] bool IsEmissionEnabled() const noexcept { return emission_enabled_; }
  void SetEmissionEnabled(bool enabled) noexcept { emission_enabled_ = enabled; }

  // Seconds into the current cycle.
  [[nodiscard]] float Time() const noexcept { return time_; }
  [[nodiscard]] int LiveCount() const noexcept { return static_cast<int>(particles_.size()); }
  [[nodiscard]] const std::vector<Particle>& Particles() const noexcept { return particles_; }

  // Advances by `seconds` (negative or non-finite: an argument out-of-range error), restarting first
  // when asked; with `with_children` the particle systems of the entities below (active or not) are
  // advanced the same way. A fixed step moves in steps of the settings' fixed step, carrying the
  // remainder to the next call.
  void Advance(float seconds, bool with_children = true, bool restart = false, ParticleStep step = ParticleStep::Variable);
  // Time 0, no particles, the random sequence rewound.
  void Restart();

 protected:
  [[nodiscard]] std::shared_ptr<Component> OnClone() const override;

 private:
  void AdvanceSelf(float seconds, bool restart, ParticleStep step);
  void Step(float dt);
  // Emits what falls in the cycle's time span (from, to].
  void EmitSpan(float from, float to);
  void Emit(int count, float age);

  ParticleSettings settings_;
  bool emission_enabled_ = true;
  float time_ = 0.0f;
  bool cycle_fresh_ = true;    // the cycle's first step is still to come (bursts at 0)
  float rate_carry_ = 0.0f;    // fraction of a particle owed by the rate
  float fixed_carry_ = 0.0f;   // seconds owed to the next fixed step
  float cycle_end_age_ = 0.0f; // age added to what a finished cycle emits in a step that wraps
  std::vector<Particle> particles_;
  RandomSource random_{1};
};

}  // namespace engine
