#pragma once
// Clips made in code: tones, noise, silence, envelopes, and clips joined end to end. Tests and demos
// build their sounds from these, so nothing needs a file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/SoundClip.h"

namespace engine::synth {

enum class Waveform { Sine, Square, Triangle, Sawtooth };

// Attack, decay and release in seconds; the level held between decay and release. The default
// is flat: full level from the first sample to the last.
struct Envelope {
  float attack = 0.0f;
  float decay = 0.0f;
  float sustain = 1.0f;
  float release = 0.0f;
  // The gain at `t` seconds into a sound of `length` seconds.
  [[nodiscard]] float GainAt(double t, double length) const;
};

inline constexpr int kDefaultRate = 48000;

// A mono tone; `frequency` in Hz, `amplitude` the peak before the envelope. A square wave starts
// at +amplitude.
[[nodiscard]] std::shared_ptr<const SoundClip> Tone(std::string name, Waveform waveform, float frequency, double seconds,
                                                    float amplitude = 1.0f, Envelope envelope = {},
                                                    int sample_rate = kDefaultRate);
// Mono white noise from a fixed seed (the same seed, the same clip), shaped by the envelope.
[[nodiscard]] std::shared_ptr<const SoundClip> Noise(std::string name, double seconds, float amplitude,
                                                     Envelope envelope, std::uint32_t seed,
                                                     int sample_rate = kDefaultRate);
// One value held for the whole clip (a test signal whose level and onset are plain to read).
[[nodiscard]] std::shared_ptr<const SoundClip> Constant(std::string name, float value, double seconds,
                                                        int sample_rate = kDefaultRate, int channels = 1);
[[nodiscard]] std::shared_ptr<const SoundClip> Silence(std::string name, double seconds, int sample_rate = kDefaultRate);
// The clips one after another, and the sum of clips laid over each other; all must share one rate
// and channel count (an ArgumentError otherwise).
[[nodiscard]] std::shared_ptr<const SoundClip> Join(std::string name, const std::vector<std::shared_ptr<const SoundClip>>& clips);
[[nodiscard]] std::shared_ptr<const SoundClip> Layer(std::string name, const std::vector<std::shared_ptr<const SoundClip>>& clips);

// The frequency of a note `semitones` above A4 (440 Hz).
[[nodiscard]] float NoteFrequency(float semitones_from_a4);

}  // namespace engine::synth
