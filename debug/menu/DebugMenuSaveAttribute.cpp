/*
 * Moves debug values between the marks and one key-value store that, like the on-master flag, is
 * shared by every mark. The flag picks both the key and which of the two defaults is read or
 * replaced, so set it before loading. LoadSavedValue brings a stored value into the mark and
 * GetDefault hands it out; SetDefault writes to the store alone, so GetDefault shows the new value
 * only after another load. A second pair of defaults, which loads leave untouched, lets
 * ResetForTests undo them.
 */
#include "debug/menu/DebugMenuSaveAttribute.h"

#include "content/store/KeyValueLocatorUtil.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/LogQuote.h"
#include "engine/types/MemberDescriptions.h"
#include "engine/storage/KeyValueStore.h"
#include "engine/types/TypeRegistry.h"

namespace vemlo {

using engine::BoxedValue;
using engine::ValueKind;

namespace {

struct SharedState {
  std::shared_ptr<IKeyValueLocator> locator;
  bool on_master = false;
};

SharedState& Shared() {
  // Built on the first call, so it is ready even for code that runs during static initialisation.
  static SharedState state;
  return state;
}

}  // namespace

DebugMenuSaveAttribute::DebugMenuSaveAttribute(std::string keyName, BoxedValue defaultValue)
    : DebugMenuSaveAttribute(std::move(keyName), defaultValue, defaultValue) {}

// The made values are copied from the members, not from the parameters, which have been moved from
// by then. This relies on the class declaring the defaults before the made values.
DebugMenuSaveAttribute::DebugMenuSaveAttribute(std::string keyName, BoxedValue defaultDevelopValue,
                                               BoxedValue defaultMasterValue)
    : m_KeyName(std::move(keyName)),
      m_DefaultDevelopValue(std::move(defaultDevelopValue)),
      m_DefaultMasterValue(std::move(defaultMasterValue)),
      m_MadeDevelopValue(m_DefaultDevelopValue),
      m_MadeMasterValue(m_DefaultMasterValue) {}

const std::shared_ptr<IKeyValueLocator>& DebugMenuSaveAttribute::DebugSettingLocator() noexcept { return Shared().locator; }

void DebugMenuSaveAttribute::SetDebugSettingLocator(std::shared_ptr<IKeyValueLocator> locator) noexcept {
  Shared().locator = std::move(locator);
}

bool DebugMenuSaveAttribute::OnMaster() noexcept { return Shared().on_master; }

void DebugMenuSaveAttribute::SetOnMaster(bool onMaster) noexcept { Shared().on_master = onMaster; }

// For the key name "speed" this gives "speed" with the flag clear and "__debug_on_master_speed"
// with it set, so each mode keeps a saved value of its own.
std::string DebugMenuSaveAttribute::Key() const {
  return OnMaster() ? std::string(MASTER_PREFIX) + m_KeyName : m_KeyName;
}

bool DebugMenuSaveAttribute::LoadSavedValue() {
  const auto& store = DebugSettingLocator();
  if (!store) return false;
  const std::string key = Key();
  if (!KeyValueLocatorUtil::HasKey(*store, key)) return false;
  BoxedValue& current = OnMaster() ? m_DefaultMasterValue : m_DefaultDevelopValue;
  try {
    // The read finishes before the assignment, so when the decoder throws, the old default is
    // intact and its kind can still be named in the warning.
    current = GetLDBToType(key, current);
  } catch (const engine::ArgumentError&) {
    // The decoder refuses a value narrower than the kind (the field's kind changed between
    // versions): the default stays rather than failing the whole load.
    engine::Log::Warning("DebugMenuSaveAttribute: the value saved under " + engine::QuoteForLog(key) + " is too short for a " +
                         engine::ValueKindName(current.Kind()) + "; the default is kept.");
    return false;
  }
  return true;
}

BoxedValue DebugMenuSaveAttribute::GetLDBToType(std::string_view key, const BoxedValue& defaultValue) const {
  const auto& store = DebugSettingLocator();
  if (!store)
    throw engine::InvalidOperationError("DebugMenuSaveAttribute: no store is set to read \"" + std::string(key) + "\" from.");
  // An int32 and a float both take 4 bytes in the store, so the bytes cannot tell which they are;
  // the default's kind decides.
  switch (defaultValue.Kind()) {
    case ValueKind::Bool: return KeyValueLocatorUtil::GetBool(*store, key);
    case ValueKind::Int32: return KeyValueLocatorUtil::GetInt(*store, key);
    case ValueKind::Float: return KeyValueLocatorUtil::GetFloat(*store, key);
    case ValueKind::Text: return KeyValueLocatorUtil::GetString(*store, key);
    default: return {};
  }
}

const BoxedValue& DebugMenuSaveAttribute::GetDefault() const noexcept {
  return OnMaster() ? m_DefaultMasterValue : m_DefaultDevelopValue;
}

void DebugMenuSaveAttribute::SetDefault(const BoxedValue& value) const {
  const auto& store = DebugSettingLocator();
  if (value.IsNone() || !store) return;
  const std::string key = Key();
  bool kept = true;
  // The kind of the value passed in decides the encoding, while a load decodes by the default's
  // kind, so the two must match: 1.0f stored for an int32 default would load as 1065353216.
  switch (value.Kind()) {
    case ValueKind::Bool: kept = KeyValueLocatorUtil::Put(*store, key, value.Get<bool>()); break;
    case ValueKind::Int32: kept = KeyValueLocatorUtil::Put(*store, key, value.Get<std::int32_t>()); break;
    case ValueKind::Float: kept = KeyValueLocatorUtil::Put(*store, key, value.Get<float>()); break;
    case ValueKind::Text: kept = KeyValueLocatorUtil::Put(*store, key, std::string_view(value.Get<std::string>())); break;
    default: return;
  }
  if (!kept) throw engine::StorageError("DebugMenuSaveAttribute: the store did not keep the value for \"" + key + "\".");
}

void DebugMenuSaveAttribute::ResetForTests() {
  SetDebugSettingLocator(nullptr);
  SetOnMaster(false);
  constexpr auto every = engine::MemberFilter::Instance | engine::MemberFilter::Static | engine::MemberFilter::Public |
                         engine::MemberFilter::NonPublic;
  const auto restore = [](const engine::MemberDescription& member) {
    // These pointers lead to the marks held by the registry, so the live marks are restored. A
    // mark not attached to a registered member is not reached and keeps what it loaded.
    for (auto* mark : member.FindAttributes<DebugMenuSaveAttribute>()) {
      mark->m_DefaultDevelopValue = mark->m_MadeDevelopValue;
      mark->m_DefaultMasterValue = mark->m_MadeMasterValue;
    }
  };
  for (const auto& type : engine::TypeRegistry::RegisteredTypes()) {
    for (const auto& field : type.Fields(every)) restore(field.Info());
    for (const auto& property : type.Properties(every)) restore(property.Info());
  }
}

}  // namespace vemlo
