#pragma once
// What became of a call to play a bank: the banks ignore calls without a message, and this says
// which rule ignored one, so an owner (or a journal) can tell.

#include <string_view>

namespace vemlo {

enum class AudioPlayResult {
  Played,
  NotRegistered,   // the audio system has no live bank of that name
  WithinCallSpan,  // closer to the last accepted call than the bank's minimum call span
  AtVoiceLimit,    // the voice limit holds and the policy refuses the call
  NoVoice,         // the bank could make no voice (no clips, or an unknown bank type)
};

[[nodiscard]] constexpr std::string_view Describe(AudioPlayResult result) noexcept {
  switch (result) {
    case AudioPlayResult::Played: return "accepted";
    case AudioPlayResult::NotRegistered: return "ignored: no bank of that name";
    case AudioPlayResult::WithinCallSpan: return "ignored: within the call span";
    case AudioPlayResult::AtVoiceLimit: return "ignored: at the voice limit";
    case AudioPlayResult::NoVoice: return "ignored: the bank made no voice";
  }
  return "unknown";
}

}  // namespace vemlo
