/*
 * Keeps the integers in a map and calls OnChanged() after a change, the hook through which a
 * derived store can save. Writing checks the key first, so a refused key leaves the map untouched.
 */
#include "engine/prefs/PreferenceStore.h"

#include <nlohmann/json.hpp>

#include "engine/Errors.h"

namespace engine {

namespace {

void CheckKey(std::string_view key) {
  try {
    (void)nlohmann::json(std::string(key)).dump();  // rejects text that is not UTF-8
  } catch (const nlohmann::json::exception&) {
    throw ArgumentError("A preference key must be UTF-8 text.");
  }
}

}  // namespace

std::optional<int> MemoryPreferenceStore::ReadInt(std::string_view key) const {
  const auto it = ints_.find(key);
  if (it == ints_.end()) return std::nullopt;
  return it->second;
}

void MemoryPreferenceStore::WriteInt(std::string_view key, int value) {
  CheckKey(key);
  const auto it = ints_.find(key);
  if (it != ints_.end())
    it->second = value;
  else
    ints_.emplace(std::string(key), value);
  OnChanged();
}

bool MemoryPreferenceStore::Contains(std::string_view key) const { return ints_.find(key) != ints_.end(); }

void MemoryPreferenceStore::Remove(std::string_view key) {
  const auto it = ints_.find(key);
  // An absent key returns before OnChanged(), so removing it does not count as a change.
  if (it == ints_.end()) return;
  ints_.erase(it);
  OnChanged();
}

// Unlike Remove(), this reports a change even when the map was already empty.
void MemoryPreferenceStore::Clear() {
  ints_.clear();
  OnChanged();
}

}  // namespace engine
