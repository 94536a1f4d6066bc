#include "engine/web/WebWorker.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <string_view>

#include "engine/Errors.h"
#include "engine/web/HeaderName.h"
#include "engine/web/UrlParts.h"

namespace engine::internal {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// The path a file URL names, its %XX escapes decoded as the transfer would decode them.
std::string FilePathOf(const std::string& url) {
  const std::string path = UrlParts::Parse(url).path;
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    int value = 0;
    if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
      std::from_chars(path.data() + i + 1, path.data() + i + 3, value, 16);
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += path[i];
    }
  }
  return out;
}

constexpr long kReceivePiece = 256L * 1024L;

// Where a TLS context keeps the transfer whose certificate check it consults.
int CheckIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

}  // namespace

// The worker's own record of a transfer: the handle and what the callbacks parse.
struct WebWorker::Running {
  std::shared_ptr<WebTransfer> transfer;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  // Headers of the response being received; a redirect's are replaced by the next response's.
  std::vector<WebTransfer::Header> current_headers;
  std::string current_length;  // the first Content-Length value of that response
  bool reached_https = false;  // some hop of this transfer was https
  bool published = false;      // the final response's status and headers are in the shared state
  // Why the transfer was ended by us rather than by the transfer itself; replaces its error text.
  std::string refusal;

  ~Running() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }

  // The status, headers and announced length of the response whose body starts now (or of the
  // last response, at the end), when there was one. Under the transfer's mutex.
  void PublishLocked(bool ok_at_end = false) {
    if (published) return;
    auto& t = *transfer;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status == 0 && !ok_at_end) return;  // no response (a local read has none and only ends)
    published = true;
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    t.status = status;
    t.response_headers = current_headers;
    if (length >= 0) t.length = static_cast<std::uint64_t>(length);
    t.response_known = true;
  }

  // Ends the transfer from inside a callback, for our own reason.
  std::size_t Refuse(std::string reason) {
    refusal = std::move(reason);
    return 0;
  }

  // Sets the handle up for the transfer; false when a setting was refused.
  bool Configure() {
    const WebTransfer& t = *transfer;
    bool ok = true;
    const auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };
    set(CURLOPT_URL, t.url.c_str());
    set(CURLOPT_PRIVATE, static_cast<void*>(this));
    set(CURLOPT_ERRORBUFFER, error);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https,file");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    // A redirect may go up from http to https, and OnBeforeRequest refuses any hop back down
    // before its request is sent.
    reached_https = UrlParts::Parse(t.url).scheme == "https";
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_PREREQFUNCTION, &Running::OnBeforeRequest);
    set(CURLOPT_PREREQDATA, static_cast<void*>(this));
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_HEADERFUNCTION, &Running::OnHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    // Large receive pieces: a sixteenth of the calls, lock passes and joins that the default takes.
    set(CURLOPT_BUFFERSIZE, kReceivePiece);
    set(CURLOPT_WRITEFUNCTION, &Running::OnBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    if (t.timeout_ms > 0) set(CURLOPT_TIMEOUT_MS, t.timeout_ms);
    if (t.low_speed_bytes > 0 && t.low_speed_seconds > 0) {
      set(CURLOPT_LOW_SPEED_LIMIT, t.low_speed_bytes);
      set(CURLOPT_LOW_SPEED_TIME, t.low_speed_seconds);
    }
    if (!t.streaming && t.body_limit > 0) set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.body_limit));
    for (const auto& [name, value] : t.headers) {
      const std::string line = value.empty() ? name + ";" : name + ": " + value;  // "name;" sends an empty value
      curl_slist* grown = curl_slist_append(headers, line.c_str());
      if (!grown) return false;
      headers = grown;
    }
    if (headers) set(CURLOPT_HTTPHEADER, headers);
    if (t.post) {
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.post_body.size()));
      set(CURLOPT_COPYPOSTFIELDS, t.post_body.c_str());
    }
    if (!t.trusted_pem.empty()) {
      curl_blob blob{const_cast<char*>(t.trusted_pem.data()), t.trusted_pem.size(), CURL_BLOB_COPY};
      set(CURLOPT_CAINFO_BLOB, &blob);
      set(CURLOPT_CAPATH, static_cast<char*>(nullptr));
    }
    if (t.check) {
      set(CURLOPT_SSL_CTX_FUNCTION, &Running::OnTlsContext);
      set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(this));
      // A connection or session checked by another hook (or none) must not stand in for this one.
      set(CURLOPT_FRESH_CONNECT, 1L);
      set(CURLOPT_FORBID_REUSE, 1L);
      set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
    }
    return ok;
  }

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<Running*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      self.current_headers.clear();
      self.current_length.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      const std::string_view name = Trim(line.substr(0, colon));
      const std::string_view value = Trim(line.substr(colon + 1));
      if (SameHeaderName(name, "Content-Length") && !self.SameLength(value))
        return self.Refuse("the response announced two different lengths ('" + self.current_length + "' and '" + std::string(value) + "')");
      self.current_headers.emplace_back(std::string(name), std::string(value));
    }
    return size * count;
  }

  // Before each request of the transfer, redirects included, once its connection stands.
  static int OnBeforeRequest(void* user, char* /*primary_ip*/, char* /*local_ip*/, int /*primary_port*/, int /*local_port*/) {
    auto& self = *static_cast<Running*>(user);
    char* url = nullptr;
    curl_easy_getinfo(self.easy, CURLINFO_EFFECTIVE_URL, &url);
    const std::string scheme = url ? UrlParts::Parse(url).scheme : std::string();
    if (scheme == "https") self.reached_https = true;
    if (scheme == "http" && self.reached_https) {
      self.Refuse("a redirect from https to plain http was refused (" + UrlForLog(url) + ")");
      return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
  }

  // Whether every value of a Content-Length header (a list may repeat one value) agrees with the
  // lengths this response announced before.
  bool SameLength(std::string_view value) {
    while (!value.empty()) {
      const auto comma = value.find(',');
      const std::string_view one = Trim(value.substr(0, comma));
      if (current_length.empty()) {
        current_length = std::string(one);
      } else if (one != current_length) {
        return false;
      }
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
    return true;
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<Running*>(user);
    auto& t = *self.transfer;
    const std::size_t length = size * count;
    if (t.cancelled.load(std::memory_order_acquire)) return CURL_WRITEFUNC_ERROR;
    std::lock_guard lock(t.mutex);
    self.PublishLocked();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    if (!t.streaming) {
      if (t.body_limit > 0 && t.body.size() + length > t.body_limit)
        return self.Refuse("the body is longer than the " + std::to_string(t.body_limit) +
                           "-byte limit of a request without a body receiver");
      t.body.insert(t.body.end(), bytes, bytes + length);
    } else {
      if (t.buffered >= WebTransfer::kMaxBuffered) {
        // The same data comes again once a poll has drained the buffer and the worker resumes.
        t.paused = true;
        return CURL_WRITEFUNC_PAUSE;
      }
      // Small pieces join the last one, so a slow trickle does not become thousands of arrays.
      constexpr std::size_t kJoinBelow = 64 * 1024;
      if (!t.chunks.empty() && t.chunks.back().size() < kJoinBelow) {
        t.chunks.back().insert(t.chunks.back().end(), bytes, bytes + length);
      } else {
        // Room for the pieces that will join it, so that joining never moves it.
        auto& chunk = t.chunks.emplace_back();
        chunk.reserve(length < kJoinBelow ? kJoinBelow + static_cast<std::size_t>(kReceivePiece) : length);
        chunk.assign(bytes, bytes + length);
      }
      t.buffered += length;
    }
    t.received += length;
    return length;
  }

  static CURLcode OnTlsContext(CURL* /*easy*/, void* context, void* user) {
    auto* ssl_context = static_cast<SSL_CTX*>(context);
    SSL_CTX_set_ex_data(ssl_context, CheckIndex(), user);
    SSL_CTX_set_verify(ssl_context, SSL_VERIFY_PEER, &OnVerify);
    return CURLE_OK;
  }

  // The standard verdict on each certificate of the chain; at the server's own certificate the
  // check has its say too, and can only turn an acceptance into a refusal.
  static int OnVerify(int valid, X509_STORE_CTX* store) {
    if (X509_STORE_CTX_get_error_depth(store) != 0) return valid;
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = ssl ? static_cast<Running*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), CheckIndex())) : nullptr;
    X509* certificate = X509_STORE_CTX_get_current_cert(store);
    if (!self || !self->transfer->check || !certificate) return 0;
    unsigned char* der = nullptr;
    const int der_length = i2d_X509(certificate, &der);
    if (der_length <= 0) return 0;
    bool accepted = false;
    try {
      accepted = self->transfer->check->Accept(ByteSpan(der, static_cast<std::size_t>(der_length)), valid == 1);
    } catch (...) {
      accepted = false;  // a check that fails refuses
    }
    OPENSSL_free(der);
    return valid == 1 && accepted ? 1 : 0;
  }
};

WebWorker::WebWorker() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  if (!multi_) throw InvalidOperationError("The web worker could not start.");
  thread_ = std::thread([this] { Loop(); });
}

WebWorker::~WebWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  Wake();
  thread_.join();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
  curl_global_cleanup();
}

WebWorker& WebWorker::Shared() {
  static WebWorker worker;
  return worker;
}

void WebWorker::Submit(std::shared_ptr<WebTransfer> transfer) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) throw InvalidOperationError("The web worker is shutting down.");
    submitted_.push_back(std::move(transfer));
    active_.fetch_add(1, std::memory_order_acq_rel);
  }
  Wake();
}

void WebWorker::Wake() { curl_multi_wakeup(static_cast<CURLM*>(multi_)); }

namespace {

// Ends a transfer in the shared state: the request's next poll sees it.
void EndTransfer(WebTransfer& t, bool failed, std::string error, bool timed_out = false) {
  std::lock_guard lock(t.mutex);
  t.ended = true;
  t.failed = failed;
  t.timed_out = timed_out;
  t.error = std::move(error);
}

}  // namespace

void WebWorker::Loop() {
  auto* multi = static_cast<CURLM*>(multi_);
  std::vector<std::unique_ptr<Running>> running;
  const auto drop = [&](std::size_t index) {
    curl_multi_remove_handle(multi, running[index]->easy);
    running.erase(running.begin() + static_cast<std::ptrdiff_t>(index));
    active_.fetch_sub(1, std::memory_order_acq_rel);
  };

  for (;;) {
    std::vector<std::shared_ptr<WebTransfer>> incoming;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      incoming.swap(submitted_);
    }
    for (auto& transfer : incoming) {
      auto entry = std::make_unique<Running>();
      entry->transfer = std::move(transfer);
      entry->easy = curl_easy_init();
      if (!entry->easy || !entry->Configure() || curl_multi_add_handle(multi, entry->easy) != CURLM_OK) {
        EndTransfer(*entry->transfer, true, "the request could not be set up");
        active_.fetch_sub(1, std::memory_order_acq_rel);
        continue;
      }
      // A folder would read as an empty file; it is no file at all.
      if (UrlParts::Parse(entry->transfer->url).scheme == "file") {
        std::error_code ignored;
        const std::string path = FilePathOf(entry->transfer->url);
        if (std::filesystem::is_directory(path, ignored)) {
          curl_multi_remove_handle(multi, entry->easy);
          EndTransfer(*entry->transfer, true, "no file at '" + path + "': it is a folder");
          active_.fetch_sub(1, std::memory_order_acq_rel);
          continue;
        }
      }
      running.push_back(std::move(entry));
    }

    // Transfers their requests gave up on go; paused ones whose buffer was drained go on.
    for (std::size_t i = running.size(); i-- > 0;) {
      auto& t = *running[i]->transfer;
      if (t.cancelled.load(std::memory_order_acquire)) {
        drop(i);
        continue;
      }
      bool resume = false;
      {
        std::lock_guard lock(t.mutex);
        if (t.paused && t.resume) {
          t.paused = false;
          t.resume = false;
          resume = true;
        }
      }
      if (resume) curl_easy_pause(running[i]->easy, CURLPAUSE_CONT);
    }

    int still_running = 0;
    curl_multi_perform(multi, &still_running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      const auto it = std::find_if(running.begin(), running.end(), [&](const auto& r) { return r->easy == message->easy_handle; });
      if (it == running.end()) continue;
      auto& entry = **it;
      const CURLcode code = message->data.result;
      {
        std::lock_guard lock(entry.transfer->mutex);
        entry.PublishLocked(code == CURLE_OK);
      }
      std::string error;
      if (code == CURLE_FILESIZE_EXCEEDED)
        error = "the body is longer than the " + std::to_string(entry.transfer->body_limit) + "-byte limit of a request without a body receiver";
      else if (code != CURLE_OK)
        error = !entry.refusal.empty()  ? entry.refusal
                : entry.error[0] != '\0' ? std::string(entry.error)
                                         : std::string(curl_easy_strerror(code));
      EndTransfer(*entry.transfer, code != CURLE_OK, std::move(error), code == CURLE_OPERATION_TIMEDOUT);
      drop(static_cast<std::size_t>(it - running.begin()));
    }

    curl_multi_poll(multi, nullptr, 0, running.empty() ? 1000 : 100, nullptr);
  }

  // Shutting down: whatever still runs ends as failed for its request.
  for (std::size_t i = running.size(); i-- > 0;) {
    EndTransfer(*running[i]->transfer, true, "the web worker stopped");
    drop(i);
  }
}

}  // namespace engine::internal
