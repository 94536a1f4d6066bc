/*
 * Converts between a rate from 0 to 1 and the units of one mixer parameter. SetValue converts and
 * then writes, GetValue reads and then converts back, and SetDefault writes its number as it
 * stands. Both writers go through Write, which shares its warning text with GetValue by way of
 * Where.
 */
#include "presentation/audio/AudioMixerControl.h"

#include <algorithm>
#include <cmath>

#include "engine/Log.h"
#include "engine/LogQuote.h"
#include "engine/assets/AssetReader.h"

namespace vemlo {

namespace {

// Clamps to the range between two bounds in either order (a range authored backwards must not make
// the clamp undefined).
float ClampBetween(float value, float a, float b) { return std::clamp(value, std::min(a, b), std::max(a, b)); }

}  // namespace

float AudioMixerControl::ConvertRateToValue(float rate) const {
  rate = std::clamp(rate, 0.0f, 1.0f);
  switch (m_ValueType) {
    case E_AUDIO_MIXER_CONTROL_TYPE::LINEAR: return m_MinValue + (m_MaxValue - m_MinValue) * rate;
    case E_AUDIO_MIXER_CONTROL_TYPE::DB:
      if (rate == 1.0f) return m_MaxValue;
      // The logarithm of 0 is minus infinity, so rate 0 needs its own answer. For a range of -80
      // to 0, rate 0.5 gives about -10 and rate 0.001 about -99.7, which is below the minimum.
      if (rate == 0.0f) return m_MinValue;
      // Measured down from the top of the range, so a rate below 1 is always quieter than rate 1.
      return m_MaxValue + TEN_DIVIDE_LOG10_2 * std::log10(rate);
  }
  return rate;
}

float AudioMixerControl::ConvertValueToRate(float value) const {
  value = ClampBetween(value, m_MinValue, m_MaxValue);
  switch (m_ValueType) {
    case E_AUDIO_MIXER_CONTROL_TYPE::LINEAR:
      // An empty range would divide 0 by 0.
      if (m_MaxValue == m_MinValue) return 0.0f;
      return std::clamp((value - m_MinValue) / (m_MaxValue - m_MinValue), 0.0f, 1.0f);
    case E_AUDIO_MIXER_CONTROL_TYPE::DB:
      // Tested before the minimum, so an empty range reads as 1 here. In a range of -80 to 0, a
      // value of -10 gives about 0.5.
      if (value == m_MaxValue) return 1.0f;
      if (value == m_MinValue) return 0.0f;
      return std::pow(10.0f, (value - m_MaxValue) / TEN_DIVIDE_LOG10_2);
  }
  return value;
}

std::string AudioMixerControl::Where() const {
  return "the parameter " + engine::QuoteForLog(m_ExposedParameter) + " of " +
         (m_TargetMixer ? "the mixer " + engine::QuoteForLog(m_TargetMixer->AssetPath()) : std::string("no mixer"));
}

bool AudioMixerControl::Write(float value) {
  // The tests run left to right, so a missing or destroyed mixer is never asked to set anything.
  if (m_TargetMixer && !m_TargetMixer->IsDestroyed() && m_TargetMixer->SetParameter(m_ExposedParameter, value)) return true;
  engine::Log::Warning("The mixer control " + engine::QuoteForLog(Name()) + " cannot write " + Where() + ".");
  return false;
}

void AudioMixerControl::SetValue(float rate) { Write(ConvertRateToValue(rate)); }

void AudioMixerControl::SetDefault() { Write(m_DefaultValue); }

float AudioMixerControl::GetValue() const {
  const auto value = m_TargetMixer && !m_TargetMixer->IsDestroyed() ? m_TargetMixer->ReadParameter(m_ExposedParameter)
                                                                     : std::nullopt;
  // A failed read must not pass as the value 0: in a range of -80 to 0, that would convert to rate
  // 1, full volume.
  if (!value) {
    engine::Log::Warning("The mixer control " + engine::QuoteForLog(Name()) + " cannot read " + Where() + ": it reads as rate 0.");
    return 0.0f;
  }
  return ConvertValueToRate(*value);
}

void AudioMixerControl::ReadFields(const engine::AssetReader& reader) {
  DataAsset::ReadFields(reader);
  reader.Read("m_ControlId", m_ControlId);
  reader.Read("m_TargetMixer", m_TargetMixer);
  reader.Read("m_ExposedParameter", m_ExposedParameter);
  reader.Read("m_ValueType", m_ValueType);
  reader.Read("m_DefaultValue", m_DefaultValue);
  reader.Read("m_MinValue", m_MinValue);
  reader.Read("m_MaxValue", m_MaxValue);
}

}  // namespace vemlo
