#pragma once
// A sound clip: PCM samples as floats in [-1, 1], mono or stereo (stereo interleaved left, right),
// at a sample rate from 8 kHz to 192 kHz. Its length in seconds is frames / rate. A clip is immutable
// once made and is shared by every player that plays it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class AssetReader;

class SoundClip {
 public:
  static constexpr int kMinSampleRate = 8000;
  static constexpr int kMaxSampleRate = 192000;

  // `samples` holds frames x channels values. A rate outside 8-192 kHz, a channel count other than 1
  // or 2, or a sample count that is no whole number of frames is an ArgumentError naming the clip.
  [[nodiscard]] static std::shared_ptr<const SoundClip> FromSamples(std::string name, int sample_rate, int channels,
                                                                    std::vector<float> samples);

  [[nodiscard]] const std::string& Name() const noexcept { return name_; }
  [[nodiscard]] int SampleRate() const noexcept { return sample_rate_; }
  [[nodiscard]] int Channels() const noexcept { return channels_; }
  [[nodiscard]] std::int64_t Frames() const noexcept { return frames_; }
  // frames / rate, in seconds.
  [[nodiscard]] double Length() const noexcept { return static_cast<double>(frames_) / sample_rate_; }
  // Interleaved, Frames() x Channels() values.
  [[nodiscard]] const std::vector<float>& Samples() const noexcept { return samples_; }

 private:
  SoundClip(std::string name, int sample_rate, int channels, std::vector<float> samples);

  std::string name_;
  int sample_rate_;
  int channels_;
  std::int64_t frames_;
  std::vector<float> samples_;
};

// The clip a data asset names by logical path: the 16-bit PCM WAV file `<content root>/<path>.wav`
// of the assets the reader loads through (a trailing ".wav" in the path means the same file), or
// null for a JSON null. Each reference reads its own copy of the file. A missing file, or one that
// cannot be read (no regular file, see ContentFile), is a FormatError naming the asset and member.
[[nodiscard]] std::shared_ptr<const SoundClip> ReadSoundClip(const AssetReader& reader);

}  // namespace engine
