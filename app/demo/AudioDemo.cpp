// vemlo-demo audio: a scripted 20-second sound check of the audio banks, the audio system and its
// mixer controls, on tones made in code and the engine's software mixer. The journal tells each
// call (accepted, or ignored and why) and the group meters once a second; --audio-out writes what
// the listener heard as a 16-bit stereo WAV file to listen to.
//
//   [ 0.20 s] play tune (SEQUENCE_LOOP on BGM): accepted
//   [ 8.03 s] play blip: ignored: within the call span (0.033 s after the last call, span 0.10 s)
//   [ 9.00 s] meters  Master -7.1/-15.3 dBFS  BGM -9.6/-17.0  SE -8.8/-21.9  (peak/RMS over 1 s)

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/demo/DemoRegistry.h"
#include "cli/CommandLine.h"
#include "engine/Log.h"
#include "engine/World.h"
#include "engine/assets/DataAssets.h"
#include "engine/audio/ClipSynth.h"
#include "engine/audio/MixerAsset.h"
#include "engine/audio/SoftwareMixer.h"
#include "engine/platform/RandomSource.h"
#include "presentation/audio/AudioBank.h"
#include "presentation/audio/AudioMixerControl.h"
#include "presentation/audio/AudioSystem.h"

namespace vemlo::demo {
namespace {

using engine::synth::Envelope;
using engine::synth::NoteFrequency;
using engine::synth::Waveform;
using Clip = std::shared_ptr<const engine::SoundClip>;

constexpr float kFrameStep = 1.0f / 60.0f;
// In unscaled seconds, so the stretch with the game paused counts towards the 20.
constexpr double kLength = 20.0;
constexpr int kEffects = 2;  // the category of the sound effects, stopped together
constexpr int kMusic = 1;

// Writes the engine's log to stderr and counts its errors, which fail the demo.
class CountingSink final : public engine::ILogSink {
 public:
  // Warnings and lower levels are printed but leave the count alone, so they do not fail the demo.
  void Write(engine::LogLevel level, std::string_view text) override {
    if (level == engine::LogLevel::Error) ++errors;
    std::cerr << engine::LogLevelName(level) << ": " << text << "\n";
  }
  int errors = 0;
};

// --- sounds made in code

// Notes in semitones from A4, each `beat` seconds, as one clip.
Clip Melody(const std::string& name, const std::vector<float>& notes, double beat, Waveform waveform, float amplitude) {
  std::vector<Clip> parts;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    // The same envelope shapes each note, so repeated notes are heard as separate strokes. The
    // index in the clip name tells the parts apart.
    const Envelope pluck{0.01f, 0.08f, 0.6f, 0.06f};
    parts.push_back(engine::synth::Tone(name + std::to_string(i), waveform, NoteFrequency(notes[i]), beat, amplitude, pluck));
  }
  return engine::synth::Join(name, parts);
}

// A phrase of the tune over a held bass note.
Clip Phrase(const std::string& name, const std::vector<float>& notes, float bass) {
  const auto lead = Melody(name + " lead", notes, 0.25, Waveform::Triangle, 0.45f);
  // The bass takes its length from the finished lead, so both layers end together: eight notes of
  // 0.25 s give a lead and a bass of 2 s.
  const auto low = engine::synth::Tone(name + " bass", Waveform::Sine, NoteFrequency(bass), lead->Length(), 0.35f,
                                       Envelope{0.02f, 0.5f, 0.5f, 0.2f});
  return engine::synth::Layer(name, {lead, low});
}

Clip Pluck(const std::string& name, float note) {
  return engine::synth::Tone(name, Waveform::Sine, NoteFrequency(note), 0.6, 0.4f, Envelope{0.005f, 0.25f, 0.25f, 0.2f});
}

Clip Step(const std::string& name, std::uint32_t seed) {
  // The seed is fixed by the caller, so the three steps differ from each other but stay the same
  // between runs, whatever --seed says.
  return engine::synth::Noise(name, 0.09, 0.7f, Envelope{0.002f, 0.06f, 0.1f, 0.02f}, seed);
}

std::string Db(float dbfs) {
  // Digital silence is minus infinity in dBFS, which would print badly. NaN takes this path too,
  // so a mixer parameter that can't be read also shows as "silent".
  if (!std::isfinite(dbfs)) return "silent";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(dbfs));
  return text;
}

// The format must hold exactly one conversion for a double. Text beyond 23 characters is cut off
// by snprintf, not written past the buffer.
std::string Seconds(double seconds, const char* format = "%.2f") {
  char text[24];
  std::snprintf(text, sizeof text, format, seconds);
  return text;
}

// --- the sound check

class SoundCheck {
 public:
  // The order matters: banks look up their groups in the mixer, controls point at its exposed
  // parameters, and the system is handed both finished lists. Script only records events; nothing
  // is played before Run.
  explicit SoundCheck(std::uint64_t seed) {
    world_.Service<engine::RandomSource>().Seed(seed);
    BuildMixer();
    BuildBanks();
    BuildControls();
    system_ = world_.CreateEntity("Audio")->Add<AudioSystem>(banks_, controls_);
    Script();
  }

  engine::SoftwareMixer& Mixer() { return world_.Service<engine::SoftwareMixer>(); }

  void Run() {
    // Script records events out of time order, for example 8.6 s before 8.5 s. The sort must be
    // stable because events with equal times rely on the order they were recorded in: at 11.0 s
    // the pause has to run before the first pad reading.
    std::stable_sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    std::cout << "sound check: " << banks_.size() << " banks on groups Master, BGM and SE; controls BGM and SE\n";
    std::size_t next = 0;
    double next_meter = 1.0;
    // Runs on unscaled time because the script sets the time scale to 0 at 11 s. Game time would
    // then stand still, and the event at 13 s that resumes it would never come due. The tolerance
    // keeps rounding in the summed frame times from adding a frame.
    while (world_.GetTime().UnscaledElapsedTime() < kLength - 1e-9) {
      world_.Step(kFrameStep);
      now_ = world_.GetTime().UnscaledElapsedTime();
      // Events of this frame run after its audio pass, so their calls land in the next block.
      while (next < events_.size() && events_[next].at <= now_ + 1e-9) events_[next++].run();
      // The next mark advances by a whole second from the last mark, not from now_, so frame
      // rounding does not push the meter lines later and later. Events of the same frame have
      // already run.
      if (now_ >= next_meter - 1e-9) {
        Meters();
        next_meter += 1.0;
      }
    }
    std::cout << "end: " << Mixer().MixedFrames() << " frames mixed (DSP time " << Seconds(Mixer().DspTime(), "%.3f")
              << " s), " << Mixer().ClippedSamples() << " samples clipped\n";
  }

 private:
  // A scripted call and its due time, compared with now_ and so in unscaled seconds from the start
  // of the run.
  struct Event {
    double at;
    std::function<void()> run;
  };

  void At(double at, std::function<void()> run) { events_.push_back({at, std::move(run)}); }
  void Say(const std::string& text) const { std::cout << "[" << Seconds(now_, "%5.2f") << " s] " << text << "\n"; }

  void BuildMixer() {
    // Groups come before the parameters that expose their volumes. The parameter names are
    // repeated in BuildControls and the two places must agree.
    mixer_->AddGroup("BGM", "Master", -3.0f);
    mixer_->AddGroup("SE", "Master", 0.0f);
    mixer_->ExposeVolume("BGMVolume", "BGM");
    mixer_->ExposeVolume("SEVolume", "SE");
    assets_.Register("audio/main", mixer_);
  }

  // Makes a bank, registers it and adds it to banks_, the list the audio system is built from. The
  // group must already exist in the mixer, so BuildMixer has to run first. Fields not set here
  // keep their defaults unless BuildBanks changes them on the returned pointer.
  std::shared_ptr<AudioBank> Bank(const std::string& name, E_AUDIO_BANK_TYPE type, std::vector<Clip> clips,
                                  const std::string& group, int category) {
    auto bank = std::make_shared<AudioBank>();
    bank->m_BankType = type;
    bank->m_AudioClips = std::move(clips);
    bank->m_MixerTrack = mixer_->Group(group);
    bank->m_Category = category;
    assets_.Register("audio/banks/" + name, bank);
    banks_.push_back(bank);
    return bank;
  }

  void BuildBanks() {
    // A two-bar intro, then a two-bar phrase that loops.
    const auto intro = Phrase("intro", {3, 7, 10, 7, 5, 8, 12, 8}, -21);
    // Both phrases are eight notes of 0.25 s, so they have the same 2 s length and the beat
    // carries on from intro to loop.
    const auto loop = Phrase("loop", {3, 10, 7, 15, 14, 10, 12, 10}, -14);
    tune_ = Bank("tune", E_AUDIO_BANK_TYPE::SEQUENCE_LOOP, {intro, loop}, "BGM", kMusic);
    tune_->m_Volume = 0.9f;
    tune_->m_FadeOutTime = 1.5f;

    arpeggio_ = Bank("arpeggio", E_AUDIO_BANK_TYPE::MIX, {Pluck("c", 3), Pluck("e", 7), Pluck("g", 10), Pluck("c'", 15)},
                     "SE", kEffects);
    // One delay for each clip, in the same order: the fourth note starts 0.36 s after the call
    // and, being 0.6 s long, ends at about 0.96 s.
    arpeggio_->m_Delay = {0.0f, 0.12f, 0.24f, 0.36f};
    arpeggio_->m_FadeOutTime = 0.3f;

    footsteps_ = Bank("footsteps", E_AUDIO_BANK_TYPE::RANDOM, {Step("step a", 1), Step("step b", 2), Step("step c", 3)},
                      "SE", kEffects);
    // In semitones. Two semitones are a factor of 2^(2/12), so the printed pitch should lie
    // between about x0.891 and x1.122.
    footsteps_->m_PitchMin = -2.0f;
    footsteps_->m_PitchMax = 2.0f;
    footsteps_->m_Volume = 0.8f;

    const auto ding = engine::synth::Tone("ding", Waveform::Sine, NoteFrequency(15), 0.18, 0.7f, Envelope{0.005f, 0.1f, 0.4f, 0.05f});
    const auto dong = engine::synth::Tone("dong", Waveform::Sine, NoteFrequency(10), 0.18, 0.7f, Envelope{0.005f, 0.1f, 0.4f, 0.05f});
    const auto chord = engine::synth::Layer("chord", {Pluck("g", 10), Pluck("c'", 15), Pluck("e'", 19)});
    jingle_ = Bank("jingle", E_AUDIO_BANK_TYPE::SEQUENCE, {ding, dong, chord}, "SE", kEffects);
    // In a sequence these are gaps after the previous note. With ding and dong 0.18 s long, dong
    // starts at about 0.23 s and the chord at about 0.51 s.
    jingle_->m_Delay = {0.0f, 0.05f, 0.1f};

    blip_ = Bank("blip", E_AUDIO_BANK_TYPE::SEQUENCE,
                 {engine::synth::Tone("blip", Waveform::Square, NoteFrequency(20), 0.45, 0.25f, Envelope{0.003f, 0.2f, 0.3f, 0.1f})},
                 "SE", kEffects);
    // The two limits are set to be met in turn. Calls 0.033 s apart run into the 0.1 s span first.
    // A blip lasts 0.45 s, so when a third call gets past the span, two voices are still sounding
    // and LIMIT_CALL refuses it.
    blip_->m_CallSpanMin = 0.1f;
    blip_->m_MaxVoice = 2;
    blip_->m_MaxVoicePrior = E_AUDIO_BANK_MAX_VOICE_LIMIT_TYPE::LIMIT_CALL;

    pad_ = Bank("pad", E_AUDIO_BANK_TYPE::MIX,
                {engine::synth::Tone("pad low", Waveform::Sine, NoteFrequency(-9), 4.0, 0.5f),
                 engine::synth::Tone("pad high", Waveform::Triangle, NoteFrequency(-2), 4.0, 0.25f)},
                "BGM", kMusic);
    // The pad is played at 10.5 s, so its fade-in lasts until 12.5 s and covers most of the pause.
    // The stop at 13.0 s comes before the 4 s clips would end by themselves, which leaves the
    // fade-out to be heard.
    pad_->m_FadeInTime = 2.0f;
    pad_->m_FadeOutTime = 1.0f;
  }

  void BuildControls() {
    // Pairs the control's name, used in calls such as SetControlValue("BGM"), with the mixer
    // parameter it drives.
    for (const auto& [name, parameter] : {std::pair{"BGM", "BGMVolume"}, std::pair{"SE", "SEVolume"}}) {
      auto control = std::make_shared<AudioMixerControl>();
      control->m_TargetMixer = mixer_;
      control->m_ExposedParameter = parameter;
      control->m_ValueType = E_AUDIO_MIXER_CONTROL_TYPE::DB;
      control->m_MinValue = -80.0f;
      control->m_MaxValue = 0.0f;
      // The default is the top of the range, so the controls can turn a group down from here but
      // not up.
      control->m_DefaultValue = 0.0f;
      assets_.Register(std::string("audio/controls/") + name, control);
      controls_.push_back(control);
    }
  }

  // A call of the audio system, told with its result and, when ignored, the rule that ignored it.
  void Play(const std::shared_ptr<AudioBank>& bank, const std::string& how = {}) {
    // Read before the call, so the printed gap is measured from the previous call even if Play
    // moves the time. Both times are game time: the two blips during the pause see the same clock,
    // so the second reports a gap of zero although real time has passed.
    const float last = bank->LastCallTime();
    const auto game_time = static_cast<float>(world_.GetTime().ElapsedTime());
    const auto result = system_->Play(bank->Name());
    std::string text = "play " + bank->Name() + (how.empty() ? "" : " (" + how + ")") + ": " + std::string(Describe(result));
    if (result == AudioPlayResult::WithinCallSpan)
      text += " (" + Seconds(game_time - last, "%.3f") + " s of game time after the last call, span " +
              Seconds(bank->m_CallSpanMin) + " s)";
    if (result == AudioPlayResult::AtVoiceLimit)
      text += " (" + std::to_string(bank->Voices().size()) + " playing and " + std::to_string(bank->EndingVoices().size()) +
              " ending of " + std::to_string(bank->m_MaxVoice) + ", LIMIT_CALL)";
    if (result == AudioPlayResult::Played && bank->m_BankType == E_AUDIO_BANK_TYPE::RANDOM && !bank->Voices().empty()) {
      // Takes the last voice in the list as the one just started, and its first source as the one
      // carrying the random clip and pitch.
      const auto& player = bank->Voices().back()->AudioSources().front();
      text += ": clip " + player->Clip()->Name() + ", pitch x" + Seconds(player->Pitch(), "%.3f");
    }
    Say(text);
  }

  // Schedules nine steps, both ends included. From 13.5 to 15.5 s with rates 1.0 to 0.25, the
  // steps are 0.25 s apart and the middle one, i = 4, sets 0.625 at 14.5 s.
  void SweepBgm(double from, double to, float rate_from, float rate_to) {
    for (int i = 0; i <= 8; ++i) {
      const double at = from + (to - from) * i / 8.0;
      const float rate = rate_from + (rate_to - rate_from) * static_cast<float>(i) / 8.0f;
      // The rate is captured by value because the loop variable is gone by the time the event
      // runs.
      At(at, [this, rate] {
        system_->SetControlValue("BGM", rate);
        Say("BGM control rate " + Seconds(rate, "%.3f") + ": BGMVolume " +
            Db(mixer_->ReadParameter("BGMVolume").value_or(NAN)) + " dB, reads back rate " +
            Seconds(system_->GetControlValue("BGM"), "%.3f"));
      });
    }
  }

  void Script() {
    At(0.2, [this] { Play(tune_, "SEQUENCE_LOOP on BGM: the intro once, then the phrase looping"); });
    At(1.0, [this] { Play(arpeggio_, "MIX, delays 0 / 0.12 / 0.24 / 0.36 s"); });
    // Nine steps from 2.5 to 5.3 s. At 0.35 s apart, sounds of 0.09 s do not overlap, so the
    // different clips and pitches can be told apart.
    for (int i = 0; i < 9; ++i) At(2.5 + 0.35 * i, [this] { Play(footsteps_, "RANDOM, +-2 semitones"); });
    At(6.0, [this] { Play(jingle_, "SEQUENCE, each note after the last, 0.05 and 0.1 s late"); });
    // Rapid calls: one every other frame meets the call span; the accepted ones meet the voice limit.
    for (int i = 0; i < 24; ++i) At(7.5 + i / 30.0, [this] { Play(blip_); });
    // Started late enough to be cut: its last note begins at about 8.96 s and would ring until
    // about 9.56 s, past the category stop at 9.5 s.
    At(8.6, [this] { Play(arpeggio_); });
    // Steps at 8.5, 8.85, 9.2 and 9.55 s, so the last one is called just after the category stop
    // and starts during its fade.
    for (int i = 0; i < 4; ++i) At(8.5 + 0.35 * i, [this] { Play(footsteps_); });
    At(9.5, [this] {
      system_->StopCategory(kEffects, 0.3f);
      Say("stop category " + std::to_string(kEffects) + " (sound effects) with a 0.3 s fade; the tune plays on: " +
          (tune_->IsPlaying() ? "yes" : "no"));
    });
    At(10.5, [this] { Play(pad_, "MIX on BGM, 2 s fade-in"); });
    At(11.0, [this] {
      world_.GetTime().SetTimeScale(0.0f);
      Say("game paused (time scale 0): the pad's fade-in counts unscaled time and goes on");
    });
    for (int i = 0; i < 4; ++i)
      At(11.0 + 0.5 * i, [this] {
        // The list can be empty if the pad is not sounding, so the reading falls back to 0. The
        // four readings fall 0.5, 1, 1.5 and 2 s into the fade-in, the last at its end.
        const auto& voices = pad_->Voices();
        const float volume = voices.empty() ? 0.0f : voices.front()->AudioSources().front()->Volume();
        Say("pad volume " + Seconds(volume, "%.3f") + " of " + Seconds(pad_->m_Volume * 0.5f, "%.3f") +
            ", game time " + Seconds(world_.GetTime().ElapsedTime()) + " s");
      });
    At(11.5, [this] { Play(blip_, "while paused"); });
    At(11.52, [this] { Play(blip_, "while paused, a frame later"); });
    At(13.0, [this] {
      world_.GetTime().SetTimeScale(1.0f);
      Say("game resumed");
      system_->Stop("pad");
    });
    // The first sweep leaves the music turned down for half a second; the second brings the rate
    // back to 1.0, so the rest of the script plays at full level.
    SweepBgm(13.5, 15.5, 1.0f, 0.25f);
    SweepBgm(16.0, 17.0, 0.25f, 1.0f);
    At(17.5, [this] {
      system_->Pause("tune");
      Say(std::string("pause tune") +
          (AnyPlayingBut(tune_) ? "" : ": nothing else plays, so the mix falls silent until it goes on"));
    });
    At(18.0, [this] {
      system_->UnPause("tune");
      Say("unpause tune: it goes on where it stopped");
    });
    At(18.2, [this] { Play(jingle_); });
    // The fade ends at about 19.7 s, which leaves 0.2 s before the last event asks whether
    // anything is still playing.
    At(18.7, [this] {
      system_->StopAll(1.0f);
      Say("stop all with a 1 s fade");
    });
    At(19.9, [this] { Say(std::string("anything playing: ") + (system_->IsPlayingAny() ? "yes" : "no")); });
  }

  [[nodiscard]] bool AnyPlayingBut(const std::shared_ptr<AudioBank>& bank) const {
    return std::any_of(banks_.begin(), banks_.end(), [&](const auto& other) { return other != bank && other->IsPlaying(); });
  }

  void Meters() {
    std::string text = "meters ";
    for (const char* name : {"Master", "BGM", "SE"}) {
      const auto group = mixer_->Group(name);
      const auto held = group->HeldMeter();
      text += std::string(" ") + name + " " + Db(held.peak_dbfs) + "/" + Db(held.rms_dbfs);
      // Clearing the held values after reading them makes each line cover just the time since the
      // line before. Otherwise one loud peak would show up in all later lines.
      group->ResetHeldMeter();
    }
    Say(text + " dBFS (peak/RMS over the last second)");
  }

  // Must stay the first member: assets_ is a reference into this world's services and is
  // initialised from it. Members are destroyed in reverse order, so the world also goes last.
  engine::World world_;
  engine::DataAssets& assets_ = world_.Service<engine::DataAssets>();
  std::shared_ptr<engine::MixerAsset> mixer_ = std::make_shared<engine::MixerAsset>();
  std::vector<std::shared_ptr<AudioBank>> banks_;
  std::vector<std::shared_ptr<AudioMixerControl>> controls_;
  std::shared_ptr<AudioBank> tune_, arpeggio_, footsteps_, jingle_, blip_, pad_;
  engine::Ref<AudioSystem> system_;
  std::vector<Event> events_;
  // Set after each step and before the events run, so Say stamps a line with the frame that ran
  // it, which can be slightly later than the scripted time.
  double now_ = 0.0;
};

struct AudioOptions {
  std::filesystem::path out;
  // A fixed default, so runs without --seed use the same seed as each other.
  std::uint64_t seed = 1;
};

void DeclareAudio(cli::CommandLine& line, AudioOptions& options) {
  line.Path("--audio-out", "FILE.wav", "write what the listener heard as a 16-bit stereo 48 kHz WAV file; its folder is "
            "made when missing", options.out);
  line.Number("--seed", "S", "seed the random picks (the footsteps' pitches), to repeat a run exactly", options.seed,
              std::uint64_t{0}, std::numeric_limits<std::uint64_t>::max());
}

int RunAudioDemo(const AudioOptions& options) {
  const std::string out = options.out.string();
  const std::uint64_t seed = options.seed;
  // Made absolute first because a bare name such as "check.wav" has an empty parent path; this way
  // the parent is the current folder.
  if (!out.empty()) cli::MakeFolder("--audio-out", std::filesystem::absolute(options.out).parent_path());
  const auto sink = std::make_shared<CountingSink>();
  // Set before the sound check is built, so errors logged while building the mixer and banks count
  // as well.
  engine::Log::SetSink(sink);
  int errors = 0;
  {
    // The inner scope destroys the check, with its world and mixer, while the sink is still in
    // place.
    SoundCheck check(seed);
    if (!out.empty()) check.Mixer().RecordTo(out);
    check.Run();
    // Recording is ended before the "wrote" line is printed and before the mixer is destroyed.
    // This is called with or without a recording.
    check.Mixer().StopRecording();
    if (!out.empty()) std::cout << "wrote " << out << "\n";
    errors = sink->errors;
  }
  engine::Log::Reset();
  return errors == 0 ? 0 : 1;
}

// Constructing this constant registers the demo during static initialisation, so no other code has
// to name it. DeclareAudio fills the AudioOptions that RunAudioDemo receives.
const DemoRegistration registration(MakeDemo<AudioOptions>(
    "audio", "a 20-second sound check of audio banks, voices and mixer controls on the software mixer", &DeclareAudio,
    &RunAudioDemo));

}  // namespace
}  // namespace vemlo::demo
