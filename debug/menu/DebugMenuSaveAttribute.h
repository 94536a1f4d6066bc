#pragma once
// Marks a debug value that is kept in the host's key-value store between runs. The mark holds the
// value's key name and two defaults: the develop default, and the master default that applies
// while the class-wide on-master flag is set. Loading a saved value replaces the default that
// applies; the window that shows the field reads it from there.
//
// The stored bytes are those of KeyValueLocatorUtil (bool 1 byte, int32 and float 4 bytes
// little-endian, text UTF-8), under the key name, or under "__debug_on_master_" + the key name
// while the flag is set. Only those four kinds are stored; the exact kind of the default decides
// (3 is an int32, 3.0f a float, 3.0 a double, which is not stored).
//
// The store, the flag and the defaults that loads change are class-wide state (the marks live in
// the type registry for as long as their class's registration): ResetForTests puts them back.
// Everything here runs on the main thread.

#include <memory>
#include <string>
#include <string_view>

#include "content/store/IKeyValueLocator.h"
#include "engine/types/BoxedValue.h"
#include "engine/types/FieldAttribute.h"

namespace vemlo {

class DebugMenuSaveAttribute : public engine::FieldAttribute {
 public:
  static constexpr std::string_view MASTER_PREFIX = "__debug_on_master_";

  DebugMenuSaveAttribute() = default;
  // One default for both.
  DebugMenuSaveAttribute(std::string keyName, engine::BoxedValue defaultValue);
  DebugMenuSaveAttribute(std::string keyName, engine::BoxedValue defaultDevelopValue, engine::BoxedValue defaultMasterValue);

  // The host's store (none until the host sets it); the kit neither opens nor closes it.
  [[nodiscard]] static const std::shared_ptr<IKeyValueLocator>& DebugSettingLocator() noexcept;
  static void SetDebugSettingLocator(std::shared_ptr<IKeyValueLocator> locator) noexcept;
  [[nodiscard]] static bool OnMaster() noexcept;
  static void SetOnMaster(bool onMaster) noexcept;

  [[nodiscard]] const std::string& KeyName() const noexcept { return m_KeyName; }
  // The key the value is stored under now: the key name, with MASTER_PREFIX in front while OnMaster.
  [[nodiscard]] std::string Key() const;

  // False when no store is set or nothing is stored under Key(). Otherwise the default that
  // applies is replaced by the stored value read as the default's kind (GetLDBToType) and the
  // result is true; a stored value shorter than that kind needs (the kind changed between
  // versions) is warned about, keeps the default and gives false.
  bool LoadSavedValue();
  // The value stored under `key`, read as the exact kind of `defaultValue`: bool, int32, float or
  // text; none for any other kind and for none. No store set: an invalid operation.
  [[nodiscard]] engine::BoxedValue GetLDBToType(std::string_view key, const engine::BoxedValue& defaultValue) const;
  // The master default while OnMaster, else the develop default.
  [[nodiscard]] const engine::BoxedValue& GetDefault() const noexcept;
  // Stores the value under Key() by its exact kind (bool, int32, float or text); none, another
  // kind, or no store set: nothing. The defaults in memory stay as they are. A store that refuses
  // the write raises StorageError naming the key, so a value is never lost unseen.
  void SetDefault(const engine::BoxedValue& value) const;

  [[nodiscard]] const engine::BoxedValue& DefaultDevelopValue() const noexcept { return m_DefaultDevelopValue; }
  [[nodiscard]] const engine::BoxedValue& DefaultMasterValue() const noexcept { return m_DefaultMasterValue; }

  // No store, the flag cleared, and every registered save mark's defaults back to those it was
  // made with (test fixtures).
  static void ResetForTests();

 private:
  std::string m_KeyName;
  engine::BoxedValue m_DefaultDevelopValue;
  engine::BoxedValue m_DefaultMasterValue;
  // The defaults as made, for ResetForTests.
  engine::BoxedValue m_MadeDevelopValue;
  engine::BoxedValue m_MadeMasterValue;
};

}  // namespace vemlo
