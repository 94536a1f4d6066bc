#pragma once
// Storing one data file's rows. The file, decrypted (iv: its own name; key: the data key of the
// catalog that lists it), is a raw DEFLATE stream whose CRC-32/MPEG-2 must equal the catalog
// entry's C; inflated, it is UTF-8 rows separated by line feeds, each "row key,value" (the value
// is everything after the first comma; a carriage return before a line feed stays in the row).
// Every row needs a non-empty key, so a final line feed fails; an empty text is a namespace with
// no rows. Bytes that are not UTF-8 become U+FFFD in the row before it is stored, so a row's entry
// and its list item hold the same text.
//
// Store layout for namespace NS with hash H:
//   "_ENTRY__" + row key                         the value
//   "_NAMESAPCE__" + NS                          H (written before the rows)
//   "_NAMESAPCE__" + NS + "_length" / "_index_i" the rows in file order as {Key: the row key after
//                                                its first ".", Value: the value}
//   "_ROWKEYS__" + NS                            the entry keys the file wrote (row keys and
//                                                splitters' part keys, without "_ENTRY__"),
//                                                sorted, one per line
//   "_HASH__" + NS + PX                          H, once every row is kept, and only while the
//                                                stored catalog still lists this H for NS
// The entries that the previous file of the namespace wrote and this one lacks are removed, so a
// row dropped on the server is missing for every reader, as a row never stored is. A namespace
// stored before the record was kept is known by its list: its rows of the form NS.key are removed.
// A file's writes and removals go to the store in one batch, committed only while the stored
// catalog still lists the file: the store holds the previous file's rows or this one's, never a
// mix, and a file that a newer catalog replaced while it was on its way leaves the store as it
// was. Failures (MasterDataError): "checksum is not correct", "Entry Parse error", "LDB error";
// a wrong key is a CryptoError, a damaged stream a CompressionError, and one past the inflate cap
// or the shared budget a MasterDataRefusedError (see MasterDataInflateBudget.h).
//
// Memory: the inflated text is never held whole. Rows are split from each inflated piece as it
// comes, so a stage holds the file, one piece and the row it has not finished.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "content/masterdata/IMasterDataLoader.h"
#include "content/masterdata/MasterDataCatalogCache.h"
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
  // The stored catalog hash the entry was found under: while the store still holds it, the
  // catalog lists the entry without being read again.
  std::string catalogHash;
  // Where the stored catalog is read when that hash has changed; null: read and parsed here.
  std::shared_ptr<MasterDataCatalogCache> catalogs;
  // Held while the stored catalog is checked and the batch committed; null: no lock.
  std::shared_ptr<std::mutex> hashKeyLock;
};

class MasterDataRows {
 public:
  // Decrypts, checks, inflates and stores the file. Returns whether it was kept (false: a newer
  // catalog lists another file for the namespace; nothing was written).
  static bool StoreFile(const MasterDataRowJob& job, engine::ByteSpan encrypted);
  // Whether the stored catalog lists the job's entry (its H and PX for its NS).
  [[nodiscard]] static bool StillListed(const MasterDataRowJob& job);
};

}  // namespace vemlo
