/*
 * Makes sound clips from samples in memory or from the WAV file a data asset names. Both ways end
 * in FromSamples: ReadSoundClip resolves the path and calls ReadWavFile, which hands its decoded
 * samples there. The checks thus stand in one place, and they run before the constructor, which
 * divides by the channel count.
 */
#include "engine/audio/SoundClip.h"

#include <cmath>

#include "engine/Errors.h"
#include "engine/assets/AssetReader.h"
#include "engine/assets/DataAssets.h"
#include "engine/audio/WavFile.h"
#include "engine/io/IoErrors.h"

namespace engine {

// frames_ is declared before samples_, so the samples are counted before they are moved away.
// Swapping the two members would count an emptied vector.
SoundClip::SoundClip(std::string name, int sample_rate, int channels, std::vector<float> samples)
    : name_(std::move(name)),
      sample_rate_(sample_rate),
      channels_(channels),
      frames_(static_cast<std::int64_t>(samples.size()) / channels),
      samples_(std::move(samples)) {}

std::shared_ptr<const SoundClip> SoundClip::FromSamples(std::string name, int sample_rate, int channels,
                                                        std::vector<float> samples) {
  if (channels != 1 && channels != 2)
    throw ArgumentError("The sound clip '" + name + "' has " + std::to_string(channels) + " channels; 1 or 2 are allowed.");
  if (sample_rate < kMinSampleRate || sample_rate > kMaxSampleRate)
    throw ArgumentError("The sound clip '" + name + "' has the sample rate " + std::to_string(sample_rate) +
                        " Hz, outside 8-192 kHz.");
  // Mono always passes; five samples in stereo leave half a frame and are refused.
  if (samples.size() % static_cast<std::size_t>(channels) != 0)
    throw ArgumentError("The sound clip '" + name + "' has " + std::to_string(samples.size()) +
                        " samples, no whole number of stereo frames.");
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (!std::isfinite(samples[i]))
      throw ArgumentError("The sound clip '" + name + "' holds a sample that is not a finite number, at index " +
                          std::to_string(i) + ".");
  // The constructor is private, so std::make_shared could not reach it.
  return std::shared_ptr<const SoundClip>(new SoundClip(std::move(name), sample_rate, channels, std::move(samples)));
}

std::shared_ptr<const SoundClip> ReadSoundClip(const AssetReader& reader) {
  if (reader.Json().is_null()) return nullptr;
  auto path = reader.As<std::string>();
  // The extension is passed separately below, so "sfx/hit.wav" and "sfx/hit" both become
  // "sfx/hit".
  if (path.ends_with(".wav")) path.resize(path.size() - 4);
  if (!reader.Assets()) reader.Fail("names the sound clip '" + path + "', but nothing loads files here");
  const auto file = reader.Assets()->FileUnderRoot(path, ".wav");
  // A missing file is caught first to get its own message.
  try {
    return ReadWavFile(file);
  } catch (const FileNotFoundError&) {
    reader.Fail("names the sound clip '" + path + "', and there is no file " + file.string());
  } catch (const IoError& e) {
    reader.Fail("names the sound clip '" + path + "', which cannot be read: " + e.what());
  }
}

}  // namespace engine
