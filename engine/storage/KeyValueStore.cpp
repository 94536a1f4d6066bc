#include "engine/storage/KeyValueStore.h"

#include <utility>

#include "engine/Log.h"

namespace engine {

KeyValueBatch::~KeyValueBatch() {
  if (!store_) return;
  try {
    store_->EndBatch();
  } catch (const std::exception& e) {
    Log::Error(std::string("a key-value batch ended without Commit lost writes: ") + e.what());
  }
}

void KeyValueBatch::Commit() {
  if (!store_) throw InvalidOperationError("KeyValueBatch: the batch was already committed");
  auto* store = std::exchange(store_, nullptr);
  store->EndBatch();
}

}  // namespace engine
