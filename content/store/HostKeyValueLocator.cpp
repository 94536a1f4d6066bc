/*
 * Shares ownership of the engine store and refuses null up front, because the forwarding methods
 * dereference it unchecked.
 */
#include "content/store/HostKeyValueLocator.h"

#include "engine/Errors.h"

namespace vemlo {

HostKeyValueLocator::HostKeyValueLocator(std::shared_ptr<engine::KeyValueStore> store) : m_Store(std::move(store)) {
  if (!m_Store) throw engine::ArgumentNullError("HostKeyValueLocator: the store is null");
}

}  // namespace vemlo
