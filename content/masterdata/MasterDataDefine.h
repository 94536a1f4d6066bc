#pragma once
// The key prefixes of master data in the store, and the error its stages fail with.

#include <string>

#include "engine/Errors.h"

namespace vemlo {

class MasterDataDefine {
 public:
  static constexpr const char* PREFIX_HASH = "_HASH__";
  static constexpr const char* PREFIX_NS = "_NAMESAPCE__";
  static constexpr const char* PREFIX_ONE_ENTRY = "_ENTRY__";
  // + NS: the entry keys (without "_ENTRY__") that the namespace's stored file wrote, sorted, one
  // per line, so the next file of the namespace can retire those it lacks.
  static constexpr const char* PREFIX_ROW_KEYS = "_ROWKEYS__";
};

// A master-data stage that failed for a reason of its own; the message is the stage's fixed text.
class MasterDataError : public engine::Error {
 public:
  explicit MasterDataError(const std::string& what) : engine::Error(what) {}
};

}  // namespace vemlo
