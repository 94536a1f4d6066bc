#pragma once
// A mixer: a tree of groups under "Master", each with a volume in dB, and exposed float parameters
// that stand by name for a group's volume. Players output to a group; the software mixer sums each
// group's players and child groups, applies its gain and passes the result to its parent, and Master
// to the output. Every group carries peak and RMS meters in dBFS.
//
// As a data asset (JSON), every member optional:
//   {"master": {"volume_db": 0, "groups": [{"name": "BGM", "volume_db": -3, "groups": [...]}]},
//    "exposed": [{"name": "BGMVolume", "group": "BGM"}]}
// Group names are unique in a mixer; a data asset names a group as {"mixer": PATH, "group": NAME}
// (ReadMixerGroup).
//
// Volumes are clamped to -80...+20 dB; the gain is 10^(dB / 20), and -80 dB is silence. A change
// of volume ramps across the next mixed block, so it never clicks.

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/DataAsset.h"

namespace engine {

class MixerAsset;
class SoftwareMixer;

// Levels in dBFS (1.0 is full scale); minus infinity for silence.
struct MeterReading {
  float peak_dbfs = -INFINITY;
  float rms_dbfs = -INFINITY;
};

class MixerGroup {
 public:
  MixerGroup(const MixerGroup&) = delete;
  MixerGroup& operator=(const MixerGroup&) = delete;

  [[nodiscard]] const std::string& Name() const noexcept { return name_; }
  // Null for Master.
  [[nodiscard]] MixerGroup* Parent() const noexcept { return parent_; }
  [[nodiscard]] MixerAsset& Mixer() const noexcept { return *mixer_; }

  [[nodiscard]] float VolumeDb() const noexcept { return volume_db_; }
  // Clamped to -80...+20 dB.
  void SetVolumeDb(float db) noexcept;
  [[nodiscard]] float Gain() const noexcept;

  // The group's output (its players and children, after its own gain) over the last mixed block.
  [[nodiscard]] MeterReading Meter() const noexcept { return meter_; }
  // The same over every block since the last ResetHeldMeter (or since the mixer began).
  [[nodiscard]] MeterReading HeldMeter() const noexcept;
  void ResetHeldMeter() noexcept;

 private:
  friend class MixerAsset;
  friend class SoftwareMixer;

  struct Levels {
    float peak = 0.0f;
    double sum_of_squares = 0.0;
    std::int64_t samples = 0;
    void Add(const Levels& other) noexcept;
    [[nodiscard]] MeterReading Reading() const noexcept;
  };

  MixerGroup(MixerAsset& mixer, std::string name, MixerGroup* parent, float volume_db);

  MixerAsset* mixer_;  // the mixer owns its groups
  std::string name_;
  MixerGroup* parent_;
  float volume_db_;
  // The mixer's run-time state: the chunk being summed, the block's gain ramp (the gain before its
  // first frame and the step per frame), the last gain applied, and the meters.
  std::vector<float> bus_;
  float gain_base_ = 0.0f;
  float gain_step_ = 0.0f;
  float applied_gain_;
  Levels block_levels_;
  Levels held_levels_;
  MeterReading meter_;
};

class MixerAsset : public DataAsset {
 public:
  static constexpr std::string_view kMasterName = "Master";

  // Master alone, at 0 dB.
  MixerAsset();

  [[nodiscard]] MixerGroup& Master() noexcept { return *groups_.front(); }
  // A group under `parent` (by name); a taken, empty or unknown name is an ArgumentError.
  MixerGroup& AddGroup(const std::string& name, std::string_view parent = kMasterName, float volume_db = 0.0f);
  // The group of that name, sharing the mixer's ownership; null when there is none.
  [[nodiscard]] std::shared_ptr<MixerGroup> Group(std::string_view name);
  // Every group, parents before their children, Master first.
  [[nodiscard]] std::vector<MixerGroup*> Groups() const;

  // Binds a parameter name to a group's volume (dB); a taken name or an unknown group is an
  // ArgumentError.
  void ExposeVolume(const std::string& parameter, std::string_view group);
  // False, writing nothing, when no parameter has that name.
  bool SetParameter(std::string_view parameter, float value);
  // Empty ("not found") when no parameter has that name.
  [[nodiscard]] std::optional<float> ReadParameter(std::string_view parameter) const;
  [[nodiscard]] std::vector<std::string> ParameterNames() const;

  void ReadFields(const AssetReader& reader) override;

 private:
  struct Parameter {
    std::string name;
    MixerGroup* group;
  };
  friend class SoftwareMixer;

  [[nodiscard]] MixerGroup* FindGroup(std::string_view name) const noexcept;
  [[nodiscard]] const Parameter* FindParameter(std::string_view name) const noexcept;

  std::vector<std::unique_ptr<MixerGroup>> groups_;  // parents before children
  std::vector<Parameter> parameters_;
};

// The group a data asset member names as {"mixer": PATH, "group": NAME} (NAME "Master" when left
// out), or null for a JSON null. An unknown group is a FormatError at the member.
[[nodiscard]] std::shared_ptr<MixerGroup> ReadMixerGroup(const AssetReader& reader);

}  // namespace engine
