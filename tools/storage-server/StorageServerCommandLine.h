#pragma once
// The storage server's command line:
//   storage-server --root DIR [--port P] [--user U [--password P]] [--account FILE.p12]
//                  [--account-email E] [--cert FILE.pem --key FILE.pem] [--idle SECONDS] [--journal]
//                  [fault flags]
// The password of --user is the environment variable STORAGE_SERVER_PASSWORD when --password is
// not given (a flag shows in the process list; the environment does not).
// Fault flags (PATH is the request path, "/a.bin"):
//   --cut PATH=N              close after N body bytes        --stall-headers PATH   hold before headers
//   --cut-random PATH=SEED[:SHARE]  cut SHARE (0.5) of the answers at seeded random points
//   --stall-body PATH=N       hold after N body bytes          --chunked PATH         no length, chunked
//   --fail PATH=K[:STATUS]    fail the first K requests (503)  --ignore-range PATH    200 to a range
//   --fail-every N[:STATUS]   fail every N-th request (503)    --wrong-range PATH     206 of another range
//   --accept-ranges PATH=missing|none                          --times PATH=N         faults for N requests
//   --rate PATH=BYTES         send BYTES a second              --close-delimited PATH no length, not chunked
//   --ignore-if-range PATH    answer ranges whatever If-Range says
//   --validators PATH=weak|none  send only a weak ETag, or no ETag and no Last-Modified
//   --token-fault no-token|empty-token|zero-expiry|wrong-types|not-json|400|hang
// The account container's password is the environment variable STORAGE_SERVER_ACCOUNT_PASSWORD,
// or the container password setting's default.

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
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

  // `environment` reads an environment variable (null when it is not set).
  using Environment = char* (*)(const char*);
  // The program's command line, bound to `line`.
  [[nodiscard]] static cli::CommandLine Line(StorageServerCommandLine& line, Environment environment = &std::getenv);
  // Raises cli::UsageError naming the flag that is wrong or missing.
  [[nodiscard]] static StorageServerCommandLine Parse(const std::vector<std::string>& arguments, Environment environment = &std::getenv);
  [[nodiscard]] static std::string Usage();
};

// A journal entry as the program prints it; credentials show as their kind only.
[[nodiscard]] std::string JournalLine(const StorageServer::JournalEntry& entry);

// The program's --journal: each request's line once its answer has ended, so that what it sent and
// whether it was cut are final.
class JournalPrinter {
 public:
  // The lines of the entries that ended since the last call, in journal order.
  [[nodiscard]] std::vector<std::string> EndedSinceLastCall(const std::vector<StorageServer::JournalEntry>& journal);

 private:
  std::vector<bool> printed_;
};

}  // namespace vemlo::tools
