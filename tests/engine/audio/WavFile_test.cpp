/*
 * Builds WAV files byte by byte from a small description, reads them, and checks either the
 * resulting clip or the text of the error. Cases that need a real file go through a temporary
 * folder, where the memory used for reading is measured as well. The last tests run the writer
 * against the reader, which share the 16-bit scale of 32768, the channel and rate limits and the
 * bound on file size. The sizes used throughout rest on a header of 44 bytes: 12 for RIFF and
 * WAVE, 24 for the format chunk and 8 for the data chunk's own header.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/ByteTestSupport.h"
#include "engine/ContentLimits.h"
#include "engine/HeapPeak.h"
#include "engine/Errors.h"
#include "engine/audio/WavFile.h"
#include "engine/io/IoErrors.h"

namespace engine {
namespace {

using ::testing::HasSubstr;

// The pieces of a WAV file, each of which a case may spoil.
struct WavSpec {
  // 1 is the WAV code for plain PCM; the damage case below sets 3, which stands for float samples.
  std::uint16_t format = 1;
  std::uint16_t channels = 1;
  std::uint32_t rate = 48000;
  std::uint16_t bits = 16;
  int block_align = -1;  // -1: the right value
  int byte_rate = -1;
  // Sets both the size the chunk claims and the number of bytes really written for it.
  std::uint32_t fmt_size = 16;
  // Both ends of the 16-bit range, zero and one half. The same four samples make four mono frames
  // or two stereo ones.
  std::vector<std::int16_t> samples = {-32768, 0, 16384, 32767};
  int data_size = -1;         // -1: the samples' size
  bool extra_chunk = false;   // an odd-sized chunk (with its pad byte) before "fmt "
  bool fmt_twice = false;
  bool data_twice = false;
  bool no_fmt = false;
  bool no_data = false;
  int riff_size_delta = 0;    // added to the right RIFF size
  std::size_t cut_to = 0;     // cut the file to this many bytes (0: whole)
  std::uint32_t garbage_chunk_size = 0;  // a trailing chunk header claiming this size (0: none)
};

// WAV numbers are little-endian: 0x1234 is written as 0x34, then 0x12. Bits above the lowest 16
// are dropped.
void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// Copies exactly four characters, so a shorter identifier needs its padding written out, as in
// "fmt ".
void PutId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// Puts the chunks into the body first, because the RIFF size in front of them must count them. The
// default description gives a body of 4 + 24 + 8 + 8 = 44 bytes and a file of 52.
Bytes Build(const WavSpec& spec) {
  Bytes body;
  PutId(body, "WAVE");
  if (spec.extra_chunk) {
    PutId(body, "LIST");
    Put32(body, 3);
    body.insert(body.end(), {'a', 'b', 'c', 0});
  }
  const auto fmt = [&] {
    PutId(body, "fmt ");
    Put32(body, spec.fmt_size);
    Bytes f;
    Put16(f, spec.format);
    Put16(f, spec.channels);
    Put32(f, spec.rate);
    // One frame in bytes: 2 x 16 / 8 = 4 for 16-bit stereo. The byte rate is derived from it, so a
    // wrong block_align changes the byte rate as well unless that is set too.
    const std::uint32_t align = spec.block_align >= 0 ? static_cast<std::uint32_t>(spec.block_align) : spec.channels * spec.bits / 8u;
    Put32(f, spec.byte_rate >= 0 ? static_cast<std::uint32_t>(spec.byte_rate) : spec.rate * align);
    Put16(f, align);
    Put16(f, spec.bits);
    // Cuts or extends the fields to the wanted size. 14 loses the bits field, and 18 adds two zero
    // bytes, which are an extension size of 0.
    f.resize(spec.fmt_size, 0);
    body.insert(body.end(), f.begin(), f.end());
  };
  const auto data = [&] {
    PutId(body, "data");
    const std::uint32_t size = spec.data_size >= 0 ? static_cast<std::uint32_t>(spec.data_size)
                                                   : static_cast<std::uint32_t>(spec.samples.size() * 2);
    Put32(body, size);
    // Writes no more samples than the claimed size covers; the next loop fills a larger claim with
    // zeros. With data_size 40 the 8 sample bytes are followed by 32 zero bytes.
    for (std::uint32_t i = 0; i < size / 2 && i < spec.samples.size(); ++i) Put16(body, static_cast<std::uint16_t>(spec.samples[i]));
    for (std::uint32_t i = static_cast<std::uint32_t>(spec.samples.size() * 2); i < size; ++i) body.push_back(0);
    // A chunk of odd length is followed by a pad byte that its size field does not count.
    if (size & 1u) body.push_back(0);
  };
  if (!spec.no_fmt) fmt();
  if (spec.fmt_twice) fmt();
  if (!spec.no_data) data();
  if (spec.data_twice) data();
  // Adds a chunk header with no content behind it, so the claimed size is false whatever its
  // value.
  if (spec.garbage_chunk_size) {
    PutId(body, "junk");
    Put32(body, spec.garbage_chunk_size);
  }
  Bytes file;
  PutId(file, "RIFF");
  // Added as signed numbers, so a negative delta makes the RIFF size smaller than the body.
  Put32(file, static_cast<std::uint32_t>(static_cast<int>(body.size()) + spec.riff_size_delta));
  file.insert(file.end(), body.begin(), body.end());
  // Cuts after the sizes are written, so the header still claims the full length.
  if (spec.cut_to) file.resize(spec.cut_to);
  return file;
}

struct GoodCase {
  const char* label;
  WavSpec spec;
  int channels;
  int rate;
  std::int64_t frames;
};

TEST(WavFile, ReadsEveryGoodLayout) {
  WavSpec stereo;
  stereo.channels = 2;
  stereo.rate = 44100;
  WavSpec low;
  low.rate = 8000;
  // The extra chunk is 3 bytes and a pad byte. A reader that skips just the 3 would look for "fmt
  // " one byte too early.
  low.extra_chunk = true;
  WavSpec high;
  high.rate = 192000;
  high.fmt_size = 18;  // with the extension size field
  WavSpec empty;
  empty.samples = {};
  const GoodCase cases[] = {
      {"mono 48 kHz", WavSpec{}, 1, 48000, 4},
      {"stereo 44.1 kHz", stereo, 2, 44100, 2},
      {"8 kHz after an odd chunk", low, 1, 8000, 4},
      {"192 kHz, 18-byte fmt", high, 1, 192000, 4},
      {"no frames", empty, 1, 48000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto clip = ReadWav(Build(c.spec), "good");
    EXPECT_EQ(clip->Channels(), c.channels);
    EXPECT_EQ(clip->SampleRate(), c.rate);
    EXPECT_EQ(clip->Frames(), c.frames);
    EXPECT_DOUBLE_EQ(clip->Length(), static_cast<double>(c.frames) / c.rate);
    // Samples are compared interleaved, so the expected values are the same for mono and stereo.
    // Dividing by 32768 maps -32768 to exactly -1 and leaves 32767 just below 1.
    if (c.frames > 0) {
      EXPECT_THAT(clip->Samples(), ::testing::ElementsAre(-1.0f, 0.0f, 0.5f, 32767.0f / 32768.0f));
    }
  }
}

struct DamageCase {
  const char* label;
  WavSpec spec;
  const char* says;
};

TEST(WavFile, EveryDamageIsAFormatErrorNamingTheFile) {
  // Applies the change to a fresh, good description, so no case inherits damage from another.
  const auto with = [](auto change) {
    WavSpec spec;
    change(spec);
    return spec;
  };
  // Some cases change riff_size_delta to reach a particular check. For "chunk past the end" the
  // data chunk claims 40 bytes, but the RIFF size is lowered by 32, so just 8 of them lie inside
  // it. For "chunk header cut short" the RIFF size ends 4 bytes into the last 8-byte header. A
  // chunk size near 4 GiB would wrap round if it were added to an offset in 32 bits. Three
  // channels come with three samples, so that the channel count is the fault found.
  const DamageCase cases[] = {
      {"cut inside the RIFF header", with([](WavSpec& s) { s.cut_to = 10; }), "too short"},
      {"not RIFF", with([](WavSpec&) {}), "RIFF WAVE header"},  // spoilt below
      {"RIFF size past the end", with([](WavSpec& s) { s.riff_size_delta = 2; }), "RIFF size"},
      {"file cut inside the data", with([](WavSpec& s) { s.cut_to = 50; }), "RIFF size"},
      {"chunk past the end", with([](WavSpec& s) { s.data_size = 40; s.riff_size_delta = -32; }), "runs past the end"},
      {"chunk header cut short", with([](WavSpec& s) { s.garbage_chunk_size = 1; s.riff_size_delta = -4; }), "cut short"},
      {"chunk size near 4 GiB", with([](WavSpec& s) { s.garbage_chunk_size = 0xFFFFFFF0u; }), "runs past the end"},
      {"no fmt", with([](WavSpec& s) { s.no_fmt = true; }), "no \"fmt \""},
      {"no data", with([](WavSpec& s) { s.no_data = true; }), "no \"data\""},
      {"two fmt", with([](WavSpec& s) { s.fmt_twice = true; }), "two \"fmt \""},
      {"two data", with([](WavSpec& s) { s.data_twice = true; }), "two \"data\""},
      {"fmt too small", with([](WavSpec& s) { s.fmt_size = 14; }), "fewer than 16"},
      {"float samples", with([](WavSpec& s) { s.format = 3; }), "not PCM"},
      {"8-bit samples", with([](WavSpec& s) { s.bits = 8; }), "not 16-bit"},
      {"three channels", with([](WavSpec& s) { s.channels = 3; s.samples = {1, 2, 3}; }), "3 channels"},
      {"no channels", with([](WavSpec& s) { s.channels = 0; }), "0 channels"},
      {"rate too low", with([](WavSpec& s) { s.rate = 7999; }), "7999 Hz"},
      {"rate too high", with([](WavSpec& s) { s.rate = 192001; }), "192001 Hz"},
      {"block size wrong", with([](WavSpec& s) { s.block_align = 4; }), "block size"},
      {"byte rate wrong", with([](WavSpec& s) { s.byte_rate = 1; }), "byte rate"},
      {"part of a frame", with([](WavSpec& s) { s.channels = 2; s.samples = {1, 2, 3}; }), "whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes bytes = Build(c.spec);
    // WavSpec has no field for the first identifier, so this case is spoilt by hand. It is found
    // by its label, which must stay the same in both places.
    if (std::string(c.label) == "not RIFF") bytes[0] = 'X';
    // Exactly sized, so a read past the end would be caught by the address sanitizer.
    const Bytes exact(bytes.begin(), bytes.end());
    try {
      (void)ReadWav(exact, "sounds/broken");
      // Reached when the damage is accepted. An error of another type is not caught below and
      // fails the test too.
      ADD_FAILURE() << "no error";
    } catch (const FormatError& error) {
      EXPECT_THAT(error.what(), HasSubstr("'sounds/broken'"));
      EXPECT_THAT(error.what(), HasSubstr(c.says));
    }
  }
}

// A mono 48 kHz file whose data chunk is `data_bytes` of silence, made sparse: no disk is filled.
std::filesystem::path SilentFile(const testing::TemporaryFolder& folder, std::uint32_t data_bytes) {
  WavSpec spec;
  spec.samples = {};
  spec.data_size = 0;
  // With no samples and a data size of 0 this is just the 44-byte header.
  Bytes header = Build(spec);
  // Writes the two sizes over the header, low byte first: the RIFF size at byte 4 and the data
  // size at byte 40. The RIFF size leaves out its own first 8 bytes, hence 36 + data_bytes.
  for (int i = 0; i < 4; ++i) {
    header[4 + i] = static_cast<std::uint8_t>((36 + data_bytes) >> (8 * i));
    header[40 + i] = static_cast<std::uint8_t>(data_bytes >> (8 * i));
  }
  const auto file = folder.Path() / "long.wav";
  // The temporary stream is closed at the end of this statement, so the header is on file before
  // the next one changes the file's length.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  std::filesystem::resize_file(file, header.size() + data_bytes);
  return file;
}

// A clip costs its samples and nothing beside them: the file is read a block at a time, and one
// longer than the bound is refused before a byte of it is read.
TEST(WavFile, AFileCostsItsClipOnlyAndOnePastTheBoundIsRefusedUnread) {
  testing::TemporaryFolder folder;
  {
    const auto file = SilentFile(folder, 32u << 20);
    // Created after the file is made, so that the allocations of SilentFile do not count as the
    // cost of reading.
    const testing::HeapPeak heap;
    const auto clip = ReadWavFile(file);
    EXPECT_EQ(clip->Frames(), std::int64_t{16} << 20);
    // 32 MiB of 16-bit samples become 64 MiB of floats, with 1 MiB allowed for the block. Holding
    // the whole file in memory beside the clip would take 96 MiB.
    EXPECT_LE(heap.Bytes(), (std::int64_t{64} << 20) + (1 << 20)) << "the samples as floats and a block";
  }
  // The 44 header bytes and the bound less 43 make a file exactly one byte too long.
  const auto past = SilentFile(folder, static_cast<std::uint32_t>(ContentLimits::kMaxSoundFileBytes) - 43);
  ASSERT_EQ(std::filesystem::file_size(past), ContentLimits::kMaxSoundFileBytes + 1);
  const testing::HeapPeak heap;
  EXPECT_THAT([&] { (void)ReadWavFile(past); },
              ::testing::ThrowsMessage<FormatError>(HasSubstr("The sound file 'long' is 134217729 bytes long, more than the 134217728 a sound clip may be.")));
  // The low peak shows that the size is checked before room for the samples is allocated.
  EXPECT_LT(heap.Bytes(), 1 << 20);
  // Bytes in memory are held to the same bound.
  Bytes huge = Build(WavSpec{});
  huge.resize(ContentLimits::kMaxSoundFileBytes + 1);
  EXPECT_THAT([&] { (void)ReadWav(huge, "huge"); }, ::testing::ThrowsMessage<FormatError>(HasSubstr("more than the 134217728")));
}

TEST(WavFile, AWrittenFileReadsBackSampleForSample) {
  testing::TemporaryFolder folder;
  const auto file = folder.Path() / "out.wav";
  const std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768, 12345, -12345, 7};
  {
    WavWriter writer(file, 22050, 2);
    // Append counts samples and FramesWritten counts frames: two calls with 4 samples each make 4
    // stereo frames.
    writer.Append(std::span(samples).first(4));
    writer.Append(std::span(samples).subspan(4));
    EXPECT_EQ(writer.FramesWritten(), 4);
    // Three samples are one and a half stereo frames. The sample count read back below shows that
    // none of them were written.
    EXPECT_THROW(writer.Append(std::span(samples).first(3)), ArgumentError);  // not whole frames
  }  // the destructor completes the header
  const auto clip = ReadWavFile(file);
  EXPECT_EQ(clip->Name(), "out");
  EXPECT_EQ(clip->SampleRate(), 22050);
  EXPECT_EQ(clip->Channels(), 2);
  ASSERT_EQ(clip->Samples().size(), samples.size());
  // Exact comparison works because a 16-bit value divided by 32768 fits a float without rounding.
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(clip->Samples()[i], samples[i] / 32768.0f) << i;
}

// The writer holds to the reader's bound: it writes a file up to the longest the reader takes, and
// refuses the samples that would go past it with the reader's error, writing none of them.
TEST(WavFile, TheWriterStopsAtTheLongestFileTheReaderTakes) {
  testing::TemporaryFolder folder;
  const auto file = folder.Path() / "long.wav";
  WavWriter writer(file, 48000, 1);
  const std::vector<std::int16_t> block(std::size_t{1} << 20);
  // The samples that fit behind the 44-byte header: (134217728 - 44) / 2 = 67108842.
  std::uint64_t left = (ContentLimits::kMaxSoundFileBytes - 44) / 2;
  while (left > 0) {
    // The last round takes what is left, 1048554 samples, so the file ends exactly on the bound.
    const auto count = std::min<std::uint64_t>(left, block.size());
    writer.Append(std::span(block).first(count));
    left -= count;
  }
  const auto frames = writer.FramesWritten();
  const std::int16_t one = 1;
  // One more sample is 2 bytes, and the message names the size the file would have had.
  EXPECT_THAT([&] { writer.Append(std::span(&one, 1)); },
              ::testing::ThrowsMessage<FormatError>(HasSubstr("134217730 bytes long, more than the 134217728 a sound clip may be")));
  EXPECT_EQ(writer.FramesWritten(), frames);
  writer.Close();
  // The bound itself is still allowed, and the refused sample left no bytes in the file.
  EXPECT_EQ(std::filesystem::file_size(file), ContentLimits::kMaxSoundFileBytes);
}

TEST(WavFile, AClosedWriterRefusesMoreAndBadLayoutsAreRefused) {
  testing::TemporaryFolder folder;
  WavWriter writer(folder.Path() / "a.wav", 48000, 1);
  writer.Close();
  const std::int16_t one = 1;
  EXPECT_THROW(writer.Append(std::span(&one, 1)), InvalidOperationError);
  // Three channels and 4000 Hz are layouts the reader refuses too, so the writer does not start
  // such a file.
  EXPECT_THROW(WavWriter(folder.Path() / "b.wav", 48000, 3), ArgumentError);
  EXPECT_THROW(WavWriter(folder.Path() / "c.wav", 4000, 1), ArgumentError);
  EXPECT_THROW((void)ReadWavFile(folder.Path() / "missing.wav"), FileNotFoundError);
}

}  // namespace
}  // namespace engine
