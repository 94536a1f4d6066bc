#pragma once
// Storing one data file's rows. The file, decrypted (iv: its own name; key: the data key), is a
// raw DEFLATE stream whose CRC-32/MPEG-2 must equal the catalog entry's C; inflated, it is UTF-8
// rows separated by line feeds, each "row key,value" (the value is everything after the first
// comma; a carriage return before a line feed stays in the row). Every row needs a non-empty key,
// so a final line feed fails; an empty text is a namespace with no rows.
//
// Store layout for namespace NS with hash H:
//   "_ENTRY__" + row key                         the value
//   "_NAMESAPCE__" + NS                          H (written before the rows)
//   "_NAMESAPCE__" + NS + "_length" / "_index_i" the rows in file order as {Key: the row key after
//                                                its first ".", Value: the value}
//   "_HASH__" + NS + PX                          H, once every row is kept, and only while the
//                                                stored catalog still lists this H for NS
// A file's writes go to the store in one batch. Failures (MasterDataError): "checksum is not
// correct", "Entry Parse error", "LDB error"; a wrong key is a CryptoError and a damaged or
// oversized stream a CompressionError.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "content/masterdata/IMasterDataLoader.h"
#include "content/masterdata/MasterDataRecords.h"
#include "content/store/IKeyValueLocator.h"
#include "engine/io/Bytes.h"

namespace vemlo {

// What a data stage takes by value when its chain is built.
struct MasterDataRowJob {
  std::shared_ptr<IKeyValueLocator> store;
  MasterDataManifestEntry entry;
  std::string name;       // the data file's name, its decryption iv
  engine::Bytes dataKey;  // a secret
  std::vector<std::shared_ptr<ICustomMasterDataSplitter>> splitters;
  std::size_t maxInflated = 0;
  // Held while the stored catalog is checked and the final hash written; null: no lock.
  std::shared_ptr<std::mutex> hashKeyLock;
};

class MasterDataRows {
 public:
  // Decrypts, checks, inflates and stores the file. Returns whether the final hash was written
  // (false: a newer catalog lists another file for the namespace, whose marker stays).
  static bool StoreFile(const MasterDataRowJob& job, engine::ByteSpan encrypted);
  // The rows of an inflated text, stored as above (no CRC, no final hash).
  static void StoreRows(const MasterDataRowJob& job, std::string_view text);
  // The final hash, when the stored catalog lists the job's entry for its namespace.
  static bool StoreFinalHash(const MasterDataRowJob& job);
};

}  // namespace vemlo
