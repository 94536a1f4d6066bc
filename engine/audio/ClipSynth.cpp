/*
 * Computes clips sample by sample in memory and hands each finished buffer to
 * SoundClip::FromSamples. Tone, Noise and Constant turn seconds into a frame count through
 * FramesFor, which also rejects bad lengths; Tone and Noise then scale each frame by
 * Envelope::GainAt. Join and Layer combine the raw samples of existing clips without converting
 * them, so both call RequireSameLayout first. No state is kept between calls.
 */
#include "engine/audio/ClipSynth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/Errors.h"

namespace engine::synth {

namespace {

std::int64_t FramesFor(const std::string& name, double seconds, int sample_rate) {
  // The negated comparison also rejects NaN, which fails every ordering test.
  if (!(seconds >= 0.0) || seconds > 3600.0)
    throw ArgumentError("The clip '" + name + "' needs a length from 0 to 3600 seconds, not " + std::to_string(seconds) + ".");
  // Rounds to the nearest frame, so a tiny positive length can give an empty clip: 0.00001 s at
  // 48000 Hz is 0.48 and becomes 0.
  return static_cast<std::int64_t>(std::llround(seconds * sample_rate));
}

void RequireSameLayout(const std::string& name, const std::vector<std::shared_ptr<const SoundClip>>& clips) {
  if (clips.empty()) throw ArgumentError("The clip '" + name + "' needs at least one clip to be made from.");
  for (const auto& clip : clips) {
    if (!clip) throw ArgumentNullError("The clip '" + name + "' is made from a null clip.");
    // The first round has already checked the first clip for null, so front() can be dereferenced
    // here.
    if (clip->SampleRate() != clips.front()->SampleRate() || clip->Channels() != clips.front()->Channels())
      throw ArgumentError("The clip '" + name + "' is made from clips of different rates or channel counts ('" +
                          clips.front()->Name() + "', '" + clip->Name() + "').");
  }
}

}  // namespace

float Envelope::GainAt(double t, double length) const {
  if (t < 0.0 || t >= length) return 0.0f;
  double gain = sustain;
  if (attack > 0.0f && t < attack) {
    gain = t / attack;
  } else if (decay > 0.0f && t < static_cast<double>(attack) + decay) {
    // Falls in a line from 1 to sustain: with attack 0.1, decay 0.1 and sustain 0.5, t = 0.15
    // gives 0.75.
    gain = 1.0 + (sustain - 1.0) * (t - attack) / decay;
  }
  const double left = length - t;
  // Release multiplies the gain reached so far instead of replacing it, so a sound too short for
  // all its stages still falls towards 0 without a jump.
  if (release > 0.0f && left < release) gain *= left / release;
  return static_cast<float>(gain);
}

std::shared_ptr<const SoundClip> Tone(std::string name, Waveform waveform, float frequency, double seconds,
                                      float amplitude, Envelope envelope, int sample_rate) {
  // A wave above half the sample rate would fold back to a lower pitch. A sample rate of 0 or less
  // fails here too, since no positive frequency fits under it.
  if (!(frequency > 0.0f) || frequency > static_cast<float>(sample_rate) / 2.0f)
    throw ArgumentError("The tone '" + name + "' needs a frequency above 0 and at most half its sample rate, not " +
                        std::to_string(frequency) + " Hz.");
  const auto frames = FramesFor(name, seconds, sample_rate);
  std::vector<float> samples(static_cast<std::size_t>(frames));
  for (std::int64_t i = 0; i < frames; ++i) {
    // Time comes from the frame index, not a running sum, so rounding does not pile up over a long
    // tone.
    const double t = static_cast<double>(i) / sample_rate;
    const double phase = std::fmod(t * frequency, 1.0);  // 0 to 1 through each period
    double value = 0.0;
    switch (waveform) {
      case Waveform::Sine: value = std::sin(2.0 * std::numbers::pi * phase); break;
      case Waveform::Square: value = phase < 0.5 ? 1.0 : -1.0; break;
      // Rises from -1 at phase 0 to 1 at 0.5, then falls back, crossing 0 at 0.25 and 0.75.
      case Waveform::Triangle: value = phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase; break;
      case Waveform::Sawtooth: value = 2.0 * phase - 1.0; break;
    }
    samples[static_cast<std::size_t>(i)] = static_cast<float>(value) * amplitude * envelope.GainAt(t, seconds);
  }
  return SoundClip::FromSamples(std::move(name), sample_rate, 1, std::move(samples));
}

std::shared_ptr<const SoundClip> Noise(std::string name, double seconds, float amplitude, Envelope envelope,
                                       std::uint32_t seed, int sample_rate) {
  const auto frames = FramesFor(name, seconds, sample_rate);
  std::vector<float> samples(static_cast<std::size_t>(frames));
  // The added 1 starts seed 0 at state 1; from state 0 the shifts below would yield 0 for ever.
  std::uint32_t state = seed * 2654435761u + 1u;
  for (std::int64_t i = 0; i < frames; ++i) {
    state ^= state << 13;  // xorshift32: enough for a test signal and a footstep
    state ^= state >> 17;
    state ^= state << 5;
    // Maps the 32-bit state onto -1 to 1, with 2^31 landing on 0.
    const float white = static_cast<float>(state) / 2147483648.0f - 1.0f;
    const double t = static_cast<double>(i) / sample_rate;
    samples[static_cast<std::size_t>(i)] = white * amplitude * envelope.GainAt(t, seconds);
  }
  return SoundClip::FromSamples(std::move(name), sample_rate, 1, std::move(samples));
}

std::shared_ptr<const SoundClip> Constant(std::string name, float value, double seconds, int sample_rate, int channels) {
  const auto frames = FramesFor(name, seconds, sample_rate);
  // The max keeps a channel count below 1 from making a zero or wrapped buffer size; FromSamples
  // still receives the count as given.
  return SoundClip::FromSamples(std::move(name), sample_rate, channels,
                                std::vector<float>(static_cast<std::size_t>(frames * std::max(channels, 1)), value));
}

std::shared_ptr<const SoundClip> Silence(std::string name, double seconds, int sample_rate) {
  return Constant(std::move(name), 0.0f, seconds, sample_rate);
}

std::shared_ptr<const SoundClip> Join(std::string name, const std::vector<std::shared_ptr<const SoundClip>>& clips) {
  RequireSameLayout(name, clips);
  std::vector<float> samples;
  for (const auto& clip : clips) samples.insert(samples.end(), clip->Samples().begin(), clip->Samples().end());
  return SoundClip::FromSamples(std::move(name), clips.front()->SampleRate(), clips.front()->Channels(), std::move(samples));
}

std::shared_ptr<const SoundClip> Layer(std::string name, const std::vector<std::shared_ptr<const SoundClip>>& clips) {
  RequireSameLayout(name, clips);
  std::vector<float> samples;
  for (const auto& clip : clips) {
    // Grows to the longest clip so far, keeping the sums already made. Sums are neither scaled nor
    // clipped: two samples of 0.8 give 1.6.
    if (clip->Samples().size() > samples.size()) samples.resize(clip->Samples().size(), 0.0f);
    for (std::size_t i = 0; i < clip->Samples().size(); ++i) samples[i] += clip->Samples()[i];
  }
  return SoundClip::FromSamples(std::move(name), clips.front()->SampleRate(), clips.front()->Channels(), std::move(samples));
}

// Every 12 semitones double the frequency: 12 gives 880 Hz, -12 gives 220 Hz.
float NoteFrequency(float semitones_from_a4) { return 440.0f * std::exp2(semitones_from_a4 / 12.0f); }

}  // namespace engine::synth
