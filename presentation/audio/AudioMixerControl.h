#pragma once
// An authored control that maps a rate from 0 to 1 onto one exposed parameter of a mixer, linearly
// or on a decibel curve, and back.
//
// As a data asset (JSON), every member optional:
//   {"m_ControlId": 1, "m_TargetMixer": "audio/main", "m_ExposedParameter": "BGMVolume",
//    "m_ValueType": 1, "m_DefaultValue": 0, "m_MinValue": -80, "m_MaxValue": 0}

#include <bit>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/assets/DataAsset.h"
#include "engine/audio/MixerAsset.h"

namespace vemlo {

enum class E_AUDIO_MIXER_CONTROL_TYPE : std::int32_t { LINEAR = 0, DB = 1 };

class AudioMixerControl : public engine::DataAsset {
 public:
  // 10 / log10(2) as a float: decibels per doubling of a rate, times 10 / 3.0103.
  static constexpr float TEN_DIVIDE_LOG10_2 = std::bit_cast<float>(0x4204E08Bu);

  std::int32_t m_ControlId = 0;  // not read by the system
  std::shared_ptr<engine::MixerAsset> m_TargetMixer;
  std::string m_ExposedParameter;
  E_AUDIO_MIXER_CONTROL_TYPE m_ValueType = E_AUDIO_MIXER_CONTROL_TYPE::LINEAR;
  float m_DefaultValue = 0.0f;
  float m_MinValue = 0.0f;
  float m_MaxValue = 0.0f;

  // Writes ConvertRateToValue(rate) to the parameter; a parameter that cannot be written is a warning.
  void SetValue(float rate);
  // The parameter as a rate. One that cannot be read is a warning and reads as rate 0 (silence for
  // a volume), never as the rate of the value 0.
  [[nodiscard]] float GetValue() const;
  // Writes m_DefaultValue unconverted.
  void SetDefault();

  // The rate clamped to [0, 1]. LINEAR: min + (max - min) x rate. DB: rate 1 gives max, rate 0 gives
  // min, any other rate max + 10 log2(rate) dB, not clamped to the range. Another type: the rate.
  [[nodiscard]] float ConvertRateToValue(float rate) const;
  // The value clamped to the range. LINEAR: its place in the range (0 for an empty range). DB: max
  // gives 1, min gives 0, any other value 10^((value - max) / TEN_DIVIDE_LOG10_2). Another type: the value.
  [[nodiscard]] float ConvertValueToRate(float value) const;

  void ReadFields(const engine::AssetReader& reader) override;

 private:
  [[nodiscard]] std::string Where() const;
  bool Write(float value);
};

}  // namespace vemlo
