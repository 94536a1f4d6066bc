#pragma once
// The preference store: small values kept on the device between runs, integers by text key.
//
// IPreferenceStore is what the game talks to; MemoryPreferenceStore keeps values for the life of the
// process only (the default, and what tests use); FilePreferenceStore keeps them in a file.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

class IPreferenceStore {
 public:
  virtual ~IPreferenceStore() = default;

  // The integer under `key`, or none when the key is absent.
  [[nodiscard]] virtual std::optional<int> ReadInt(std::string_view key) const = 0;
  // Adds or replaces. A key that is not valid UTF-8 text is an argument error.
  virtual void WriteInt(std::string_view key, int value) = 0;
  [[nodiscard]] virtual bool Contains(std::string_view key) const = 0;
  virtual void Remove(std::string_view key) = 0;
  virtual void Clear() = 0;
};

class MemoryPreferenceStore : public IPreferenceStore {
 public:
  [[nodiscard]] std::optional<int> ReadInt(std::string_view key) const override;
  void WriteInt(std::string_view key, int value) override;
  [[nodiscard]] bool Contains(std::string_view key) const override;
  void Remove(std::string_view key) override;
  void Clear() override;

 protected:
  using IntMap = std::map<std::string, int, std::less<>>;
  [[nodiscard]] const IntMap& Ints() const noexcept { return ints_; }
  void ReplaceAll(IntMap ints) { ints_ = std::move(ints); }
  // Runs after every change.
  virtual void OnChanged() {}

 private:
  IntMap ints_;
};

}  // namespace engine
