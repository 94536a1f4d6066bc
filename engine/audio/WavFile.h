#pragma once
// 16-bit PCM WAV files: reading them into clips, and writing 16-bit sample streams.
//
// A file is a RIFF "WAVE" container: a "fmt " chunk (PCM, 16 bits, 1 or 2 channels, 8-192 kHz) and
// a "data" chunk of whole frames; other chunks are skipped. Anything else — a bad header, a chunk
// that is mis-sized or runs past the end of the file, a missing or repeated "fmt " or "data", another
// sample format, more than two channels, a rate out of range — is a FormatError that names the file,
// and so is a file longer than ContentLimits::kMaxSoundFileBytes, refused before it is read. Nothing
// is read past the bytes given; a file's samples are read a block at a time, so reading one costs
// its clip and no copy of the file.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "engine/audio/SoundClip.h"
#include "engine/io/Bytes.h"

namespace engine {

class FileStream;

// Samples are read as value / 32768. `name` names the clip and the file in errors.
[[nodiscard]] std::shared_ptr<const SoundClip> ReadWav(ByteSpan bytes, const std::string& name);
// A missing file is a FileNotFoundError, and one that is no regular file (a FIFO, a folder, a
// device; see ContentFile) or cannot be read an IoError; the clip is named after the file's stem.
[[nodiscard]] std::shared_ptr<const SoundClip> ReadWavFile(const std::filesystem::path& file);

// Writes a 16-bit PCM WAV file as its samples arrive. The header's sizes are filled in by Close (the
// destructor closes too, swallowing errors); until then the file holds a header with zero sizes.
class WavWriter {
 public:
  // Creates or empties `file`. 1 or 2 channels, 8-192 kHz; other values are ArgumentErrors.
  WavWriter(const std::filesystem::path& file, int sample_rate, int channels);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  [[nodiscard]] const std::filesystem::path& File() const noexcept { return file_; }
  // Interleaved samples, a whole number of frames. After Close it is an InvalidOperationError; a
  // file that would grow past ContentLimits::kMaxSoundFileBytes (what ReadWavFile refuses) is a
  // FormatError, as the reader's is; either way nothing of these samples is written.
  void Append(std::span<const std::int16_t> samples);
  [[nodiscard]] std::int64_t FramesWritten() const noexcept { return frames_; }
  void Close();
  [[nodiscard]] bool IsOpen() const noexcept { return stream_ != nullptr; }

 private:
  std::filesystem::path file_;
  int sample_rate_;
  int channels_;
  std::unique_ptr<FileStream> stream_;
  std::int64_t frames_ = 0;
};

// The whole file at once.
void WriteWavFile(const std::filesystem::path& file, int sample_rate, int channels,
                  std::span<const std::int16_t> samples);

}  // namespace engine
