#pragma once
// The storage server's command line:
//   storage-server --root DIR [--port P] [--user U --password P] [--account FILE.p12]
//                  [--account-email E] [--cert FILE.pem --key FILE.pem] [--idle SECONDS] [--journal]
//                  [fault flags]
// Fault flags (PATH is the request path, "/a.bin"):
//   --cut PATH=N              close after N body bytes        --stall-headers PATH   hold before headers
//   --cut-random PATH=SEED[:SHARE]  cut SHARE (0.5) of the answers at seeded random points
//   --stall-body PATH=N       hold after N body bytes          --chunked PATH         no length, chunked
//   --fail PATH=K[:STATUS]    fail the first K requests (503)  --ignore-range PATH    200 to a range
//   --fail-every N[:STATUS]   fail every N-th request (503)    --wrong-range PATH     206 of another range
//   --accept-ranges PATH=missing|none                          --times PATH=N         faults for N requests
//   --token-fault no-token|empty-token|zero-expiry|wrong-types|not-json|400|hang
// The account container's password is the environment variable STORAGE_SERVER_ACCOUNT_PASSWORD,
// or the container password setting's default.

#include <map>
#include <string>
#include <vector>

#include "tools/storage-server/StorageServer.h"

namespace vemlo::tools {

struct StorageServerCommandLine {
  StorageServer::Options options;
  std::string account_file;
  std::map<std::string, PathFaults> faults;
  int fail_every = 0;
  int fail_every_status = 503;
  TokenFault token_fault = TokenFault::None;
  int idle_seconds = 600;  // the program stops after this long without a request
  bool journal = false;    // print a line per request

  // Raises engine::ArgumentError naming the flag that is wrong or missing.
  [[nodiscard]] static StorageServerCommandLine Parse(const std::vector<std::string>& arguments);
  [[nodiscard]] static const char* Usage();
};

// A journal entry as the program prints it; credentials show as their kind only.
[[nodiscard]] std::string JournalLine(const StorageServer::JournalEntry& entry);

}  // namespace vemlo::tools
