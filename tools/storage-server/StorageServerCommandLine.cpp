/*
 * Builds the storage server's flag table, fills a StorageServerCommandLine from it, and formats
 * answered requests for printing. Line ties each flag to a field of the object it is handed; Parse
 * and Usage both go through it, so a flag added there reaches both. Path fault flags are split by
 * PathAndValue and gather in one PathFaults per path. Nothing here starts a server: the results
 * are plain values for the caller to apply. JournalPrinter keeps state between calls, so one
 * printer belongs to one journal.
 */
#include "tools/storage-server/StorageServerCommandLine.h"

#include <functional>
#include <limits>
#include <string_view>

#include "engine/LogQuote.h"

namespace vemlo::tools {
namespace {

// A count or size within [min, max], named for the flag it belongs to.
template <class Number>
Number Count(const std::string& flag, std::string_view text, Number min = 0, Number max = std::numeric_limits<Number>::max()) {
  return cli::WholeNumber<Number>(flag, text, min, max);
}

// "PATH=VALUE": the path (which must start with "/") and the value.
std::pair<std::string, std::string> PathAndValue(const std::string& flag, const std::string& text, bool needs_value) {
  // The first '=' splits, so a path cannot contain one but a value can: "/a=b=5" gives "/a" and
  // "b=5". Without '=', substr(0, npos) takes the whole text as the path.
  const auto equals = text.find('=');
  std::string path = text.substr(0, equals);
  std::string value = equals == std::string::npos ? std::string() : text.substr(equals + 1);
  if (path.empty() || path.front() != '/')
    throw cli::UsageError(flag + " needs a request path that starts with '/', not " + cli::Quote(text));
  // Refuses both "/a.bin" and "/a.bin=", since either leaves the value empty.
  if (needs_value && value.empty()) throw cli::UsageError(flag + " needs PATH=VALUE, not " + cli::Quote(text));
  // Tests for the '=' itself rather than for a value, so "/a.bin=" is refused here too.
  if (!needs_value && equals != std::string::npos) throw cli::UsageError(flag + " takes a PATH alone, not " + cli::Quote(text));
  return {path, value};
}

// "A[:B]".
std::pair<std::string, std::string> Split(const std::string& text) {
  // "7:0.25" gives "7" and "0.25"; "7" and "7:" both give an empty second part, which callers take
  // as "keep the default". Only the first colon splits, so any later one stays in the second part
  // for the number parser to judge.
  const auto colon = text.find(':');
  return {text.substr(0, colon), colon == std::string::npos ? std::string() : text.substr(colon + 1)};
}

int Status(const std::string& flag, const std::string& text) { return Count<int>(flag + "'s STATUS", text, 100, 599); }

TokenFault ParseTokenFault(const std::string& text) {
  // "400" is a name here like the others, not a parsed status. TokenFault::None has no name: it is
  // what the field holds when the flag is left out.
  static const std::map<std::string, TokenFault> names = {
      {"no-token", TokenFault::NoToken},       {"empty-token", TokenFault::EmptyToken}, {"zero-expiry", TokenFault::ZeroExpiry},
      {"wrong-types", TokenFault::WrongTypes}, {"not-json", TokenFault::NotJson},       {"400", TokenFault::Status400},
      {"hang", TokenFault::Hang}};
  const auto it = names.find(text);
  if (it == names.end())
    throw cli::UsageError("--token-fault takes no-token, empty-token, zero-expiry, wrong-types, not-json, 400 or hang, not " +
            cli::Quote(text));
  return it->second;
}

}  // namespace

cli::CommandLine StorageServerCommandLine::Line(StorageServerCommandLine& line, Environment environment) {
  // The callbacks registered below write through references into `line`, so `line` must stay alive
  // and in place for as long as the returned command line is used.
  cli::CommandLine c("storage-server",
       "Serves a folder on 127.0.0.1 for the downloads (whole files, ranges, ETag and Last-Modified) until "
       "it is interrupted or has had no request for --idle seconds; the URL is printed. Fault flags each "
       "act on one request path (PATH, such as /a.bin).");
  auto& o = line.options;
  auto& f = line.faults;
  // A fault flag, given once per path: its value is PATH=VALUE (or PATH alone), and `set` puts what
  // it says into that path's faults.
  const auto fault = [&c, &f](std::string flag, std::string value, std::string does, bool needs_value,
                std::function<void(PathFaults&, const std::string&, const std::string&)> set) {
    // The stored callback outlives this function, so it copies `flag`, `needs_value` and `set`;
    // `f` refers to the caller's line.faults. f[path] makes an entry with default faults at a
    // path's first flag and finds the same one afterwards, so "--cut /a.bin=100 --times /a.bin=2"
    // fills a single PathFaults.
    c.Repeated(flag, std::move(value), std::move(does), [&f, flag, needs_value, set](const std::string& text) {
      const auto [path, rest] = PathAndValue(flag, text, needs_value);
      set(f[path], flag, rest);
    });
  };
  c.Text("--root", "DIR", "the folder served", o.root).Required();
  c.Number("--port", "P", "the port; 0 takes a free one", o.port, 0, 65535);
  c.Text("--user", "U", "ask for basic credentials of user U; the password is STORAGE_SERVER_PASSWORD", o.user);
  c.Text("--password", "P", "the password of --user (it shows in the process list: prefer the environment)", o.password)
      .Needs("--user");
  // Only the file name is stored here; the key is not opened and its password is not read.
  c.Text("--account", "FILE.p12", "a service account's PKCS#12 key (its password is STORAGE_SERVER_ACCOUNT_PASSWORD): adds a "
         "token endpoint at /token", line.account_file);
  c.Text("--account-email", "E", "the issuer the token assertion must name", o.account_email).Needs("--account");
  // --cert and --key each need the other, as https takes both.
  c.Text("--cert", "FILE.pem", "serve https with this certificate", o.certificate_file).Needs("--key");
  c.Text("--key", "FILE.pem", "the key of --cert", o.key_file).Needs("--cert");
  // The minimum of 1 means the idle stop cannot be turned off with 0.
  c.Number("--idle", "SECONDS", "stop after this long without a request", line.idle_seconds, 1, std::numeric_limits<int>::max());
  c.Flag("--journal", "print each request once its answer has ended, with the bytes it sent and whether it was cut", line.journal);
  fault("--cut", "PATH=N", "close the connection after N body bytes", true,
        [](PathFaults& p, const std::string& flag, const std::string& n) { p.cut_after = Count<std::uint64_t>(flag, n); });
  fault("--cut-random", "PATH=SEED[:SHARE]", "cut SHARE (0.5) of the answers at seeded random points", true,
        [](PathFaults& p, const std::string& flag, const std::string& spec) {
          // "/a.bin=7:0.25" sets seed 7 and share 0.25; "/a.bin=7" leaves the share as PathFaults
          // has it, 0.5 by default.
          const auto [seed, share] = Split(spec);
          p.cut_random_seed = Count<std::uint32_t>(flag + "'s SEED", seed);
          if (!share.empty()) p.cut_random_share = cli::Decimal(flag + "'s SHARE", share, 0.0, 1.0);
        });
  fault("--stall-headers", "PATH", "hold the answer before its headers", false,
        [](PathFaults& p, const std::string&, const std::string&) { p.stall_before_headers = true; });
  fault("--stall-body", "PATH=N", "hold the answer after N body bytes", true,
        [](PathFaults& p, const std::string& flag, const std::string& n) { p.stall_after = Count<std::uint64_t>(flag, n); });
  fault("--fail", "PATH=K[:STATUS]", "answer the first K requests with STATUS (503)", true,
        [](PathFaults& p, const std::string& flag, const std::string& spec) {
          const auto [count, status] = Split(spec);
          // K starts at 1 because a fail_first of 0 means no failures: "/a.bin=3:500" answers the
          // first three requests with 500, "/a.bin=3" with 503.
          p.fail_first = Count<int>(flag + "'s K", count, 1);
          if (!status.empty()) p.fail_status = Status(flag, status);
        });
  // Not a path fault: it sets the server-wide count in `line` directly, so its value has no PATH
  // part. N starts at 1 because 0 is the setting for off.
  c.Custom("--fail-every", "N[:STATUS]", "answer every N-th request of any path with STATUS (503)", [&line](const std::string& text) {
    const auto [every, status] = Split(text);
    line.fail_every = Count<int>("--fail-every's N", every, 1);
    if (!status.empty()) line.fail_every_status = Status("--fail-every", status);
  });
  fault("--ignore-range", "PATH", "answer a range with 200 and the whole file", false,
        [](PathFaults& p, const std::string&, const std::string&) { p.ignore_range = true; });
  fault("--accept-ranges", "PATH=missing|none", "send no Accept-Ranges header, or \"none\"", true,
        [](PathFaults& p, const std::string& flag, const std::string& kind) {
          if (kind != "missing" && kind != "none") throw cli::UsageError(flag + " takes missing or none, not " + cli::Quote(kind));
          // The check above leaves two possible words, so whatever is not "none" here is
          // "missing".
          p.accept_ranges = kind == "none" ? PathFaults::AcceptRanges::None : PathFaults::AcceptRanges::Missing;
        });
  fault("--chunked", "PATH", "send the body chunked, without a length", false,
        [](PathFaults& p, const std::string&, const std::string&) { p.chunked = true; });
  fault("--wrong-range", "PATH", "answer a range with a 206 of another range", false,
        [](PathFaults& p, const std::string&, const std::string&) { p.wrong_content_range = true; });
  fault("--rate", "PATH=BYTES", "send BYTES a second", true, [](PathFaults& p, const std::string& flag, const std::string& n) {
    // At least 1, since at zero bytes a second a body would never finish.
    p.bytes_per_second = Count<std::uint64_t>(flag, n, 1);
  });
  fault("--close-delimited", "PATH", "send the body without a length, unchunked: it ends when the connection closes", false,
        [](PathFaults& p, const std::string&, const std::string&) { p.close_delimited = true; });
  fault("--ignore-if-range", "PATH", "answer ranges whatever If-Range says", false,
        [](PathFaults& p, const std::string&, const std::string&) { p.ignore_if_range = true; });
  fault("--validators", "PATH=weak|none", "name the path's versions with a weak ETag only, or with no ETag and no Last-Modified", true,
        [](PathFaults& p, const std::string& flag, const std::string& kind) {
          if (kind != "weak" && kind != "none") throw cli::UsageError(flag + " takes weak or none, not " + cli::Quote(kind));
          p.validators = kind == "weak" ? PathFaults::Validators::WeakETagOnly : PathFaults::Validators::None;
        });
  // Without this flag `times` stays -1, which means every request. It does not limit --fail, which
  // has its own count.
  fault("--times", "PATH=N", "the path's faults act on its first N requests only", true,
        [](PathFaults& p, const std::string& flag, const std::string& n) { p.times = Count<int>(flag, n, 1); });
  c.Custom("--token-fault", "KIND",
           "the token endpoint's fault: no-token, empty-token, zero-expiry, wrong-types, not-json, 400 or hang",
           [&line](const std::string& text) { line.token_fault = ParseTokenFault(text); });
  // Looks at user and password together, which no single flag's callback could do without
  // depending on the order of the flags.
  c.Check([&o, environment] {
    if (!o.user.empty() && o.password.empty()) {
      // The environment is read only when --user came without a password, so --password wins over
      // the variable. `environment` itself may be null, which counts as a variable that is not
      // set.
      const char* password = environment ? environment("STORAGE_SERVER_PASSWORD") : nullptr;
      // A null pointer must not be assigned to a std::string, hence the test. The assignment
      // copies the text, so later changes to the environment do not matter.
      if (password) o.password = password;
    }
    // Reached with an empty password when the variable is unset and also when it is set but empty;
    // both are refused.
    if (!o.user.empty() && o.password.empty())
      throw cli::UsageError("--user needs a password (STORAGE_SERVER_PASSWORD, or --password)");
  });
  return c;
}

StorageServerCommandLine StorageServerCommandLine::Parse(const std::vector<std::string>& arguments, Environment environment) {
  // The lambda captures `environment` so that a caller's own lookup function reaches the password
  // check in place of getenv.
  return cli::ReadOptions<StorageServerCommandLine>([environment](auto& line) { return Line(line, environment); }, arguments);
}

std::string StorageServerCommandLine::Usage() {
  return cli::UsageOf<StorageServerCommandLine>([](auto& line) { return Line(line); });
}

// Gives, in order, method, path, range if one was sent, one auth= part per Authorization header,
// status, bytes sent and a cut mark, as in a line ending "-> 206, 50 bytes (cut)". A request with
// two Authorization headers therefore shows two auth= parts.
std::string JournalLine(const StorageServer::JournalEntry& entry) {
  // The method is one the HTTP library knows; the path (decoded), the Range and the scheme of each
  // Authorization are the client's own text.
  std::string line = entry.method + " " + engine::QuotePathForLog(entry.path);
  if (!entry.range.empty()) line += " range=" + engine::QuoteForLog(entry.range);
  for (const auto& value : entry.authorization) line += " auth=" + engine::QuoteForLog(value.substr(0, value.find(' ')));
  line += " -> " + std::to_string(entry.status) + ", " + std::to_string(entry.body_sent) + " bytes";
  if (entry.cut) line += " (cut)";
  return line;
}

// Entries are known by their index alone, so each call must pass the same journal, grown only at
// its end. After the journal is cleared, new entries would fall on indexes already marked and be
// skipped; start a new printer then.
std::vector<std::string> JournalPrinter::EndedSinceLastCall(const std::vector<StorageServer::JournalEntry>& journal) {
  std::vector<std::string> lines;
  // Grows only, which keeps the earlier marks and adds unmarked places for the new entries.
  if (printed_.size() < journal.size()) printed_.resize(journal.size(), false);
  for (std::size_t i = 0; i < journal.size(); ++i) {
    // An entry still being answered is passed over without a mark, so a later call picks it up. If
    // entry 0 is stalled while entry 1 has ended, this call returns entry 1, and entry 0 follows
    // once it ends.
    if (printed_[i] || !journal[i].ended) continue;
    printed_[i] = true;
    lines.push_back(JournalLine(journal[i]));
  }
  return lines;
}

}  // namespace vemlo::tools
