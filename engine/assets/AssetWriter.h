#pragma once
// Writes the serialised fields of records as the JSON that AssetReader reads back: the fields the
// classes registered with the run-time type facility (TypeDeclaration), instance fields that are
// not transient, in the order the type lists them.
//
//   bool, integers, float, double     JSON numbers (doubles are kept to single precision, as data
//                                     asset numbers are)
//   text, text builder                a string
//   enumeration                       its number
//   list, array                       a JSON array
//   a data asset shared by its path   the path
//   any other data asset              written in place: {"$type": <its registered name>, fields...}
//   engine-object reference           null (scene objects are not kept in files)
//   any other record                  a JSON object of its fields; with "$type": <the name its class
//                                     was registered under> when that class is not the declared
//                                     one (a derived record in a base field), so a load makes it
//                                     again as it was
//   none                              null
//
// A record that holds itself (a cycle of records) is an InvalidOperationError, and so are a record
// whose class is not registered (a map, say: a load could not make it again), a data asset
// written in place whose class has no name to write, and records and lists nested deeper than
// ContentLimits::kMaxNestingDepth (a file that no load would read back).

#include <functional>
#include <string>
#include <vector>

#include "engine/assets/AssetReader.h"
#include "engine/types/BoxedValue.h"
#include "engine/types/HeldObjects.h"

namespace engine {

class DataAsset;

class AssetWriter {
 public:
  // The "$type" name of an asset's class; empty when it has none.
  using NameOf = std::function<std::string(const DataAsset& asset)>;

  explicit AssetWriter(NameOf name_of) : name_of_(std::move(name_of)) {}

  // The fields of `record` as a JSON object.
  [[nodiscard]] AssetJson WriteRecord(const HeldObject& record);
  // A value held where `declared` is expected (null: anything; a record of another class then
  // names it in "$type" only when it is a data asset).
  [[nodiscard]] AssetJson WriteValue(const BoxedValue& value, Type declared = {});

 private:
  [[nodiscard]] AssetJson WriteObject(const BoxedValue& value, Type declared);
  void EnterLevel();

  NameOf name_of_;
  std::vector<const void*> chain_;  // the records being written, outermost first
  std::size_t depth_ = 0;           // records and lists open, each one level of the JSON
};

}  // namespace engine
