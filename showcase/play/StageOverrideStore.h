#pragma once
// A preference store that shows the game a chosen stage number as the saved one until the game saves
// its own, so that `--stage N` starts a run at N without rewriting what the player has saved. Every
// other read and every write goes to the store underneath.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/prefs/PreferenceStore.h"

namespace game::showcase {

class StageOverrideStore final : public engine::IPreferenceStore {
 public:
  StageOverrideStore(std::shared_ptr<engine::IPreferenceStore> store, std::string key, int stageNum)
      : store_(std::move(store)), key_(std::move(key)), stage_(stageNum) {}

  [[nodiscard]] std::optional<int> ReadInt(std::string_view key) const override {
    if (stage_ && key == key_) return stage_;
    return store_->ReadInt(key);
  }
  void WriteInt(std::string_view key, int value) override {
    if (key == key_) stage_.reset();
    store_->WriteInt(key, value);
  }
  [[nodiscard]] bool Contains(std::string_view key) const override {
    return (stage_ && key == key_) || store_->Contains(key);
  }
  void Remove(std::string_view key) override {
    if (key == key_) stage_.reset();
    store_->Remove(key);
  }
  void Clear() override {
    stage_.reset();
    store_->Clear();
  }

 private:
  std::shared_ptr<engine::IPreferenceStore> store_;
  std::string key_;
  std::optional<int> stage_;
};

}  // namespace game::showcase
