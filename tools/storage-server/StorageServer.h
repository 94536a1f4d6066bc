#pragma once
// A storage server for tests, benchmarks and local runs: serves one folder on 127.0.0.1 (http, or
// https with a certificate it is given) at a free port it reports, answers whole and ranged GETs,
// checks basic credentials and bearer tokens, runs a service-account token endpoint, keeps a
// journal of every request, and misbehaves on purpose, path by path, in the ways real servers and
// networks do. It stops when it is destroyed (or Stop is called); the program around it also
// stops after a while without requests.
//
// Files: GET of a path below the root (SafeJoin; no listings, no links out of the root): 200 with
// Content-Length, "Accept-Ranges: bytes", an ETag (the file's size and modification time) and
// Last-Modified. One range answers 206 with exactly the bytes asked for and their Content-Range:
// "bytes=N-", "bytes=N-M" (M past the end means the end) or the suffix "bytes=-K"; a range that
// starts past the end is 416 with "Content-Range: bytes */SIZE"; several ranges, or a Range that
// does not parse (another unit, "bytes=5-2", a number too long for 64 bits), get the whole file
// (200) as HTTP says, journaled like any answer. An If-Range that is not the file's ETag (or, for
// a date, its Last-Modified) gets the whole file too. A missing file or a folder is 404. With credentials or a service account set, a request needs "Authorization: Basic" with the
// credentials or "Authorization: Bearer" with a token this server issued, else 401; more than one
// Authorization header is 400 (as nginx answers). A request body (a POST's) longer than
// kMaxRequestBody is refused with 413, whether its length is announced or it comes chunked.
//
// Token endpoint (with a service account set): a form POST with grant_type
// "urn:ietf:params:oauth:grant-type:jwt-bearer" and an RS256-signed assertion whose aud is the
// endpoint's URL, whose exp lies ahead and within an hour of its iat, and, when the account has an
// e-mail, whose iss is it; the reply is {"access_token", "expires_in": 3600, "token_type"}.
//
// The server answers from its own threads; every call here may come from any thread.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/crypto/Rsa.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace vemlo::tools {

// How one path misbehaves. Faults other than fail_first apply to the first `times` requests of the
// path (all of them while `times` is negative); several may be combined.
struct PathFaults {
  enum class AcceptRanges { Bytes, Missing, None };

  int times = -1;
  // Close the connection once this many body bytes went out (the length was announced whole).
  std::optional<std::uint64_t> cut_after = std::nullopt;
  // Cut a share of the answers at a point drawn from this seed (the same run of requests always
  // gets the same cuts), anywhere in their body.
  std::optional<std::uint32_t> cut_random_seed = std::nullopt;
  double cut_random_share = 0.5;
  // Hold the answer before its headers, or after this many body bytes, until the server stops
  // (or its stall bound passes; the connection then closes) or the stalls are released (the
  // answer goes on).
  bool stall_before_headers = false;
  std::optional<std::uint64_t> stall_after = std::nullopt;
  // Answer the first `fail_first` requests with `fail_status` and a short text body.
  int fail_first = 0;
  int fail_status = 503;
  // Answer a ranged request with 200 and the whole file.
  bool ignore_range = false;
  // Which Accept-Ranges header goes out.
  AcceptRanges accept_ranges = AcceptRanges::Bytes;
  // Send the body chunked, without a length (206 answers keep their Content-Range).
  bool chunked = false;
  // Answer a ranged request with a 206 whose Content-Range starts elsewhere than asked.
  bool wrong_content_range = false;
  // Send the body at this many bytes a second (in small pieces, evenly).
  std::optional<std::uint64_t> bytes_per_second = std::nullopt;
  // Send the body without a length and unchunked: it ends when the connection closes.
  bool close_delimited = false;
  // Answer a range whatever the If-Range says, as a server that does not know If-Range.
  bool ignore_if_range = false;
  // Which validators the answers carry: the strong ETag and Last-Modified, only the ETag made
  // weak ("W/..."), or none at all. If-Range is compared with what goes out.
  enum class Validators { Strong, WeakETagOnly, None };
  Validators validators = Validators::Strong;
};

// How the token endpoint misbehaves.
enum class TokenFault { None, NoToken, EmptyToken, ZeroExpiry, WrongTypes, NotJson, Status400, Hang };

class StorageServer {
 public:
  struct Options {
    std::string root;                // the folder served
    std::string user, password;      // basic credentials; none when the user is empty
    std::optional<engine::RsaPublicParameters> account_key;  // the service account; none: no token endpoint
    std::string account_email;       // the assertion's iss must be this, when not empty
    std::string certificate_file;    // PEM certificate and key: https
    std::string key_file;
    int port = 0;                    // 0: a free one
    std::string token_path = "/token";
    int stall_bound_ms = 60000;      // the longest a stall holds
  };

  // One request as it was answered.
  struct JournalEntry {
    std::string method;
    std::string path;
    std::string range;                       // the Range header as sent, or empty
    std::vector<std::string> authorization;  // every Authorization header as sent
    int status = 0;
    std::uint64_t range_start = 0;  // the first byte answered (0 for a whole answer)
    std::uint64_t body_sent = 0;    // body bytes that went out
    bool cut = false;               // ended before its whole body went out: on purpose (a cut or a
                                    // stall), or because the client went away or the server stopped
    bool stalled = false;           // a stall held it (it may hold still)
    bool ended = false;             // the answer is over: what it sent and whether it was cut are final
  };

  // One assertion the token endpoint read.
  struct TokenGrant {
    std::string header_json;
    std::string claims_json;
    bool accepted = false;
    std::string refusal;  // why not, when refused
    std::string token;    // the token issued, when accepted
  };

  // The longest request body taken: a token form needs a few KiB.
  static constexpr std::size_t kMaxRequestBody = 16 * 1024;

  // Starts serving at once; raises engine::IoError when the folder or port cannot be used.
  explicit StorageServer(Options options);
  // The strong ETag this server gives the file at `path` as it is now (its size and modification
  // time); empty when it cannot be read.
  [[nodiscard]] static std::string ETagOf(const std::string& path);
  ~StorageServer();
  StorageServer(const StorageServer&) = delete;
  StorageServer& operator=(const StorageServer&) = delete;

  [[nodiscard]] int Port() const noexcept { return port_; }
  // "http(s)://127.0.0.1:PORT" + path.
  [[nodiscard]] std::string Url(const std::string& path = "") const;
  [[nodiscard]] std::string TokenUrl() const { return Url(options_.token_path); }

  void SetFaults(const std::string& path, PathFaults faults);
  void ClearFaults();
  // Every `every`-th file request (counted over all paths) gets `status`; 0 turns it off.
  void SetFailEvery(int every, int status = 503);
  void SetTokenFault(TokenFault fault);

  [[nodiscard]] std::vector<JournalEntry> Journal() const;
  [[nodiscard]] std::vector<JournalEntry> Journal(const std::string& path) const;
  [[nodiscard]] std::vector<TokenGrant> Grants() const;
  void ClearJournal();
  // Milliseconds since the last request began (or since the start).
  [[nodiscard]] std::int64_t IdleMilliseconds() const;

  // Lets every request in the journal so far go on past its stall as if it had never stalled, also
  // one that has not reached its stall yet.
  void ReleaseStalls();
  // The same for the stall of one request only (its index in the journal).
  void ReleaseStall(std::size_t entry);
  // Ends every stall, stops serving and waits for the server's threads. Harmless twice.
  void Stop();

 private:
  struct FaultState {
    PathFaults faults;
    int requests = 0;
    std::mt19937 random;
  };
  // What one file answer does, decided when its request comes.
  struct Plan {
    bool fault = false;
    std::optional<double> cut_share;        // a random cut, as a share of the body
    std::optional<std::uint64_t> cut_at;    // body bytes after which it closes
    std::optional<std::uint64_t> stall_at;  // body bytes after which it stalls
  };

  void ServeFile(const httplib::Request& request, httplib::Response& response);
  // The library refuses a Range it cannot read before any handler runs; HTTP says to ignore it.
  // True when `response` was such a refusal and now is the answer without the range.
  bool AnswerAnUnreadRange(const httplib::Request& request, httplib::Response& response);
  void ServePost(const httplib::Request& request, httplib::Response& response, const std::string& body);
  void ServeToken(const httplib::Request& request, httplib::Response& response);
  // 0 when the request may go on; else the status that refused it.
  int CheckAuthorization(const httplib::Request& request) const;
  std::size_t Record(JournalEntry entry);
  void AddSent(std::size_t entry, std::uint64_t bytes, bool cut);
  // The answer is over; `whole` is false when its body did not all go out.
  void MarkEnded(std::size_t entry, bool whole);
  [[nodiscard]] bool Stopping() const;
  // Holds until the server stops, the stall bound passes or the stalls are released; true for a
  // release (the answer goes on).
  bool Stall(std::size_t entry);
  std::string IssueToken();

  Options options_;
  std::string canonical_root_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable stop_signal_;
  bool stopping_ = false;
  std::uint64_t releases_ = 0;
  std::size_t released_below_ = 0;
  std::set<std::size_t> released_entries_;
  std::map<std::string, FaultState> faults_;
  int fail_every_ = 0;
  int fail_every_status_ = 503;
  int file_requests_ = 0;
  TokenFault token_fault_ = TokenFault::None;
  std::vector<std::string> tokens_;
  std::vector<JournalEntry> journal_;
  std::vector<TokenGrant> grants_;
  std::int64_t last_request_ms_ = 0;
};

}  // namespace vemlo::tools
