/*
 * Reads and writes 16-bit PCM WAV files with one or two channels. Reading goes through
 * ReadWavFrom, which sees its bytes by position through a WavSource, so memory and files share one
 * parser: it finds the chunks, checks the format, then decodes the samples block by block into a
 * SoundClip. Writing goes the other way: WavWriter puts down a header with no data, Append adds
 * samples behind it and counts frames, and Close goes back to write the header with the final
 * sizes.
 */
#include "engine/audio/WavFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "engine/ContentFile.h"
#include "engine/ContentLimits.h"
#include "engine/Errors.h"
#include "engine/LogQuote.h"
#include "engine/io/FileStream.h"
#include "engine/io/IoErrors.h"

namespace engine {

namespace {

constexpr std::uint16_t kPcmFormat = 1;
constexpr int kBitsPerSample = 16;
// 12 bytes of RIFF header, 8 + 16 for the "fmt " chunk and 8 for the "data" chunk's header.
constexpr std::size_t kHeaderBytes = 44;

// The low byte comes first: 0x80, 0xBB gives 0xBB80, which is 48000. The caller makes sure that
// both bytes exist.
std::uint16_t U16(ByteSpan b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
// Each byte is widened to unsigned before its shift; as a signed int, a top byte of 0x80 or more
// would not fit after shifting by 24.
std::uint32_t U32(ByteSpan b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
bool IdIs(ByteSpan b, std::size_t at, std::string_view id) { return std::memcmp(b.data() + at, id.data(), 4) == 0; }

// Never returns, so a check that calls it guards all the lines that follow.
[[noreturn]] void Damaged(const std::string& name, const std::string& problem) {
  throw FormatError("The sound file '" + name + "' is damaged: " + problem + ".");
}

void PutU16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::uint8_t* at, std::uint32_t v) {
  PutU16(at, v & 0xFFFFu);
  PutU16(at + 2, v >> 16);
}

// The RIFF size leaves out the first 8 bytes of the file, hence 36 + data_bytes for a header of
// 44. For 48000 Hz stereo, block_align is 2 * 16 / 8 = 4 and the byte rate 192000.
std::array<std::uint8_t, kHeaderBytes> Header(int sample_rate, int channels, std::uint32_t data_bytes) {
  std::array<std::uint8_t, kHeaderBytes> h{};
  const auto block_align = static_cast<std::uint32_t>(channels * kBitsPerSample / 8);
  std::memcpy(h.data(), "RIFF", 4);
  PutU32(h.data() + 4, 36 + data_bytes);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  PutU32(h.data() + 16, 16);
  PutU16(h.data() + 20, kPcmFormat);
  PutU16(h.data() + 22, static_cast<std::uint32_t>(channels));
  PutU32(h.data() + 24, static_cast<std::uint32_t>(sample_rate));
  PutU32(h.data() + 28, static_cast<std::uint32_t>(sample_rate) * block_align);
  PutU16(h.data() + 32, block_align);
  PutU16(h.data() + 34, kBitsPerSample);
  std::memcpy(h.data() + 36, "data", 4);
  PutU32(h.data() + 40, data_bytes);
  return h;
}

void CheckLayout(int sample_rate, int channels, const std::string& what) {
  if (channels != 1 && channels != 2)
    throw ArgumentError(what + ": a WAV file here has 1 or 2 channels, not " + std::to_string(channels) + ".");
  if (sample_rate < SoundClip::kMinSampleRate || sample_rate > SoundClip::kMaxSampleRate)
    throw ArgumentError(what + ": the sample rate " + std::to_string(sample_rate) + " Hz is outside 8-192 kHz.");
}

}  // namespace

namespace {

// Where a WAV file's bytes come from: a span in memory or a file, read by position, so a file's
// samples go straight into the clip without the whole file held beside them.
class WavSource {
 public:
  virtual ~WavSource() = default;
  [[nodiscard]] virtual std::uint64_t Size() const = 0;
  // Fills `out` from byte `at`; the caller keeps within Size().
  virtual void Read(std::uint64_t at, MutableByteSpan out) = 0;
};

// Only views the bytes: they must outlive the source.
class SpanSource final : public WavSource {
 public:
  explicit SpanSource(ByteSpan bytes) : bytes_(bytes) {}
  [[nodiscard]] std::uint64_t Size() const override { return bytes_.size(); }
  void Read(std::uint64_t at, MutableByteSpan out) override {
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at), out.size(), out.begin());
  }

 private:
  ByteSpan bytes_;
};

// Keeps references to the file and the name, so both must outlive the source; ReadWavFile declares
// them before it.
class FileSource final : public WavSource {
 public:
  FileSource(ContentFile& file, const std::string& name) : file_(file), name_(name) {}
  [[nodiscard]] std::uint64_t Size() const override { return file_.Size(); }
  void Read(std::uint64_t at, MutableByteSpan out) override {
    file_.Stream().SetPosition(static_cast<std::int64_t>(at));
    // A file that shrank while it was read ends early.
    if (file_.Stream().Read(out) != out.size()) Damaged(name_, "it ended while it was read");
  }

 private:
  ContentFile& file_;
  const std::string& name_;
};

std::shared_ptr<const SoundClip> ReadWavFrom(WavSource& source, const std::string& name) {
  const std::uint64_t size = source.Size();
  // Checked before anything is read, which also bounds the sample buffer allocated further down.
  if (size > ContentLimits::kMaxSoundFileBytes)
    throw FormatError("The sound file '" + name + "' is " + std::to_string(size) + " bytes long, more than the " +
                      std::to_string(ContentLimits::kMaxSoundFileBytes) + " a sound clip may be.");
  if (size < 12) Damaged(name, "it is too short for a RIFF header (" + std::to_string(size) + " bytes)");
  std::array<std::uint8_t, 16> head{};
  source.Read(0, MutableByteSpan(head.data(), 12));
  if (!IdIs(head, 0, "RIFF") || !IdIs(head, 8, "WAVE")) Damaged(name, "it does not start with a RIFF WAVE header");
  // The size field does not count its own 8-byte header. The sum is 64-bit, so a size near 4 GiB
  // cannot wrap round and pass the check. Bytes after riff_end are ignored.
  const std::uint64_t riff_end = 8ull + U32(head, 4);
  if (riff_end > size)
    Damaged(name, "the RIFF size says " + std::to_string(riff_end) + " bytes, the file has " + std::to_string(size));

  struct Chunk {
    std::uint64_t at = 0;
    std::uint64_t size = 0;
  };
  std::optional<Chunk> format;
  std::optional<Chunk> data;
  // Each turn moves on by at least the 8 header bytes, so the walk ends even on empty chunks. In a
  // file from WavWriter, "fmt " is at 12 with its body at 20, and "data" is at 36 with its body at
  // 44. Chunks with other ids are skipped, and the two may come in either order.
  for (std::uint64_t at = 12; at < riff_end;) {
    if (riff_end - at < 8) Damaged(name, "a chunk header at byte " + std::to_string(at) + " is cut short");
    source.Read(at, MutableByteSpan(head.data(), 8));
    const std::string id(reinterpret_cast<const char*>(head.data()), 4);
    const std::uint64_t chunk_size = U32(head, 4);
    const std::uint64_t body = at + 8;
    // Compared by subtraction, which cannot go below zero because the check above left room for
    // the header.
    if (chunk_size > riff_end - body)
      Damaged(name, "the chunk " + QuoteForLog(id) + " at byte " + std::to_string(at) + " runs past the end of the file");
    if (id == "fmt ") {
      if (format) Damaged(name, "it has two \"fmt \" chunks");
      format = Chunk{body, chunk_size};
    } else if (id == "data") {
      if (data) Damaged(name, "it has two \"data\" chunks");
      data = Chunk{body, chunk_size};
    }
    // A 5-byte chunk takes 6. If the last chunk lacks its padding byte, the position lands one
    // past riff_end and the loop simply ends.
    at = body + chunk_size + (chunk_size & 1u);  // chunks are padded to an even size
  }
  if (!format) Damaged(name, "it has no \"fmt \" chunk");
  if (!data) Damaged(name, "it has no \"data\" chunk");
  // A longer chunk is accepted, and only its first 16 bytes are read.
  if (format->size < 16) Damaged(name, "the \"fmt \" chunk is " + std::to_string(format->size) + " bytes, fewer than 16");

  std::array<std::uint8_t, 16> fmt{};
  source.Read(format->at, fmt);
  const std::uint16_t kind = U16(fmt, 0);
  const int channels = U16(fmt, 2);
  const std::uint32_t rate = U32(fmt, 4);
  const std::uint32_t byte_rate = U32(fmt, 8);
  const std::uint16_t block_align = U16(fmt, 12);
  const std::uint16_t bits = U16(fmt, 14);
  if (kind != kPcmFormat) Damaged(name, "the sample format " + std::to_string(kind) + " is not PCM (1)");
  if (bits != kBitsPerSample) Damaged(name, std::to_string(bits) + "-bit samples are not 16-bit PCM");
  if (channels < 1 || channels > 2) Damaged(name, std::to_string(channels) + " channels are not 1 or 2");
  if (rate < static_cast<std::uint32_t>(SoundClip::kMinSampleRate) || rate > static_cast<std::uint32_t>(SoundClip::kMaxSampleRate))
    Damaged(name, "the sample rate " + std::to_string(rate) + " Hz is outside 8-192 kHz");
  const auto frame_bytes = static_cast<std::uint32_t>(channels * kBitsPerSample / 8);
  // The rate is already known to be at most 192000, so the product, at most 768000, fits in 32
  // bits.
  if (block_align != frame_bytes || byte_rate != rate * frame_bytes)
    Damaged(name, "the block size " + std::to_string(block_align) + " or byte rate " + std::to_string(byte_rate) +
                      " does not match " + std::to_string(channels) + " channels at " + std::to_string(rate) + " Hz");
  // Frames are 2 or 4 bytes, so a size that passes is even and halves exactly into samples. An
  // empty chunk passes too and gives a clip of length 0.
  if (data->size % frame_bytes != 0)
    Damaged(name, "the \"data\" chunk of " + std::to_string(data->size) + " bytes is no whole number of " +
                      std::to_string(frame_bytes) + "-byte frames");

  // The samples as they are read, a block at a time: the file's bytes are never held whole.
  std::vector<float> samples(static_cast<std::size_t>(data->size / 2));
  // Left uninitialised, since only the bytes just read are decoded. It holds 32768 samples.
  std::array<std::uint8_t, 64 * 1024> block;
  for (std::size_t done = 0; done < samples.size();) {
    const std::size_t count = std::min(samples.size() - done, block.size() / 2);
    source.Read(data->at + 2 * std::uint64_t{done}, MutableByteSpan(block.data(), 2 * count));
    // The cast to a signed 16-bit value restores the sign: 0x8000 becomes -32768 and then -1.0,
    // while 32767 becomes just under 1.0.
    for (std::size_t i = 0; i < count; ++i)
      samples[done + i] = static_cast<float>(static_cast<std::int16_t>(U16(block, 2 * i))) / 32768.0f;
    done += count;
  }
  return SoundClip::FromSamples(name, static_cast<int>(rate), channels, std::move(samples));
}

}  // namespace

std::shared_ptr<const SoundClip> ReadWav(ByteSpan bytes, const std::string& name) {
  SpanSource source(bytes);
  return ReadWavFrom(source, name);
}

std::shared_ptr<const SoundClip> ReadWavFile(const std::filesystem::path& file) {
  const std::string name = file.stem().string();
  // Opened outside the try, so errors from opening keep their type and ReadSoundClip can tell a
  // missing file from an unreadable one.
  ContentFile content(file);
  FileSource source(content, name);
  try {
    return ReadWavFrom(source, name);
  } catch (const IoError& e) {
    throw IoError("The sound file '" + file.string() + "' could not be read: " + e.what());
  }
}

WavWriter::WavWriter(const std::filesystem::path& file, int sample_rate, int channels)
    : file_(file), sample_rate_(sample_rate), channels_(channels) {
  // Comes before the file is opened, because opening empties a file that already exists: a refused
  // layout leaves it untouched.
  CheckLayout(sample_rate, channels, "The WAV file '" + file.string() + "' is refused");
  stream_ = std::make_unique<FileStream>(file.string(), FileMode::NewOrEmptied, OpenFor::ReadingAndWriting);
  // Holds the place of the final header, so that samples start at byte 44. Until Close, the file
  // declares no data.
  const auto header = Header(sample_rate, channels, 0);
  stream_->Write(header);
}

WavWriter::~WavWriter() {
  try {
    Close();
  } catch (...) {
    // A destructor must not throw; Close reports the error to callers that close on purpose.
  }
}

// All checks come before the first write, so a refused call adds nothing to the file. The samples
// are interleaved, and their number must be a multiple of the channel count; an empty span is
// allowed.
void WavWriter::Append(std::span<const std::int16_t> samples) {
  if (!stream_) throw InvalidOperationError("The WAV file '" + file_.string() + "' is closed: nothing more is written.");
  if (samples.size() % static_cast<std::size_t>(channels_) != 0)
    throw ArgumentError("Samples for the WAV file '" + file_.string() + "' must be whole frames of " +
                        std::to_string(channels_) + " channels.");
  // The reader's bound, as the reader words it: a file it would refuse is never written.
  const std::uint64_t file_bytes_after = kHeaderBytes + (static_cast<std::uint64_t>(frames_) * channels_ + samples.size()) * 2;
  if (file_bytes_after > ContentLimits::kMaxSoundFileBytes)
    throw FormatError("The sound file '" + file_.string() + "' would be " + std::to_string(file_bytes_after) + " bytes long, more than the " +
                      std::to_string(ContentLimits::kMaxSoundFileBytes) + " a sound clip may be; nothing more is written.");
  // 16-bit little-endian, whatever the machine's byte order.
  std::array<std::uint8_t, 1024> buffer;
  for (std::size_t at = 0; at < samples.size();) {
    // The buffer takes 512 samples at a time: 1200 go out as 512, 512 and 176.
    const std::size_t count = std::min(samples.size() - at, buffer.size() / 2);
    for (std::size_t i = 0; i < count; ++i) PutU16(buffer.data() + 2 * i, static_cast<std::uint16_t>(samples[at + i]));
    stream_->Write(ByteSpan(buffer.data(), count * 2));
    at += count;
  }
  // Counted only once every write has succeeded, since Close takes the data size from it.
  frames_ += static_cast<std::int64_t>(samples.size()) / channels_;
}

// Calling it again does nothing. The stream is moved out first, so the writer counts as closed
// even if a step below throws, and the destructor does not try again.
void WavWriter::Close() {
  if (!stream_) return;
  const auto stream = std::move(stream_);
  const auto data_bytes = static_cast<std::uint32_t>(static_cast<std::uint64_t>(frames_) * channels_ * 2);
  const auto header = Header(sample_rate_, channels_, data_bytes);
  // The new header has the same 44 bytes as the first one, so it replaces that exactly and leaves
  // the samples alone.
  stream->SetPosition(0);
  stream->Write(header);
  stream->Dispose();
}

// Closes explicitly so that a failure to finish the file reaches the caller; the destructor would
// swallow it.
void WriteWavFile(const std::filesystem::path& file, int sample_rate, int channels,
                  std::span<const std::int16_t> samples) {
  WavWriter writer(file, sample_rate, channels);
  writer.Append(samples);
  writer.Close();
}

}  // namespace engine
