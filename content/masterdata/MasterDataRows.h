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
// Memory: the inflated text is never held as it comes. A first pass counts what its rows will
// hold and refuses the file as soon as that passes the budget (a long row as it grows, without
// gathering it); then the stage holds its part of the budget and keeps the rows once: each row's
// key and value, mended, back to back in one buffer, with 8 bytes of its own to sort the keys.
// The store writes every entry, list item, removal and the record of keys from that buffer at
// the commit (LocatorBatch::CommitWith), without a copy in the batch. A stage thus holds its file,
// one inflate piece, its rows about once and the records of this file's keys and the previous
// one's; only a host's splitters store through the batch itself.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "content/masterdata/IMasterDataLoader.h"
#include "content/masterdata/MasterDataCatalogCache.h"
#include "content/masterdata/MasterDataRecords.h"
#include "content/store/IKeyValueLocator.h"
#include "engine/io/Bytes.h"

namespace vemlo {

// What a data stage takes by value when its chain is built.
struct MasterDataRowJob {
  using Decryption = std::function<engine::Bytes(engine::ByteSpan data, std::string_view iv, engine::ByteSpan key)>;

  std::shared_ptr<IKeyValueLocator> store;
  MasterDataManifestEntry entry;
  std::string name;       // the data file's name, its decryption iv
  engine::Bytes dataKey;  // a secret
  // What turns the file into its decrypted, still compressed bytes.
  Decryption decrypt;
  std::vector<std::shared_ptr<ICustomMasterDataSplitter>> splitters;
  std::size_t maxInflated = 0;
  // The store key of the stored catalog's hash, and the hash the entry was found under: while
  // the store still holds it, the catalog lists the entry without being read again.
  std::string catalogHashKey;
  std::string catalogHash;
  // Where the stored catalog is read when that hash has changed.
  std::shared_ptr<MasterDataCatalogCache> catalogs;
  // Held while the stored catalog is checked and the batch committed; null: no lock.
  std::shared_ptr<std::mutex> hashKeyLock;
};

class MasterDataRows {
 public:
  // Decrypts, checks, inflates and stores the file. Returns whether it was kept (false: a newer
  // catalog lists another file for the namespace; nothing was written). A job without its
  // store, decryption or catalogs is an ArgumentNullError.
  static bool StoreFile(const MasterDataRowJob& job, engine::ByteSpan encrypted);
  // Whether the stored catalog lists the job's entry (its H and PX for its NS).
  [[nodiscard]] static bool StillListed(const MasterDataRowJob& job);
};

}  // namespace vemlo
