#pragma once
// The base of editor-authored data assets: plain records the engine loads from JSON files under its
// content root (see DataAssets). An asset can also be made in code and filled by hand.
//
// Lifecycle: OnEnabled runs once the asset is ready — after its fields were read from its file, or
// when one made in code is registered (DataAssets::Register). OnDestroyed runs when it is destroyed
// (DataAssets::Destroy); from then on its handles test false. Both are guarded like component hooks.

#include <string>

#include "engine/Object.h"
#include "engine/assets/AssetReader.h"

namespace engine {

class DataAsset : public Object {
 public:
  DataAsset() = default;

  // The last segment of the logical path it was loaded from ("clock" for "settings/clock").
  [[nodiscard]] const std::string& Name() const noexcept { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  // The logical path it was loaded from; empty for an asset made in code.
  [[nodiscard]] const std::string& AssetPath() const noexcept { return asset_path_; }

  // Reads this asset's fields from the JSON object of its file. A deriving class reads its own
  // members after calling its base's. Members the file leaves out keep their values.
  virtual void ReadFields(const AssetReader& reader) { (void)reader; }

 protected:
  // Reads the fields this asset's class registered with the run-time type facility
  // (AssetReader::ReadRegisteredFields): a ReadFields for classes whose saved form is their
  // registration, so what Save writes loads back.
  void ReadRegisteredFields(const AssetReader& reader);

  virtual void OnEnabled() {}
  virtual void OnDestroyed() {}

 private:
  friend class DataAssets;
  std::string name_;
  std::string asset_path_;
};

}  // namespace engine
