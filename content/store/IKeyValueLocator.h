#pragma once
// The byte-keyed store that the host hands to content delivery and the debug tools. Callers rely
// on: a key without an entry reads as an empty byte array; Put adds or replaces; Remove takes an
// entry away; entries persist between runs; calls come from the main thread and from pool threads
// at once. Nothing in the framework creates, validates, resets or closes the host's store.

#include "engine/io/Bytes.h"

namespace vemlo {

class IKeyValueLocator {
 public:
  IKeyValueLocator() = default;
  virtual ~IKeyValueLocator() = default;
  IKeyValueLocator(const IKeyValueLocator&) = delete;
  IKeyValueLocator& operator=(const IKeyValueLocator&) = delete;

  virtual bool isValid() = 0;
  virtual bool HasKey(engine::ByteSpan key) = 0;
  virtual engine::Bytes Get(engine::ByteSpan key) = 0;
  // Adds or replaces the entry; true on success.
  virtual bool Put(engine::ByteSpan key, engine::ByteSpan value) = 0;
  virtual void Reset() = 0;
  // Takes the entry under the key away; true when none is left (also when there was none), false
  // when the store could not remove it. In a batch it waits for the commit, as a Put does.
  virtual bool Remove(engine::ByteSpan key) = 0;
};

}  // namespace vemlo
