/*
 * Swaps the store, refusing null first because Store() dereferences the pointer without a check.
 */
#include "engine/prefs/Preferences.h"

#include "engine/Errors.h"

namespace engine {

void Preferences::Use(std::shared_ptr<IPreferenceStore> store) {
  if (!store) throw ArgumentNullError("The preference store cannot be null.");
  store_ = std::move(store);
}

}  // namespace engine
