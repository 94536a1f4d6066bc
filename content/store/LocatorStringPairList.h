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
  // The text PutAny would store, written without a JSON object in between.
  bool Put(const std::string& key, const StringPair& item) override {
    m_Text.clear();
    AppendJsonText(item, m_Text);
    return KeyValueLocatorUtil::Put(Locator(), key, std::string_view(m_Text));
  }

 private:
  std::string m_Text;  // reused for every item
};

}  // namespace vemlo
