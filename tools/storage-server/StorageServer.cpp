#include "tools/storage-server/StorageServer.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "engine/ContentJson.h"
#include "engine/Errors.h"
#include "engine/LogQuote.h"
#include "engine/crypto/Base64.h"
#include "engine/io/HostFolders.h"
#include "engine/io/IoErrors.h"
#include "engine/time/RealClock.h"

namespace vemlo::tools {
namespace {

constexpr const char* kJwtBearerGrant = "urn:ietf:params:oauth:grant-type:jwt-bearer";
// Upper bound of the body bytes that one provider call reads and writes, and so of its buffer.
constexpr std::size_t kPiece = 64 * 1024;
// In seconds: both the longest exp - iat that ServeToken accepts and the expires_in it hands out.
constexpr std::int64_t kTokenLifetime = 3600;

// From the steady clock, so a change of the wall clock does not disturb idle times; only
// differences of these values mean anything.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What a Range header asks of a file of `size` bytes.
struct RangeAsked {
  // Whole is the default, so an empty RangeAsked{} stands for a plain 200 answer; first and last
  // count only for Part.
  enum class Kind { Whole, Part, Unsatisfiable } kind = Kind::Whole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

// Takes decimal digits alone: an empty text, a sign, a space, a trailing character as in "12a" or
// a value beyond 64 bits gives nothing.
std::optional<std::uint64_t> Number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One range of "bytes=N-", "bytes=N-M" or "bytes=-K"; anything else (several ranges, another
// unit, a form that does not parse) is the whole file, as a server may answer.
RangeAsked ReadRange(const std::string& header, std::uint64_t size) {
  constexpr std::string_view prefix = "bytes=";
  RangeAsked whole;
  if (!header.starts_with(prefix)) return whole;
  const std::string_view spec = std::string_view(header).substr(prefix.size());
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos) return whole;
  // Either side may be empty; the dash's place below tells a side left out from one that does not
  // parse.
  const auto from = Number(spec.substr(0, dash));
  const auto to = Number(spec.substr(dash + 1));
  RangeAsked range{RangeAsked::Kind::Part, 0, 0};
  if (dash == 0) {  // the last K bytes
    if (!to) return whole;
    // There is no last byte to name here, and an empty file would make size - 1 wrap.
    if (*to == 0 || size == 0) return {RangeAsked::Kind::Unsatisfiable};
    // Of 1000 bytes, "bytes=-300" gives 700 to 999; "bytes=-5000" is held to the size and gives 0
    // to 999.
    range.first = size - std::min(*to, size);
    range.last = size - 1;
    return range;
  }
  // The end may be missing only when nothing follows the dash; "bytes=5-x" and "bytes=9-5" get the
  // whole file, not a 416.
  if (!from || (dash + 1 < spec.size() && (!to || *to < *from))) return whole;
  // Of 1000 bytes the last is 999, so "bytes=1000-" is refused; an empty file ends here too,
  // before size - 1 is formed.
  if (*from >= size) return {RangeAsked::Kind::Unsatisfiable};
  range.first = *from;
  // "bytes=200-5000" of 1000 bytes becomes 200 to 999.
  range.last = to ? std::min(*to, size - 1) : size - 1;
  return range;
}

// An HTTP date (RFC 9110's preferred form) of seconds since 1970.
std::string HttpDate(std::time_t seconds) {
  // gmtime_r fills this local struct; gmtime's static one would be shared by handlers on several
  // threads.
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return text;
}

// CRYPTO_memcmp takes the same time wherever the first difference lies. It needs buffers of equal
// length, hence the size check before it.
bool SameSecret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The strong ETag of a file as it is now: a changed file (other size or modification time) has
// another one.
std::string ETagText(const struct stat& info) {
  const auto modified_ns = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000u + static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
  char etag[64];
  // Size and modification time in hexadecimal, within quotes: 16 bytes changed at 1 s and 5 ns
  // give "10-3b9aca05".
  std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(info.st_size), static_cast<unsigned long long>(modified_ns));
  return etag;
}

// An open file that a content provider reads piece by piece; closed when the answer is done.
struct OpenFile {
  // -1 means not open. The struct owns its descriptor, so it is shared through a pointer; a copy
  // of the struct would close the same descriptor twice.
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Raises IoError when the root is no folder, the certificate cannot be used or the port cannot be
// bound. The thread starts after all of these, so a failed construction leaves none to join.
StorageServer::StorageServer(Options options) : options_(std::move(options)) {
  std::error_code error;
  // Links and dots are resolved once here, because ServeFile compares the canonical path of each
  // file with this prefix.
  const auto root = std::filesystem::canonical(options_.root, error);
  if (error || !std::filesystem::is_directory(root)) throw engine::IoError("The storage server cannot serve " + engine::QuotePathForLog(options_.root) + ": it is not a folder.");
  canonical_root_ = root.string();
  if (!options_.certificate_file.empty()) {
    server_ = std::make_unique<httplib::SSLServer>(options_.certificate_file.c_str(), options_.key_file.c_str());
    // The library's constructor does not throw for a bad certificate or key; is_valid is where it
    // shows.
    if (!server_->is_valid()) throw engine::IoError("The storage server cannot use the certificate " + engine::QuotePathForLog(options_.certificate_file) + ".");
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // One request per connection: a connection kept open would keep Stop waiting for it.
  server_->set_keep_alive_max_count(1);
  // The library sends HEAD requests through the GET handlers as well, so ServeFile sees both.
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) { ServeFile(request, response); });
  // Runs for answers with an error status, those of ServeFile included; Unhandled leaves the
  // answer as it is.
  server_->set_error_handler(httplib::Server::HandlerWithResponse([this](const httplib::Request& request, httplib::Response& response) {
    return AnswerAnUnreadRange(request, response) ? httplib::Server::HandlerResponse::Handled : httplib::Server::HandlerResponse::Unhandled;
  }));
  // The body is read here, not by the library, so that a long one is refused before it is held.
  server_->Post(".*", [this](const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& read) {
    bool too_long = false;
    std::string body;
    if (request.has_header("Content-Length")) {
      const auto announced = Number(request.get_header_value("Content-Length"));
      // An announced length that is not a number is refused like one that is too large.
      too_long = !announced || *announced > kMaxRequestBody;
    }
    if (!too_long) {
      read([&](const char* data, std::size_t length) {
        // Counted before the append, so body never grows past the limit even when no length was
        // announced; returning false ends the reading.
        too_long = body.size() + length > kMaxRequestBody;
        if (!too_long) body.append(data, length);
        return !too_long;
      });
    }
    if (too_long) {
      response.status = 413;
      // The rest of the body is still unread, so this connection cannot carry another request.
      response.set_header("Connection", "close");
      response.set_content("the request body is longer than " + std::to_string(kMaxRequestBody) + " bytes\n", "text/plain");
      JournalEntry entry;
      entry.method = request.method;
      entry.path = request.path;
      entry.status = 413;
      entry.body_sent = response.body.size();
      entry.ended = true;
      Record(std::move(entry));
      return;
    }
    ServePost(request, response, body);
  });
  // Port 0 lets the system choose. bind_to_port only tells whether it worked, so the asked port is
  // filled in; a failure leaves a number that the next check refuses.
  port_ = options_.port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1);
  if (port_ <= 0) throw engine::IoError("The storage server cannot listen on 127.0.0.1:" + std::to_string(options_.port) + ".");
  // Idle time runs from here until the first request comes.
  last_request_ms_ = NowMs();
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits for the loop to run, so that a Stop right after construction meets a running server;
  // after five seconds it goes on without raising.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

StorageServer::~StorageServer() { Stop(); }

// Takes a path on disk, not a request path, and gives the strong ETag that ServeFile would send
// for that file, or an empty string when stat fails.
std::string StorageServer::ETagOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return ETagText(info);
}

// Returns true when ServeFile has made a new answer, false to keep the present one. A 416 from
// ServeFile carries Content-Range and so passes through unchanged.
bool StorageServer::AnswerAnUnreadRange(const httplib::Request& request, httplib::Response& response) {
  // Every answer of ours that refuses a range says which ranges there are; the library's says
  // nothing, and comes before any handler (so before the journal).
  if (response.status != 416 || response.has_header("Content-Range") || !request.has_header("Range")) return false;
  // Other methods keep the library's answer and only get their journal entry here.
  if (request.method != "GET" && request.method != "HEAD") {
    JournalEntry entry;
    entry.method = request.method;
    entry.path = request.path;
    entry.range = request.get_header_value("Range");
    entry.status = 416;
    entry.ended = true;
    Record(std::move(entry));
    return false;
  }
  // Drops what the library put in, so that its headers do not mix with those of ServeFile, which
  // also writes the journal entry. ReadRange judges the raw header anew: "bytes=9-5", for one,
  // asks for the whole file.
  response.headers.clear();
  response.body.clear();
  ServeFile(request, response);
  return true;
}

// The flag and the wake-up come first, since a handler waiting in Stall would hold up the join
// until its time limit. mutex_ is free again by then, because handlers need it to finish. A second
// call, such as the destructor's, finds nothing to join.
void StorageServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_signal_.notify_all();
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

// Uses the bound port, so it also holds when port 0 was asked for; path must bring its own leading
// slash.
std::string StorageServer::Url(const std::string& path) const {
  return std::string(options_.certificate_file.empty() ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_) + path;
}

// Replaces the faults of this exact request path and restarts its count, so fail_first and times
// count from this call. The same seed draws the same cuts again.
void StorageServer::SetFaults(const std::string& path, PathFaults faults) {
  std::lock_guard lock(mutex_);
  auto& state = faults_[path];
  // Must come before the move below, which empties faults.
  state.random.seed(faults.cut_random_seed.value_or(0));
  state.faults = std::move(faults);
  state.requests = 0;
}

void StorageServer::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  fail_every_ = 0;
  token_fault_ = TokenFault::None;
}

// With every = 3 the third, sixth and ninth file requests after this call fail, counted over all
// paths; 0 or less turns it off.
void StorageServer::SetFailEvery(int every, int status) {
  std::lock_guard lock(mutex_);
  fail_every_ = every;
  fail_every_status_ = status;
  file_requests_ = 0;
}

void StorageServer::SetTokenFault(TokenFault fault) {
  std::lock_guard lock(mutex_);
  token_fault_ = fault;
}

// A copy taken under the lock; an answer still being sent shows with ended false and its byte
// count so far.
std::vector<StorageServer::JournalEntry> StorageServer::Journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

// Positions in this filtered list are not the indexes that ReleaseStall takes; those count in the
// whole journal.
std::vector<StorageServer::JournalEntry> StorageServer::Journal(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<JournalEntry> out;
  std::copy_if(journal_.begin(), journal_.end(), std::back_inserter(out), [&](const JournalEntry& e) { return e.path == path; });
  return out;
}

std::vector<StorageServer::TokenGrant> StorageServer::Grants() const {
  std::lock_guard lock(mutex_);
  return grants_;
}

// Indexes start again at 0, so the release marks go too; otherwise a new entry 0 could pass its
// stall on an old release. releases_ stays, because running stalls compare against it.
void StorageServer::ClearJournal() {
  std::lock_guard lock(mutex_);
  journal_.clear();
  released_entries_.clear();
  released_below_ = 0;
  grants_.clear();
}

std::int64_t StorageServer::IdleMilliseconds() const {
  std::lock_guard lock(mutex_);
  return NowMs() - last_request_ms_;
}

// Returns the index by which AddSent, MarkEnded and Stall find the entry; a reference would dangle
// once the vector grows.
std::size_t StorageServer::Record(JournalEntry entry) {
  std::lock_guard lock(mutex_);
  journal_.push_back(std::move(entry));
  return journal_.size() - 1;
}

// Adds to the count as each piece goes out. A cut, once marked, stays marked, and 0 bytes with cut
// set marks it alone.
void StorageServer::AddSent(std::size_t entry, std::uint64_t bytes, bool cut) {
  std::lock_guard lock(mutex_);
  if (entry >= journal_.size()) return;  // the journal was cleared meanwhile
  journal_[entry].body_sent += bytes;
  journal_[entry].cut = journal_[entry].cut || cut;
}

void StorageServer::MarkEnded(std::size_t entry, bool whole) {
  std::lock_guard lock(mutex_);
  if (entry >= journal_.size()) return;
  journal_[entry].ended = true;
  journal_[entry].cut = journal_[entry].cut || !whole;
}

bool StorageServer::Stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

// Holds the calling handler until it is released, the server stops or stall_bound_ms passes; true
// means released. Three things release it: a ReleaseStalls during the wait, an earlier one that
// found the entry already in the journal, or a ReleaseStall of this index. If entry 4 is the
// newest when ReleaseStalls runs, released_below_ becomes 5 and entry 4 does not wait at all.
bool StorageServer::Stall(std::size_t entry) {
  std::unique_lock lock(mutex_);
  if (entry < journal_.size()) journal_[entry].stalled = true;
  const std::uint64_t before = releases_;
  const auto released = [&] { return releases_ != before || entry < released_below_ || released_entries_.contains(entry); };
  // The wait gives up mutex_ meanwhile, so other requests go on, and the condition is tested again
  // at each wake-up.
  stop_signal_.wait_for(lock, std::chrono::milliseconds(options_.stall_bound_ms), [&] { return stopping_ || released(); });
  return !stopping_ && released();
}

// May come before the request reaches its stall: the index is remembered until ClearJournal.
void StorageServer::ReleaseStall(std::size_t entry) {
  {
    std::lock_guard lock(mutex_);
    released_entries_.insert(entry);
  }
  stop_signal_.notify_all();
}

void StorageServer::ReleaseStalls() {
  {
    std::lock_guard lock(mutex_);
    // The changed count frees every wait under way, also that of a token request, which has no
    // index.
    ++releases_;
    // A request already in the journal that has not reached its stall yet must not miss the release.
    released_below_ = journal_.size();
  }
  stop_signal_.notify_all();
}

// Returns 0 to let the request pass, or else the status to refuse it with.
int StorageServer::CheckAuthorization(const httplib::Request& request) const {
  const std::size_t count = request.get_header_value_count("Authorization");
  // Checked before guarded, so two headers are refused even by a server that asks for no
  // credentials.
  if (count > 1) return 400;
  const bool guarded = !options_.user.empty() || options_.account_key.has_value();
  if (!guarded) return 0;
  if (count == 0) return 401;
  const std::string value = request.get_header_value("Authorization");
  if (value.starts_with("Basic ") && !options_.user.empty()) {
    // Text that is not Base64 counts as wrong credentials and gets the same 401.
    try {
      const std::string pair = engine::ToText(engine::Base64Decode(value.substr(6)));
      if (SameSecret(pair, options_.user + ":" + options_.password)) return 0;
    } catch (const engine::FormatError&) {
    }
    return 401;
  }
  if (value.starts_with("Bearer ")) {
    const std::string token = value.substr(7);
    std::lock_guard lock(mutex_);
    for (const auto& issued : tokens_)
      if (SameSecret(issued, token)) return 0;
  }
  return 401;
}

// The request is counted and its faults are drawn before anything can refuse it, so a 401 or 404
// also uses up fail_first and times. Short answers end here; a file's body is sent by the provider
// after the return.
void StorageServer::ServeFile(const httplib::Request& request, httplib::Response& response) {
  JournalEntry entry;
  entry.method = request.method;
  entry.path = request.path;
  entry.range = request.get_header_value("Range");
  // All of them are kept, so the journal also shows the duplicates that CheckAuthorization
  // refuses.
  for (std::size_t i = 0; i < request.get_header_value_count("Authorization"); ++i)
    entry.authorization.push_back(request.get_header_value("Authorization", i));
  // The library slices a ranged answer by itself, which would undo the answers this server makes
  // on purpose (a 200 to a ranged request, a 206 of another range): ranges are ours alone.
  const_cast<httplib::Request&>(request).ranges.clear();

  Plan plan;
  bool fail = false;
  int fail_status = 0;
  PathFaults faults;
  {
    // One lock around all the counting gives each concurrent request its own number: with
    // fail_first = 2 exactly two fail.
    std::lock_guard lock(mutex_);
    last_request_ms_ = NowMs();
    ++file_requests_;
    if (fail_every_ > 0 && file_requests_ % fail_every_ == 0) {
      fail = true;
      fail_status = fail_every_status_;
    }
    if (const auto it = faults_.find(request.path); it != faults_.end()) {
      auto& state = it->second;
      ++state.requests;
      faults = state.faults;
      if (state.requests <= faults.fail_first) {
        fail = true;
        fail_status = faults.fail_status;
      }
      // Negative times never run out; with times = 2 the first two requests get the faults and the
      // third does not. fail_first is judged apart from this.
      plan.fault = faults.times < 0 || state.requests <= faults.times;
      if (plan.fault && faults.cut_random_seed) {
        // Drawn now, in request order: a fraction of the body, applied below once its size is known.
        std::uniform_real_distribution<double> share(0.0, 1.0);
        // The first draw decides whether to cut, the second where: with a share of 0.25, draws of
        // 0.1 and 0.5 cut halfway through the body.
        if (share(state.random) < faults.cut_random_share) plan.cut_share = share(state.random);
      }
    }
  }
  // Once the faults are used up, the defaults make the rest of the method answer normally; fail
  // has already been decided and stays.
  if (!plan.fault) faults = PathFaults{};
  // The request is in the journal from now on; its answer fills the entry in.
  const std::size_t index = Record(entry);
  // Sends a short text and completes the journal entry at once; streamed answers do that through
  // AddSent and MarkEnded.
  const auto answer = [&](int status, const std::string& text) {
    response.status = status;
    response.set_content(text, "text/plain");
    std::lock_guard lock(mutex_);
    if (index >= journal_.size()) return;
    journal_[index].status = status;
    journal_[index].body_sent = text.size();
    journal_[index].cut = journal_[index].cut || (status == 503 && faults.stall_before_headers);
    journal_[index].ended = true;
  };

  // Comes before the lookup, so without credentials a missing file and an existing one both give
  // 401.
  if (const int refused = CheckAuthorization(request); refused != 0) {
    if (refused == 401) response.set_header("WWW-Authenticate", "Basic realm=\"storage\"");
    return answer(refused, refused == 401 ? "credentials needed\n" : "one Authorization header at most\n");
  }
  if (fail) return answer(fail_status, "failed on purpose\n");

  // The file: inside the root, a plain file, reached without leaving the root through a link.
  std::string path;
  try {
    // "/" becomes the root folder itself, which the checks below turn into a 404.
    path = engine::SafeJoin(canonical_root_, request.path.size() > 1 ? request.path.substr(1) : std::string("."));
  } catch (const engine::ArgumentError&) {
    return answer(404, "not found\n");
  }
  std::error_code error;
  const auto real = std::filesystem::canonical(path, error);
  // The added slash matters: with root /srv/data, a file in /srv/data2 would otherwise match the
  // prefix.
  if (error || !real.string().starts_with(canonical_root_ + "/") || !std::filesystem::is_regular_file(real)) return answer(404, "not found\n");
  auto file = std::make_shared<OpenFile>();
  file->fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  // Asks the open descriptor, not the path, so size and validators belong to the file that is read
  // even if the path is replaced meanwhile.
  if (file->fd < 0 || ::fstat(file->fd, &info) != 0) return answer(404, "not found\n");
  const auto size = static_cast<std::uint64_t>(info.st_size);

  if (faults.stall_before_headers && !Stall(index)) return answer(503, "stalled\n");

  // The validators that go out.
  using Validators = PathFaults::Validators;
  const std::string etag = (faults.validators == Validators::WeakETagOnly ? "W/" : "") + ETagText(info);
  const std::string last_modified = HttpDate(info.st_mtim.tv_sec);

  std::uint64_t start = 0;
  std::uint64_t last = size == 0 ? 0 : size - 1;
  int status = 200;
  RangeAsked asked = faults.ignore_range ? RangeAsked{} : ReadRange(entry.range, size);
  // An opening quote or W/ marks an entity tag; anything else is compared, as exact text, with the
  // date sent as Last-Modified.
  if (const std::string if_range = request.get_header_value("If-Range"); !if_range.empty() && !faults.ignore_if_range) {
    // Only a strong validator that went out can match; a weak one never does.
    const bool same = faults.validators == Validators::Strong &&
                      (if_range.starts_with('"') || if_range.starts_with("W/") ? if_range == etag : if_range == last_modified);
    if (!same) asked = RangeAsked{};  // the file changed since: all of it
  }
  // Comes after If-Range: a client that resumes at byte 900 with an old validator gets a file now
  // 500 bytes long in full, not a 416.
  if (asked.kind == RangeAsked::Kind::Unsatisfiable) {
    response.set_header("Content-Range", "bytes */" + std::to_string(size));
    return answer(416, "range not satisfiable\n");
  }
  if (asked.kind == RangeAsked::Kind::Part) {
    start = asked.first;
    last = asked.last;
    status = 206;
    if (faults.wrong_content_range) {
      // Picks another start than the asked one where it can: 200-299 of 1000 is answered with
      // 0-999, and a range from 0 starts at 1. A one-byte file has only 0. The body follows the
      // header sent.
      start = asked.first == 0 ? std::min<std::uint64_t>(1, size - 1) : 0;
      last = size - 1;
    }
  }
  if (status == 206) response.set_header("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(last) + "/" + std::to_string(size));
  if (faults.accept_ranges == PathFaults::AcceptRanges::Bytes) response.set_header("Accept-Ranges", "bytes");
  if (faults.accept_ranges == PathFaults::AcceptRanges::None) response.set_header("Accept-Ranges", "none");
  if (faults.validators != Validators::None) response.set_header("ETag", etag);
  if (faults.validators == Validators::Strong) response.set_header("Last-Modified", last_modified);
  response.status = status;

  // Without the test an empty file would count as 0 - 0 + 1 = 1 byte.
  const std::uint64_t length = size == 0 ? 0 : last - start + 1;
  // A share of this answer, not of the file: 0.5 of a 300-byte range cuts after 150 bytes.
  if (plan.cut_share) plan.cut_at = static_cast<std::uint64_t>(*plan.cut_share * static_cast<double>(length));
  // With both kinds of cut the earlier one wins.
  if (faults.cut_after) plan.cut_at = std::min(plan.cut_at.value_or(UINT64_MAX), *faults.cut_after);
  plan.stall_at = faults.stall_after;
  {
    std::lock_guard lock(mutex_);
    if (index < journal_.size()) {
      journal_[index].status = status;
      journal_[index].range_start = start;
    }
  }

  // Writes body bytes [offset, end) of this answer, cutting, stalling or pacing where the plan says.
  const auto rate = faults.bytes_per_second;
  // About fifty pieces a second: 10000 bytes a second go out 200 at a time. Rates below 50 still
  // send one byte per piece.
  const std::uint64_t piece = rate ? std::clamp<std::uint64_t>(*rate / 50, 1, kPiece) : kPiece;
  // Captures by value, since the library calls it after ServeFile has returned; the shared pointer
  // keeps the file open. It is mutable because a released stall is erased from its plan.
  auto provide = [this, file, start, length, plan, index, rate, piece, began = std::chrono::steady_clock::now()](
                     std::size_t offset, httplib::DataSink& sink) mutable {
    if (offset >= length) return true;
    std::uint64_t end = std::min<std::uint64_t>(length, offset + piece);
    // Ending the piece at the cut or stall lets the bytes before it go out first. With a cut at
    // 100000 the calls send 65536 and 34464 bytes, and the third finds end equal to offset.
    if (plan.cut_at) end = std::min(end, *plan.cut_at);
    if (plan.stall_at) end = std::min(end, *plan.stall_at);
    if (end <= offset) {
      // A cut at or before the stall point wins, so no wait happens there. Returning true without
      // writing makes the library call again at the same offset.
      if (plan.stall_at && offset >= *plan.stall_at && (!plan.cut_at || offset < *plan.cut_at) && Stall(index)) {
        plan.stall_at.reset();  // released: the rest goes out
        return true;
      }
      // Reached at a cut, or when a stall ended by Stop or its time limit.
      AddSent(index, 0, true);
      return false;  // the connection closes
    }
    if (rate) {
      if (Stopping()) return false;
      // Due times count from the start of the answer, so delays do not add up: at 10000 bytes a
      // second, offset 5000 is due after half a second.
      std::this_thread::sleep_until(began + std::chrono::microseconds(offset * 1000000 / *rate));
    }
    std::vector<char> buffer(end - offset);
    // Body offset 100 of a range from 200 is read at 300. A short read sends what came and the
    // next call goes on from there; a file that has shrunk gives 0 and ends the answer.
    const ssize_t got = ::pread(file->fd, buffer.data(), buffer.size(), static_cast<off_t>(start + offset));
    if (got <= 0 || !sink.write(buffer.data(), static_cast<std::size_t>(got))) return false;
    AddSent(index, static_cast<std::uint64_t>(got), false);
    return true;
  };
  // Called when the library is done with the answer, however it went: not all of it went out when
  // the client went away (or the server stopped) first; a HEAD answer sends no body at all.
  const auto ended = [this, index, head = request.method == "HEAD"](bool whole) { MarkEnded(index, whole || head); };
  if (faults.chunked || faults.close_delimited) {
    // Without a Content-Length the library cannot tell where the body ends, so done must be
    // called, for an empty body too.
    const auto without_length = [provide, length](std::size_t offset, httplib::DataSink& sink) mutable {
      if (offset >= length) {
        sink.done();
        return true;
      }
      return provide(offset, sink);
    };
    if (faults.chunked) {
      response.set_chunked_content_provider("application/octet-stream", without_length, ended);
    } else {
      // The close of the connection is what marks the end of this body.
      response.set_header("Connection", "close");
      response.set_content_provider("application/octet-stream", without_length, ended);
    }
  } else {
    response.set_content_provider(static_cast<std::size_t>(length), "application/octet-stream",
                                  [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) mutable { return provide(offset, sink); },
                                  ended);
  }
}

// 24 random bytes make 32 characters after the prefix. The token is accepted as soon as it is in
// tokens_.
std::string StorageServer::IssueToken() {
  unsigned char random[24];
  if (RAND_bytes(random, sizeof random) != 1) throw engine::InvalidOperationError("The storage server could not draw a token.");
  std::string token = "tok-" + engine::Base64UrlEncode(engine::ByteSpan(random, sizeof random));
  std::lock_guard lock(mutex_);
  tokens_.push_back(token);
  return token;
}

void StorageServer::ServePost(const httplib::Request& request, httplib::Response& response, const std::string& body) {
  if (request.path != options_.token_path || !options_.account_key) {
    response.status = 404;
    return;
  }
  // The library left the body to our reader and so parsed no form fields; this copy gets them for
  // get_param_value.
  httplib::Request form = request;
  form.body = body;
  httplib::detail::parse_query_text(body, form.params);
  ServeToken(form, response);
}

void StorageServer::ServeToken(const httplib::Request& request, httplib::Response& response) {
  TokenGrant grant;
  TokenFault fault;
  {
    std::lock_guard lock(mutex_);
    last_request_ms_ = NowMs();
    // Taken once, so a SetTokenFault during the request changes only later ones.
    fault = token_fault_;
  }
  JournalEntry entry;
  entry.method = request.method;
  entry.path = request.path;
  // Fills in both the grant and the answer, and returns false so that check can return it
  // directly.
  const auto refuse = [&](const std::string& why) {
    grant.refusal = why;
    response.status = 400;
    response.set_content(nlohmann::json{{"error", "invalid_grant"}, {"error_description", why}}.dump(), "application/json");
    return false;
  };
  const auto check = [&]() -> bool {
    if (request.get_param_value("grant_type") != kJwtBearerGrant) return refuse("grant_type is not the JWT bearer grant");
    const std::string assertion = request.get_param_value("assertion");
    const auto first = assertion.find('.');
    const auto second = first == std::string::npos ? std::string::npos : assertion.find('.', first + 1);
    // Exactly two dots are allowed: "a.b" and "a.b.c.d" are both refused.
    if (second == std::string::npos || assertion.find('.', second + 1) != std::string::npos) return refuse("the assertion is not three parts");
    nlohmann::json header, claims;
    engine::Bytes signature;
    try {
      // Header and claims go into the grant before the signature is checked, so Grants also shows
      // them for refused assertions.
      grant.header_json = engine::ToText(engine::Base64UrlDecode(assertion.substr(0, first)));
      grant.claims_json = engine::ToText(engine::Base64UrlDecode(assertion.substr(first + 1, second - first - 1)));
      signature = engine::Base64UrlDecode(assertion.substr(second + 1));
      header = engine::ParseContentJson<nlohmann::json>(grant.header_json, "The assertion's header");
      claims = engine::ParseContentJson<nlohmann::json>(grant.claims_json, "The assertion's claims");
    } catch (const std::exception&) {
      return refuse("the assertion is not base64url JSON");
    }
    if (header.value("alg", "") != "RS256" || header.value("typ", "") != "JWT") return refuse("the header is not an RS256 JWT");
    const auto key = engine::RsaPublicKey::FromParameters(*options_.account_key);
    // The signature covers the first two parts as sent, with the dot between them, not the decoded
    // JSON.
    if (!key.VerifySha256(engine::AsBytes(std::string_view(assertion).substr(0, second)), signature)) return refuse("the signature does not verify");
    // A claim that is missing or not a string reads as empty, so the checks below refuse it
    // instead of raising.
    const auto text = [&](const char* name) { return claims.contains(name) && claims[name].is_string() ? claims[name].get<std::string>() : std::string(); };
    if (text("aud") != TokenUrl()) return refuse("aud is not this endpoint");
    if (!options_.account_email.empty() && text("iss") != options_.account_email) return refuse("iss is not the account");
    if (text("scope").empty()) return refuse("no scope");
    if (!claims.contains("iat") || !claims["iat"].is_number_integer() || !claims.contains("exp") || !claims["exp"].is_number_integer())
      return refuse("iat and exp must be whole numbers");
    const auto iat = claims["iat"].get<std::int64_t>();
    const auto exp = claims["exp"].get<std::int64_t>();
    const std::int64_t now = engine::RealClock::Current()->UtcSeconds();
    if (exp <= now) return refuse("the assertion has expired");
    // Allows the client's clock to run up to a minute ahead; the expiry above has no such leeway.
    if (iat > now + 60) return refuse("the assertion was issued in the future");
    if (exp - iat > kTokenLifetime) return refuse("the assertion lives longer than an hour");
    return true;
  };
  if (check()) {
    grant.accepted = true;
    grant.token = IssueToken();
    nlohmann::ordered_json reply;
    reply["access_token"] = grant.token;
    reply["expires_in"] = kTokenLifetime;
    reply["token_type"] = "Bearer";
    // The last three cases leave this JSON alone; they act on the answer further down.
    switch (fault) {
      case TokenFault::None: break;
      case TokenFault::NoToken: reply.erase("access_token"); break;
      case TokenFault::EmptyToken: reply["access_token"] = ""; break;
      case TokenFault::ZeroExpiry: reply["expires_in"] = 0; break;
      case TokenFault::WrongTypes: reply["expires_in"] = "3600"; break;
      case TokenFault::NotJson:
      case TokenFault::Status400:
      case TokenFault::Hang: break;
    }
    response.status = 200;
    response.set_content(reply.dump(), "application/json");
    if (fault == TokenFault::NotJson) response.set_content("<html>token service</html>", "text/html");
    if (fault == TokenFault::Status400) refuse("refused on purpose");
    // The entry is not in the journal yet, so SIZE_MAX stands for no index: ReleaseStalls, Stop or
    // the time limit ends the wait, and the reply set above then goes out.
    if (fault == TokenFault::Hang) Stall(SIZE_MAX);
  }
  entry.status = response.status;
  entry.body_sent = response.body.size();
  entry.ended = true;
  {
    // The block ends before Record, which takes mutex_ itself.
    std::lock_guard lock(mutex_);
    grants_.push_back(grant);
  }
  Record(entry);
}

}  // namespace vemlo::tools
