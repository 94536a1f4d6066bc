#pragma once
// A stored list of text pairs, each item the JSON of a StringPair.

#include "content/store/KeyValueLocatorList.h"
#include "content/store/StringPair.h"

namespace vemlo {

class LocatorStringPairList final : public KeyValueLocatorList<StringPair> {
 public:
  using KeyValueLocatorList::KeyValueLocatorList;

 protected:
  StringPair Get(const std::string& key) override { return KeyValueLocatorUtil::GetAny<StringPair>(Locator(), key); }
  bool Put(const std::string& key, const StringPair& item) override { return KeyValueLocatorUtil::PutAny(Locator(), key, item); }
};

}  // namespace vemlo
