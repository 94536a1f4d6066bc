/*
 * Builds a mixer's group tree and binds parameter names to group volumes, from direct calls or
 * from a data asset. Groups sit in one flat list where a parent must exist before its child is
 * added; SoftwareMixer relies on that order when it walks the list backwards to fold children into
 * parents. Names are the keys: linear searches resolve them and catch duplicates. Setting a volume
 * moves only a target, which SoftwareMixer ramps the applied gain towards, and the meters read
 * back here are filled by it too.
 */
#include "engine/audio/MixerAsset.h"

#include <algorithm>

#include "engine/Errors.h"
#include "engine/audio/Decibels.h"
#include "engine/audio/MixFormat.h"

namespace engine {

namespace {

// The file's shape, read first and then built into the tree.
struct GroupRecord {
  std::string name;
  float volume_db = 0.0f;
  // A vector of the type still being defined, which std::vector allows since C++17; this is how
  // the record nests like the file.
  std::vector<GroupRecord> groups;
};
// Has no name because the top group is always kMasterName.
struct MasterRecord {
  float volume_db = 0.0f;
  std::vector<GroupRecord> groups;
};
// Holds the group by name, since the group itself does not exist until the tree is built.
struct ParameterRecord {
  std::string name;
  std::string group;
};

void ReadAsset(const AssetReader& reader, GroupRecord& record) {
  reader.Read("name", record.name);
  reader.Read("volume_db", record.volume_db);
  reader.Read("groups", record.groups);
}
void ReadAsset(const AssetReader& reader, MasterRecord& record) {
  reader.Read("volume_db", record.volume_db);
  reader.Read("groups", record.groups);
}
void ReadAsset(const AssetReader& reader, ParameterRecord& record) {
  reader.Read("name", record.name);
  reader.Read("group", record.group);
}

}  // namespace

// --- groups

MixerGroup::MixerGroup(MixerAsset& mixer, std::string name, MixerGroup* parent, float volume_db)
    : mixer_(&mixer),
      name_(std::move(name)),
      parent_(parent),
      volume_db_(decibels::Clamp(volume_db)),
      bus_(static_cast<std::size_t>(mix::kChunkFrames * mix::kOutputChannels), 0.0f),
      applied_gain_(decibels::ToGain(volume_db)) {}

// Leaves applied_gain_ alone: the next block ramps from it to the new target. NaN becomes -80 dB
// through Clamp.
void MixerGroup::SetVolumeDb(float db) noexcept { volume_db_ = decibels::Clamp(db); }

// The target gain, not the one being heard during a ramp: 0 dB gives 1 and 20 dB gives 10.
float MixerGroup::Gain() const noexcept { return decibels::ToGain(volume_db_); }

MeterReading MixerGroup::HeldMeter() const noexcept { return held_levels_.Reading(); }

void MixerGroup::ResetHeldMeter() noexcept { held_levels_ = {}; }

// Keeps sums rather than finished readings, because RMS values of blocks with different lengths
// cannot simply be averaged.
void MixerGroup::Levels::Add(const Levels& other) noexcept {
  peak = std::max(peak, other.peak);
  sum_of_squares += other.sum_of_squares;
  samples += other.samples;
}

MeterReading MixerGroup::Levels::Reading() const noexcept {
  // With no samples the division below would be 0 / 0; the default reading is minus infinity
  // instead.
  if (samples == 0) return {};
  // A full-scale sine reads 0 dBFS peak and about -3 dBFS RMS.
  return {decibels::FromLevel(peak), decibels::FromLevel(std::sqrt(sum_of_squares / static_cast<double>(samples)))};
}

// --- the mixer

MixerAsset::MixerAsset() {
  // Master has to be first, as Master() returns the front of the list. Plain new is used because
  // the constructor is private and std::make_unique cannot reach it.
  groups_.push_back(std::unique_ptr<MixerGroup>(new MixerGroup(*this, std::string(kMasterName), nullptr, 0.0f)));
}

MixerGroup* MixerAsset::FindGroup(std::string_view name) const noexcept {
  for (const auto& group : groups_)
    if (group->name_ == name) return group.get();
  return nullptr;
}

// All checks come before the list changes, so a refused group leaves the mixer as it was. The
// returned reference survives later additions, since the list holds pointers and the groups
// themselves do not move.
MixerGroup& MixerAsset::AddGroup(const std::string& name, std::string_view parent_name, float volume_db) {
  if (name.empty()) throw ArgumentError("A group of the mixer '" + Name() + "' needs a name.");
  if (FindGroup(name)) throw ArgumentError("The mixer '" + Name() + "' has a group named '" + name + "' already.");
  MixerGroup* parent = FindGroup(parent_name);
  if (!parent)
    throw ArgumentError("The group '" + name + "' cannot go under '" + std::string(parent_name) + "': the mixer '" +
                        Name() + "' has no such group.");
  groups_.push_back(std::unique_ptr<MixerGroup>(new MixerGroup(*this, name, parent, volume_db)));
  return *groups_.back();
}

// The mixer must itself be held by a shared_ptr, or shared_from_this has no ownership to share.
std::shared_ptr<MixerGroup> MixerAsset::Group(std::string_view name) {
  MixerGroup* group = FindGroup(name);
  if (!group) return nullptr;
  // Shares the mixer's ownership: a player that outputs to the group keeps the whole mixer alive.
  return std::shared_ptr<MixerGroup>(std::static_pointer_cast<MixerAsset>(shared_from_this()), group);
}

std::vector<MixerGroup*> MixerAsset::Groups() const {
  std::vector<MixerGroup*> groups;
  groups.reserve(groups_.size());
  for (const auto& group : groups_) groups.push_back(group.get());
  return groups;
}

// The pointer leads into a vector, so a later ExposeVolume can invalidate it; callers here use it
// at once.
const MixerAsset::Parameter* MixerAsset::FindParameter(std::string_view name) const noexcept {
  for (const auto& parameter : parameters_)
    if (parameter.name == name) return &parameter;
  return nullptr;
}

void MixerAsset::ExposeVolume(const std::string& parameter, std::string_view group_name) {
  if (parameter.empty()) throw ArgumentError("An exposed parameter of the mixer '" + Name() + "' needs a name.");
  if (FindParameter(parameter))
    throw ArgumentError("The mixer '" + Name() + "' exposes a parameter named '" + parameter + "' already.");
  MixerGroup* group = FindGroup(group_name);
  if (!group)
    throw ArgumentError("The parameter '" + parameter + "' cannot stand for the volume of '" + std::string(group_name) +
                        "': the mixer '" + Name() + "' has no such group.");
  // Several parameters may stand for the same group; only the parameter's own name has to be
  // unique.
  parameters_.push_back({parameter, group});
}

bool MixerAsset::SetParameter(std::string_view parameter, float value) {
  const Parameter* found = FindParameter(parameter);
  if (!found) return false;
  // The volume is clamped on the way in, so setting 30 reads back as 20.
  found->group->SetVolumeDb(value);
  return true;
}

std::optional<float> MixerAsset::ReadParameter(std::string_view parameter) const {
  const Parameter* found = FindParameter(parameter);
  if (!found) return std::nullopt;
  return found->group->VolumeDb();
}

std::vector<std::string> MixerAsset::ParameterNames() const {
  std::vector<std::string> names;
  for (const auto& parameter : parameters_) names.push_back(parameter.name);
  return names;
}

// Adds to the groups already present, so it expects a mixer that holds none of the file's names
// yet.
void MixerAsset::ReadFields(const AssetReader& reader) {
  DataAsset::ReadFields(reader);
  MasterRecord master;
  std::vector<ParameterRecord> exposed;
  reader.Read("master", master);
  reader.Read("exposed", exposed);
  Master().SetVolumeDb(master.volume_db);
  // A lambda cannot name itself, so it receives itself as self; the recursive call needs the
  // return type spelled out.
  const auto add = [&](auto& self, const std::vector<GroupRecord>& groups, const std::string& parent) -> void {
    for (const auto& group : groups) {
      // AddGroup would refuse these names as well, but checking here reports them through the
      // reader.
      if (group.name.empty()) reader.Fail("has a group under '" + parent + "' without a name");
      if (FindGroup(group.name)) reader.Fail("has two groups named '" + group.name + "'");
      AddGroup(group.name, parent, group.volume_db);
      // Runs after AddGroup, so the children find their parent by name.
      self(self, group.groups, group.name);
    }
  };
  add(add, master.groups, std::string(kMasterName));
  // Parameters wait until the whole tree stands, so they can name a group at any depth, or Master.
  for (const auto& parameter : exposed) {
    if (parameter.name.empty()) reader.Fail("exposes a parameter without a name");
    if (FindParameter(parameter.name)) reader.Fail("exposes two parameters named '" + parameter.name + "'");
    if (!FindGroup(parameter.group))
      reader.Fail("exposes '" + parameter.name + "' for the group '" + parameter.group + "', which it does not have");
    ExposeVolume(parameter.name, parameter.group);
  }
}

std::shared_ptr<MixerGroup> ReadMixerGroup(const AssetReader& reader) {
  // A null group is a valid result: SoftwareMixer sends such a player straight to the output.
  if (reader.Json().is_null()) return nullptr;
  std::shared_ptr<MixerAsset> mixer;
  reader.Read("mixer", mixer);
  if (!mixer) reader.Fail("names no mixer");
  // Preset, so a member without a group name leads to Master.
  std::string name(MixerAsset::kMasterName);
  reader.Read("group", name);
  // The returned pointer shares ownership of the mixer, which therefore outlives the local
  // variable.
  auto group = mixer->Group(name);
  if (!group) reader.Fail("names the group '" + name + "', which the mixer '" + mixer->AssetPath() + "' does not have");
  return group;
}

}  // namespace engine
