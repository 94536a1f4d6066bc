/*
 * Simulates particles on the caller's clock. Advance checks the time, then drives this system and,
 * when asked, those on descendant entities through AdvanceSelf, which applies the time whole or in
 * fixed steps. Each Step ages and moves the living particles, then hands the stretches of cycle
 * time it crossed to EmitSpan, which turns bursts and rate into births for Emit. The carries and
 * the random sequence last between calls, so a result depends on the calls since the last Restart.
 */
#include "engine/particles/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/Entity.h"
#include "engine/Errors.h"

namespace engine {

namespace {

// The comparisons are written so that NaN fails them too.
void Check(const ParticleSettings& s) {
  const bool ok = s.duration >= 0.0f && std::isfinite(s.duration) && s.rate >= 0.0f && std::isfinite(s.rate) &&
                  s.start_lifetime >= 0.0f && s.max_particles >= 0 && s.fixed_step > 0.0f;
  if (!ok) throw ArgumentError("Particle settings need a duration, rate, lifetime and maximum of 0 or more and a positive fixed step.");
}

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

}  // namespace

ParticleSystem::ParticleSystem(ParticleSettings settings) : settings_(std::move(settings)) {
  Check(settings_);
  random_.Seed(settings_.seed);
}

// Checked before the move, so a throw leaves the old settings in place. Live particles keep their
// lifetime and size, but new gravity pulls on them from the next step.
void ParticleSystem::SetSettings(ParticleSettings settings) {
  Check(settings);
  settings_ = std::move(settings);
}

// The copy takes no particles, time or carries; its constructor seeds the random sequence from the
// start.
std::shared_ptr<Component> ParticleSystem::OnClone() const {
  auto copy = std::make_shared<ParticleSystem>(settings_);
  copy->emission_enabled_ = emission_enabled_;
  return copy;
}

void ParticleSystem::Restart() {
  particles_.clear();
  time_ = 0.0f;
  cycle_fresh_ = true;
  rate_carry_ = 0.0f;
  fixed_carry_ = 0.0f;
  random_.Seed(settings_.seed);
}

void ParticleSystem::Advance(float seconds, bool with_children, bool restart, ParticleStep step) {
  if (!(seconds >= 0.0f) || !std::isfinite(seconds))
    throw ArgumentOutOfRangeError("A particle system cannot advance by negative or endless seconds.");
  AdvanceSelf(seconds, restart, step);
  if (!with_children) return;
  const auto entity = EntityRef().Lock();
  if (!entity) return;
  // Calls AdvanceSelf, not Advance, so that a deeper system is not advanced again by each system
  // above it.
  for (const auto& system : entity->FindAllInDescendants<ParticleSystem>(true))
    if (system.Lock().get() != this) system->AdvanceSelf(seconds, restart, step);
}

void ParticleSystem::AdvanceSelf(float seconds, bool restart, ParticleStep step) {
  if (restart) Restart();
  if (step == ParticleStep::Variable) {
    Step(seconds);
    return;
  }
  // With a fixed step of 0.02, 0.05 seconds make two steps and leave 0.01 for the next call.
  fixed_carry_ += seconds;
  while (fixed_carry_ >= settings_.fixed_step) {
    fixed_carry_ -= settings_.fixed_step;
    Step(settings_.fixed_step);
  }
}

void ParticleSystem::Step(float dt) {
  // The living age first, so a particle born in this step starts at age 0.
  for (auto& p : particles_) {
    p.age += dt;
    p.velocity = p.velocity + settings_.gravity * dt;
    p.position = p.position + p.velocity * dt;
  }
  std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });

  const float duration = settings_.duration;
  // A looping system of zero duration comes here too, since the wrap below would make no progress.
  // Its first step still emits the bursts at 0, through cycle_fresh_.
  if (!settings_.loop || !(duration > 0.0f)) {
    const float from = time_;
    time_ = std::fmin(time_ + dt, duration);
    if (from < duration || cycle_fresh_) EmitSpan(from, time_);
    return;
  }
  float remaining = dt;
  // A step longer than many cycles emits at most a few of them: older ones would have died anyway.
  for (int cycles = 0; cycles < 64; ++cycles) {
    // With duration 5, time 4.5 and dt 1, to is 5.5: (4.5, 5] is emitted with 0.5 of extra age,
    // then the next pass emits (0, 0.5] of the new cycle.
    const float to = time_ + remaining;
    if (to < duration) {
      EmitSpan(time_, to);
      time_ = to;
      return;
    }
    cycle_end_age_ = to - duration;  // what is born in this cycle also lives through the rest of the step
    EmitSpan(time_, duration);
    cycle_end_age_ = 0.0f;
    remaining = to - duration;
    time_ = 0.0f;
    cycle_fresh_ = true;
    rate_carry_ = 0.0f;
  }
  time_ = std::fmod(remaining, duration);
}

void ParticleSystem::EmitSpan(float from, float to) {
  const bool fresh = cycle_fresh_;
  // Cleared even while emission is off, so a burst at 0 that was missed does not come late.
  cycle_fresh_ = false;
  if (!emission_enabled_) return;
  // Each particle is born at its own moment of the span and has aged since, so where a run is cut
  // into steps does not change which particles live.
  const float end_age = cycle_end_age_;
  for (const auto& burst : settings_.bursts)
    if ((burst.time > from || (fresh && burst.time == from)) && burst.time <= to)
      Emit(burst.count, to - burst.time + end_age);
  // At rate 10 with 0.5 carried, a span of 0.17 brings the carry to 2.2: two particles, due 0.05
  // and 0.15 into the span, and 0.2 stays owed.
  const float before = rate_carry_;
  rate_carry_ += settings_.rate * (to - from);
  const int whole = static_cast<int>(std::floor(rate_carry_));
  rate_carry_ -= static_cast<float>(whole);
  for (int k = 1; k <= whole; ++k) {
    // The k-th particle is due when the carry reaches k.
    const float born = settings_.rate > 0.0f ? from + (static_cast<float>(k) - before) / settings_.rate : to;
    Emit(1, std::fmax(0.0f, to - born) + end_age);
  }
}

void ParticleSystem::Emit(int count, float age) {
  // Negative when the maximum was lowered below the live count; the loop then does not run.
  const int room = settings_.max_particles - LiveCount();
  count = std::min(count, room);
  for (int i = 0; i < count; ++i) {
    Particle p;
    // A direction on the unit sphere: uniform z and angle.
    const float z = random_.NextFloat(-1.0f, 1.0f);
    const float angle = random_.NextFloat(0.0f, 6.2831853f);
    const float ring = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
    Vector3 direction{ring * std::cos(angle), ring * std::sin(angle), z};
    switch (settings_.shape) {
      case EmitterShape::Point:
        break;
      case EmitterShape::Sphere:
        // The cube root fills the volume evenly: a draw of 0.125 lands at half the radius.
        p.position = direction * (settings_.radius * std::cbrt(random_.NextFloat(0.0f, 1.0f)));
        break;
      case EmitterShape::Cone: {
        const float tilt = random_.NextFloat(0.0f, settings_.cone_angle) * kDegreesToRadians;
        direction = {std::sin(tilt) * std::cos(angle), std::cos(tilt), std::sin(tilt) * std::sin(angle)};
        // The square root does the same for the base disc: a draw of 0.25 lands at half the
        // radius.
        const float r = settings_.radius * std::sqrt(random_.NextFloat(0.0f, 1.0f));
        p.position = {r * std::cos(angle), 0.0f, r * std::sin(angle)};
        break;
      }
    }
    p.velocity = direction * settings_.start_speed;
    p.lifetime = settings_.start_lifetime;
    p.size = settings_.start_size;
    p.age = age;
    // Catches up on the age in one move, velocity before position as in Step.
    p.velocity = p.velocity + settings_.gravity * age;
    p.position = p.position + p.velocity * age;
    if (p.age < p.lifetime) particles_.push_back(p);
  }
}

}  // namespace engine
