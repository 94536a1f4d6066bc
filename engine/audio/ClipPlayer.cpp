/*
 * Keeps the playback state of one clip and moves it against the mixer's count of mixed frames; the
 * mixer, a friend of the class, reads and advances the same fields as it mixes. Play and PlayAt
 * both pass CanStart, then Start, which only schedules: the step from Scheduled to Sounding is not
 * made here. A heard sound must reach the mixer's FadeOut before state_, position_ or clip_
 * change, as the hand-over tests for Sounding. mixer_ is null until OnCreated, which catches up on
 * what was set earlier.
 */
#include "engine/audio/ClipPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/Log.h"
#include "engine/LogQuote.h"
#include "engine/audio/MixFormat.h"
#include "engine/audio/MixerAsset.h"
#include "engine/audio/SoftwareMixer.h"
#include "engine/audio/SoundClip.h"

namespace engine {

ClipPlayer::ClipPlayer() : ClipPlayer(Settings{}) {}

ClipPlayer::ClipPlayer(Settings settings)
    : clip_(std::move(settings.clip)), loop_(settings.loop), play_on_create_(settings.play_on_create) {
  SetVolume(settings.volume);
  SetPitch(settings.pitch);
  applied_gain_ = volume_;
  output_ = std::move(settings.output);
}

void ClipPlayer::OnCreated() {
  mixer_ = &GetWorld().Service<SoftwareMixer>();
  // The constructor stored the group while there was no mixer, so its mixer asset is attached only
  // here.
  SetOutput(output_);
  // A pitch held in the constructor is told now, when the player has an entity to be named by.
  if (asked_pitch_ != 0.0f) WarnOfHeldPitch();
}

void ClipPlayer::OnEnabled() {
  mixer_->Join(*this);
  // The flag is spent on the first enabling even when no clip is set, so a clip given later does
  // not start by itself on re-enabling.
  if (ever_enabled_) return;
  ever_enabled_ = true;
  if (play_on_create_ && clip_) Play();
}

void ClipPlayer::OnDisabled() {
  Stop();
  mixer_->Leave(*this);
}

void ClipPlayer::SetClip(std::shared_ptr<const SoundClip> clip) {
  // Stopping first lets the fade-out take the old clip while clip_ still holds it.
  Stop();
  clip_ = std::move(clip);
}

void ClipPlayer::SetVolume(float volume) {
  if (std::isnan(volume)) throw ArgumentError("A clip player's volume must be a number from 0 to 1, not NaN.");
  volume_ = std::clamp(volume, 0.0f, 1.0f);
}

void ClipPlayer::SetPitch(float pitch) {
  // The negated comparison also turns away NaN, which compares false with everything.
  if (!(pitch > 0.0f) || !std::isfinite(pitch))
    throw ArgumentOutOfRangeError("A clip player's pitch must be a finite ratio above 0, not " + std::to_string(pitch) + ".");
  pitch_ = std::clamp(pitch, kMinPitch, kMaxPitch);
  if (pitch_ == pitch || pitch_warned_) return;
  asked_pitch_ = pitch;
  if (mixer_) WarnOfHeldPitch();
}

void ClipPlayer::WarnOfHeldPitch() {
  pitch_warned_ = true;
  const auto entity = EntityRef();
  const std::string where = entity ? " on " + QuoteForLog(entity->Path()) : std::string();
  char text[160];
  std::snprintf(text, sizeof text, " cannot play at a pitch of %g: it plays at %g, the %s ratio the mixer steps by.",
                static_cast<double>(asked_pitch_), static_cast<double>(pitch_),
                asked_pitch_ < pitch_ ? "lowest" : "highest");
  Log::Warning("The clip player" + where + text);
  asked_pitch_ = 0.0f;
}

void ClipPlayer::SetOutput(std::shared_ptr<MixerGroup> group) {
  output_ = std::move(group);
  if (output_ && mixer_)
    mixer_->Attach(std::static_pointer_cast<MixerAsset>(output_->Mixer().shared_from_this()));
}

bool ClipPlayer::CanStart(const char* call) const {
  const auto entity = EntityRef();
  const std::string where = entity ? " on " + QuoteForLog(entity->Path()) : std::string();
  if (!mixer_ || !ReceivesCallbacks()) {
    Log::Warning(std::string(call) + ": the clip player" + where + " is not active and enabled, so it cannot play.");
    return false;
  }
  if (!clip_) {
    Log::Warning(std::string(call) + ": the clip player" + where + " has no clip to play.");
    return false;
  }
  return true;
}

void ClipPlayer::FadeOutWhatIsHeard() noexcept {
  if (state_ == State::Sounding && mixer_) mixer_->FadeOut(*this);
}

void ClipPlayer::Start(std::int64_t frame) {
  FadeOutWhatIsHeard();  // a restart cuts the sound that plays; the new onset stays exact
  state_ = State::Scheduled;
  // A past frame is raised to the present: 4800 asked with 9600 already mixed starts at 9600.
  start_frame_ = std::max(frame, mixer_->MixedFrames());
  position_ = 0;
  rise_left_ = 0;
  paused_while_scheduled_ = false;
}

void ClipPlayer::Play() {
  if (CanStart("Play")) Start(mixer_->MixedFrames());
}

void ClipPlayer::PlayAt(double dsp_seconds) {
  if (!std::isfinite(dsp_seconds))
    throw ArgumentError("A clip player's start time must be a finite DSP time, not " + std::to_string(dsp_seconds) + ".");
  if (CanStart("PlayAt")) Start(SoftwareMixer::FrameAt(dsp_seconds));
}

void ClipPlayer::Pause() {
  if (state_ == State::Scheduled) {
    paused_while_scheduled_ = true;
    // Keeps the wait, not the frame: a start at 9600 paused at 4800 has 4800 left, and resumed at
    // 20000 lands on 24800.
    paused_delay_ = start_frame_ - mixer_->MixedFrames();
  } else if (state_ == State::Sounding) {
    // position_ stays as it is, so Resume goes on from there.
    FadeOutWhatIsHeard();
    paused_while_scheduled_ = false;
  } else {
    return;
  }
  state_ = State::Paused;
}

void ClipPlayer::Resume() {
  if (state_ != State::Paused) return;
  if (paused_while_scheduled_) {
    start_frame_ = mixer_->MixedFrames() + paused_delay_;
    state_ = State::Scheduled;
  } else {
    state_ = State::Sounding;
    rise_left_ = mix::kDeclickFrames;  // from silence, where the pause's fade-out left it
  }
}

void ClipPlayer::Stop() noexcept {
  FadeOutWhatIsHeard();
  state_ = State::Stopped;
  position_ = 0;
  paused_while_scheduled_ = false;
}

double ClipPlayer::PlaybackSeconds() const noexcept {
  if (!clip_) return 0.0;
  // Drops the 32 fraction bits: a position of 24000 * 2^32 in a 48000 Hz clip gives 0.5 s,
  // whatever the pitch.
  return std::ldexp(static_cast<double>(position_), -32) / clip_->SampleRate();
}

std::int64_t ClipPlayer::ScheduledFrame() const noexcept {
  if (state_ == State::Scheduled) return start_frame_;
  // While paused, this frame moves later as mixing goes on.
  if (state_ == State::Paused && paused_while_scheduled_) return mixer_->MixedFrames() + paused_delay_;
  return -1;
}

}  // namespace engine
