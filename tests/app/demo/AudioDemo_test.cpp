// `vemlo-demo audio` run as the program it is, its WAV file read byte by byte: the header, the
// silences its journal states, the BGM sweep's -20 dB and no click at any pause, resume or stop.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ByteTestSupport.h"
#include "engine/RunProgram.h"

namespace vemlo::demo {
namespace {

using ::testing::HasSubstr;

constexpr int kRate = 48000;
constexpr double kPhraseSeconds = 2.0;  // the tune's looping phrase: 8 beats of 0.25 s
// Journal times are frame times printed to 0.01 s: an event lies within this many frames of its time.
constexpr std::int64_t kTimeSlack = kRate / 200;

// One line of the journal: "[17.50 s] pause tune".
struct Said {
  double at;
  std::string text;
};

std::vector<Said> ReadJournal(const std::string& text) {
  std::vector<Said> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    double at = 0.0;
    int used = 0;
    if (std::sscanf(line.c_str(), "[%lf s] %n", &at, &used) == 1 && used > 0) lines.push_back({at, line.substr(used)});
  }
  return lines;
}

// The first line that starts with `start` (at or after `from` seconds); a failure when there is none.
const Said& Find(const std::vector<Said>& journal, const std::string& start, double from = 0.0) {
  for (const Said& said : journal)
    if (said.at >= from && said.text.starts_with(start)) return said;
  ADD_FAILURE() << "the journal never says '" << start << "'";
  static const Said none{0.0, {}};
  return none;
}

std::uint32_t U32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 | static_cast<std::uint32_t>(bytes.at(at + 3)) << 24;
}
std::uint16_t U16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}
std::string Tag(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

// The 16-bit stereo samples after the header, left and right.
class Heard {
 public:
  explicit Heard(const std::vector<std::uint8_t>& bytes, std::size_t data_at, std::size_t frames) {
    for (std::size_t i = 0; i < 2 * frames; ++i) samples_.push_back(static_cast<std::int16_t>(U16(bytes, data_at + 2 * i)));
  }
  [[nodiscard]] std::int64_t Frames() const { return static_cast<std::int64_t>(samples_.size() / 2); }
  [[nodiscard]] int At(std::int64_t frame, int channel) const {
    return samples_.at(static_cast<std::size_t>(2 * frame + channel));
  }
  // The loudest sample in frames [from, to).
  [[nodiscard]] int Peak(std::int64_t from, std::int64_t to) const {
    int peak = 0;
    for (std::int64_t f = from; f < to; ++f)
      for (int c = 0; c < 2; ++c) peak = std::max(peak, std::abs(At(f, c)));
    return peak;
  }
  // The largest step from one frame to the next within frames [from, to).
  [[nodiscard]] int MaxStep(std::int64_t from, std::int64_t to) const {
    int step = 0;
    for (std::int64_t f = std::max<std::int64_t>(from, 1); f < to; ++f)
      for (int c = 0; c < 2; ++c) step = std::max(step, std::abs(At(f, c) - At(f - 1, c)));
    return step;
  }

 private:
  std::vector<std::int16_t> samples_;
};

std::int64_t FrameOf(double seconds) { return std::llround(seconds * kRate); }

TEST(AudioDemoProgram, ItsWavHoldsTheSilencesTheSweepAndNoClickThatItsJournalTells) {
  engine::testing::TemporaryFolder folder;
  const std::string wav = folder.File("soundcheck.wav");
  const auto program = engine::testing::RunProgram(VEMLO_DEMO_PROGRAM, {"audio", "--audio-out", wav, "--seed", "1"},
                                                   std::chrono::seconds(120));
  ASSERT_EQ(program.exitCode, 0) << program.err;
  const std::string& text = program.out;
  EXPECT_THAT(text, HasSubstr("end: 960000 frames mixed (DSP time 20.000 s), 0 samples clipped\nwrote " + wav + "\n"));
  const auto journal = ReadJournal(text);

  // The header: 16-bit PCM, stereo, 48 kHz, and sizes that agree with the file.
  std::ifstream wav_in(wav, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(wav_in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(Tag(bytes, 0), "RIFF");
  EXPECT_EQ(U32(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(Tag(bytes, 8), "WAVE");
  EXPECT_EQ(Tag(bytes, 12), "fmt ");
  EXPECT_EQ(U32(bytes, 16), 16u);
  EXPECT_EQ(U16(bytes, 20), 1) << "PCM";
  EXPECT_EQ(U16(bytes, 22), 2) << "channels";
  EXPECT_EQ(U32(bytes, 24), 48000u);
  EXPECT_EQ(U32(bytes, 28), 48000u * 4) << "bytes per second";
  EXPECT_EQ(U16(bytes, 32), 4) << "bytes per frame";
  EXPECT_EQ(U16(bytes, 34), 16) << "bits per sample";
  EXPECT_EQ(Tag(bytes, 36), "data");
  ASSERT_EQ(U32(bytes, 40), 960000u * 4);
  ASSERT_EQ(bytes.size(), 44u + 960000u * 4);
  const Heard heard(bytes, 44, 960000);

  // The silences: before the first call, while the tune (the only sound) is paused, and once
  // nothing plays. A paused sound's tail takes 4 ms.
  const Said& first = Find(journal, "play ");
  EXPECT_EQ(heard.Peak(0, FrameOf(first.at) - kTimeSlack), 0);
  EXPECT_GT(heard.Peak(FrameOf(first.at), FrameOf(first.at + 0.1)), 1000);
  const Said& pause = Find(journal, "pause tune: nothing else plays, so the mix falls silent until it goes on");
  const Said& resume = Find(journal, "unpause tune", pause.at);
  EXPECT_EQ(heard.Peak(FrameOf(pause.at) + kTimeSlack + FrameOf(0.004), FrameOf(resume.at) - kTimeSlack), 0);
  const Said& quiet = Find(journal, "anything playing: no");
  EXPECT_EQ(heard.Peak(FrameOf(quiet.at) + kTimeSlack, heard.Frames()), 0);

  // The sweep: at rate 0.25 the BGM is 20 dB below rate 1. The tune goes on after its pause from
  // the frame it froze at, so what plays after the resume is what played a phrase and the pause's
  // length earlier, while the rate was 0.25: the same samples, ten times as loud.
  EXPECT_EQ(Find(journal, "BGM control rate 0.250").text, "BGM control rate 0.250: BGMVolume -20.0 dB, reads back rate 0.250");
  const Said& low = Find(journal, "BGM control rate 0.250");
  const Said& high = Find(journal, "BGM control rate 1.000", low.at);
  ASSERT_LT(high.at, pause.at) << "the rate is 1 again when the tune pauses";
  const std::int64_t lag = FrameOf(kPhraseSeconds + (resume.at - pause.at));
  const std::int64_t from = FrameOf(resume.at + 0.05);
  const std::int64_t to = FrameOf(Find(journal, "play jingle", resume.at).at) - kTimeSlack;
  ASSERT_GE(from - lag, FrameOf(low.at + 0.02)) << "compared with a stretch wholly at rate 0.25";
  ASSERT_LT(to, from + FrameOf(0.5));
  double loud = 0.0, quiet_sum = 0.0;
  int worst = 0;
  for (std::int64_t f = from; f < to; ++f)
    for (int c = 0; c < 2; ++c) {
      const int now = heard.At(f, c), before = heard.At(f - lag, c);
      loud += static_cast<double>(now) * now;
      quiet_sum += static_cast<double>(before) * before;
      worst = std::max(worst, std::abs(now - 10 * before));
    }
  ASSERT_GT(loud, 0.0);
  EXPECT_NEAR(10.0 * std::log10(quiet_sum / loud), -20.0, 0.05);
  EXPECT_LE(worst, 10) << "the same samples, up to the rounding to 16 bits";

  // No click: around each pause, resume and stop, no step from one frame to the next is more than
  // twice the largest of the sound itself just before and just after.
  int events = 0;
  for (const Said& said : journal) {
    const bool cut = said.text.starts_with("pause ") || said.text.starts_with("unpause ") ||
                     said.text.starts_with("stop ") || said.text.starts_with("game resumed");
    if (!cut) continue;
    ++events;
    SCOPED_TRACE(said.text);
    const std::int64_t at = FrameOf(said.at);
    const int around = heard.MaxStep(at - kTimeSlack, at + FrameOf(0.03));
    const int own = std::max(heard.MaxStep(at - FrameOf(0.1), at - kTimeSlack),
                             heard.MaxStep(at + FrameOf(0.03), at + FrameOf(0.1)));
    EXPECT_LE(around, 2 * own);
  }
  EXPECT_EQ(events, 5) << "stop category, game resumed (the pad stops), pause, unpause, stop all";
}

}  // namespace
}  // namespace vemlo::demo
