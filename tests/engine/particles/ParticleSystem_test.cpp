/*
 * Drives particle systems by hand through Advance and checks live counts, the system's clock and
 * particle state. Systems are made as components on entities in the fixture's world, but time
 * moves through these direct calls, so the steps are exactly those written in the test. The cases
 * cover steady rate, timed bursts, looping, the particle cap, seeding, child systems and fixed
 * steps.
 */
#include "engine/particles/ParticleSystem.h"

#include <gtest/gtest.h>

#include "engine/WorldTestSupport.h"

namespace engine::testing {
namespace {

class ParticleSystemTest : public WorldTest {
 protected:
  // A call creates a new entity, so two systems built from the same settings share no particles or
  // clock.
  Ref<ParticleSystem> Make(ParticleSettings settings) {
    return world.CreateEntity("Fx")->Add<ParticleSystem>(std::move(settings));
  }
  // With the rate at 0, particles come from the two bursts alone. The lifetime of 0.3 is shorter
  // than the 0.5 between them, so the first five are gone before the next three appear.
  static ParticleSettings Burst(float duration, bool loop) {
    ParticleSettings s;
    s.duration = duration;
    s.loop = loop;
    s.rate = 0.0f;
    s.bursts = {{0.0f, 5}, {0.5f, 3}};
    s.start_lifetime = 0.3f;
    return s;
  }
};

TEST_F(ParticleSystemTest, RateEmitsWithACarrySoStepSizesDoNotChangeTheCount) {
  ParticleSettings s;
  s.rate = 10.0f;
  // Nothing dies within the test, so the live count equals the number emitted.
  s.start_lifetime = 100.0f;
  const auto one = Make(s);
  const auto many = Make(s);
  one->Advance(1.0f);
  // One step is worth 1.25 particles. Dropping the fraction would give 8 in total; carrying it
  // over gives 10.
  for (int i = 0; i < 8; ++i) many->Advance(0.125f);
  EXPECT_EQ(one->LiveCount(), 10);
  EXPECT_EQ(many->LiveCount(), 10);
}

TEST_F(ParticleSystemTest, BurstsComeWhenTheirTimeIsPassedAndParticlesAgeOut) {
  const auto fx = Make(Burst(1.0f, false));
  struct Step {
    float seconds;
    int live;
    float time;
  };
  // Steps add up along the table, while the live count reflects births and deaths up to that
  // moment.
  const Step steps[] = {
      {0.1f, 5, 0.1f},   // the burst at 0 with the first step
      {0.25f, 0, 0.35f}, // aged 0.35 > 0.3
      {0.2f, 3, 0.55f},  // the burst at 0.5
      {0.5f, 0, 1.0f},   // time held at the duration
      {1.0f, 0, 1.0f},   // no new cycle
  };
  for (const Step& step : steps) {
    fx->Advance(step.seconds);
    EXPECT_EQ(fx->LiveCount(), step.live) << "after " << step.seconds;
    EXPECT_FLOAT_EQ(fx->Time(), step.time);
  }
}

TEST_F(ParticleSystemTest, ALoopingSystemWrapsAndBurstsAgain) {
  const auto fx = Make(Burst(1.0f, true));
  fx->Advance(0.6f);  // the burst at 0 has died out, the one at 0.5 lives
  EXPECT_EQ(fx->LiveCount(), 3);
  fx->Advance(0.5f);  // wraps to 0.1: the burst at 0 again, born 0.1 s ago
  EXPECT_NEAR(fx->Time(), 0.1f, 1e-5f);
  // The three from 0.5 would now be 0.6 old and are gone, so these are the five of the new cycle.
  EXPECT_EQ(fx->LiveCount(), 5);
  EXPECT_NEAR(fx->Particles()[0].age, 0.1f, 1e-5f);
}

TEST_F(ParticleSystemTest, EmissionOffEmitsNothingAndTheMaximumCaps) {
  ParticleSettings s = Burst(1.0f, false);
  s.max_particles = 4;
  const auto fx = Make(s);
  fx->Advance(0.1f);
  // The burst asks for 5, but the cap of 4 cuts it short.
  EXPECT_EQ(fx->LiveCount(), 4);
  fx->SetEmissionEnabled(false);
  fx->Advance(0.5f, false, true);  // a restart: the burst at 0 would come, but emission is off
  EXPECT_EQ(fx->LiveCount(), 0);
  // Had the third argument not restarted the system, the clock would read 0.6.
  EXPECT_FLOAT_EQ(fx->Time(), 0.5f);
}

TEST_F(ParticleSystemTest, OneSeedGivesOneResultAndARestartRepeatsIt) {
  ParticleSettings s;
  s.shape = EmitterShape::Cone;
  s.rate = 20.0f;
  s.seed = 7;
  const auto a = Make(s);
  const auto b = Make(s);
  a->Advance(0.5f);
  b->Advance(0.5f);
  // 20 per second over 0.5 s. This must hold before index 3 is read below.
  ASSERT_EQ(a->LiveCount(), 10);
  const Vector3 first = a->Particles()[3].position;
  EXPECT_EQ(first, b->Particles()[3].position);
  // The restart also rewinds the random sequence, so particle 3 gets its first position again.
  a->Advance(0.5f, false, true);
  EXPECT_EQ(a->Particles()[3].position, first);
  s.seed = 8;
  const auto c = Make(s);
  c->Advance(0.5f);
  EXPECT_NE(c->Particles()[3].position, first);
}

TEST_F(ParticleSystemTest, ChildrenAdvanceWithTheirParentWhenAskedAndFixedStepsCarry) {
  const auto parent = Make(Burst(1.0f, false));
  const auto child = world.CreateEntity("Child", parent->EntityRef())->Add<ParticleSystem>(Burst(1.0f, false));
  parent->Advance(0.1f, false);
  EXPECT_FLOAT_EQ(child->Time(), 0.0f);
  parent->Advance(0.1f, true);
  // The first call left the child at 0, so 0.1 comes from the second call alone.
  EXPECT_FLOAT_EQ(child->Time(), 0.1f);
  ParticleSettings s;
  s.fixed_step = 0.25f;
  const auto fixed = Make(s);
  fixed->Advance(0.3f, false, false, ParticleStep::Fixed);
  // One step of 0.25 fits into 0.3 and 0.05 is kept. The next 0.2 brings that to 0.25, enough for
  // a second step.
  EXPECT_FLOAT_EQ(fixed->Time(), 0.25f);
  fixed->Advance(0.2f, false, false, ParticleStep::Fixed);
  EXPECT_FLOAT_EQ(fixed->Time(), 0.5f);
  EXPECT_THROW(fixed->Advance(-1.0f), ArgumentOutOfRangeError);
}

}  // namespace
}  // namespace engine::testing
