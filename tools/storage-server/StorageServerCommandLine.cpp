#include "tools/storage-server/StorageServerCommandLine.h"

#include <charconv>

#include "engine/Errors.h"

namespace vemlo::tools {
namespace {

template <class Number>
Number ParseNumber(const std::string& flag, std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) throw engine::ArgumentError(flag + " needs a number, not '" + std::string(text) + "'.");
  return value;
}

// "PATH=VALUE": the path (which must start with "/") and the value.
std::pair<std::string, std::string> PathAndValue(const std::string& flag, const std::string& text, bool needs_value) {
  const auto equals = text.find('=');
  std::string path = text.substr(0, equals);
  std::string value = equals == std::string::npos ? std::string() : text.substr(equals + 1);
  if (path.empty() || path.front() != '/') throw engine::ArgumentError(flag + " needs a request path that starts with '/', not '" + text + "'.");
  if (needs_value && value.empty()) throw engine::ArgumentError(flag + " needs PATH=VALUE, not '" + text + "'.");
  return {path, value};
}

// "A[:B]".
std::pair<std::string, std::string> Split(const std::string& text) {
  const auto colon = text.find(':');
  return {text.substr(0, colon), colon == std::string::npos ? std::string() : text.substr(colon + 1)};
}

TokenFault ParseTokenFault(const std::string& text) {
  static const std::map<std::string, TokenFault> names = {
      {"no-token", TokenFault::NoToken},       {"empty-token", TokenFault::EmptyToken}, {"zero-expiry", TokenFault::ZeroExpiry},
      {"wrong-types", TokenFault::WrongTypes}, {"not-json", TokenFault::NotJson},       {"400", TokenFault::Status400},
      {"hang", TokenFault::Hang}};
  const auto it = names.find(text);
  if (it == names.end()) throw engine::ArgumentError("--token-fault does not know '" + text + "'.");
  return it->second;
}

}  // namespace

const char* StorageServerCommandLine::Usage() {
  return "usage: storage-server --root DIR [--port P] [--user U [--password P]] [--account FILE.p12] [--account-email E]\n"
         "                      [--cert FILE.pem --key FILE.pem] [--idle SECONDS] [--journal]\n"
         "                      [--cut PATH=N] [--cut-random PATH=SEED[:SHARE]] [--stall-headers PATH] [--stall-body PATH=N]\n"
         "                      [--fail PATH=K[:STATUS]] [--fail-every N[:STATUS]] [--ignore-range PATH]\n"
         "                      [--accept-ranges PATH=missing|none] [--chunked PATH] [--wrong-range PATH] [--times PATH=N]\n"
         "                      [--rate PATH=BYTES] [--close-delimited PATH] [--ignore-if-range PATH] [--validators PATH=weak|none]\n"
         "                      [--token-fault no-token|empty-token|zero-expiry|wrong-types|not-json|400|hang]\n";
}

StorageServerCommandLine StorageServerCommandLine::Parse(const std::vector<std::string>& arguments, Environment environment) {
  StorageServerCommandLine line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& flag = arguments[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) throw engine::ArgumentError(flag + " needs a value.");
      return arguments[++i];
    };
    if (flag == "--root") {
      line.options.root = value();
    } else if (flag == "--port") {
      line.options.port = ParseNumber<int>(flag, value());
    } else if (flag == "--user") {
      line.options.user = value();
    } else if (flag == "--password") {
      line.options.password = value();
    } else if (flag == "--account") {
      line.account_file = value();
    } else if (flag == "--account-email") {
      line.options.account_email = value();
    } else if (flag == "--cert") {
      line.options.certificate_file = value();
    } else if (flag == "--key") {
      line.options.key_file = value();
    } else if (flag == "--idle") {
      line.idle_seconds = ParseNumber<int>(flag, value());
    } else if (flag == "--journal") {
      line.journal = true;
    } else if (flag == "--cut") {
      const auto [path, n] = PathAndValue(flag, value(), true);
      line.faults[path].cut_after = ParseNumber<std::uint64_t>(flag, n);
    } else if (flag == "--cut-random") {
      const auto [path, spec] = PathAndValue(flag, value(), true);
      const auto [seed, share] = Split(spec);
      line.faults[path].cut_random_seed = ParseNumber<std::uint32_t>(flag, seed);
      if (!share.empty()) line.faults[path].cut_random_share = std::stod(share);
    } else if (flag == "--stall-headers") {
      line.faults[PathAndValue(flag, value(), false).first].stall_before_headers = true;
    } else if (flag == "--stall-body") {
      const auto [path, n] = PathAndValue(flag, value(), true);
      line.faults[path].stall_after = ParseNumber<std::uint64_t>(flag, n);
    } else if (flag == "--fail") {
      const auto [path, spec] = PathAndValue(flag, value(), true);
      const auto [count, status] = Split(spec);
      line.faults[path].fail_first = ParseNumber<int>(flag, count);
      if (!status.empty()) line.faults[path].fail_status = ParseNumber<int>(flag, status);
    } else if (flag == "--fail-every") {
      const auto [every, status] = Split(value());
      line.fail_every = ParseNumber<int>(flag, every);
      if (!status.empty()) line.fail_every_status = ParseNumber<int>(flag, status);
    } else if (flag == "--ignore-range") {
      line.faults[PathAndValue(flag, value(), false).first].ignore_range = true;
    } else if (flag == "--accept-ranges") {
      const auto [path, kind] = PathAndValue(flag, value(), true);
      if (kind != "missing" && kind != "none") throw engine::ArgumentError("--accept-ranges takes 'missing' or 'none', not '" + kind + "'.");
      line.faults[path].accept_ranges = kind == "none" ? PathFaults::AcceptRanges::None : PathFaults::AcceptRanges::Missing;
    } else if (flag == "--chunked") {
      line.faults[PathAndValue(flag, value(), false).first].chunked = true;
    } else if (flag == "--wrong-range") {
      line.faults[PathAndValue(flag, value(), false).first].wrong_content_range = true;
    } else if (flag == "--rate") {
      const auto [path, n] = PathAndValue(flag, value(), true);
      line.faults[path].bytes_per_second = ParseNumber<std::uint64_t>(flag, n);
      if (line.faults[path].bytes_per_second == 0u) throw engine::ArgumentError("--rate needs a rate above 0.");
    } else if (flag == "--close-delimited") {
      line.faults[PathAndValue(flag, value(), false).first].close_delimited = true;
    } else if (flag == "--ignore-if-range") {
      line.faults[PathAndValue(flag, value(), false).first].ignore_if_range = true;
    } else if (flag == "--validators") {
      const auto [path, kind] = PathAndValue(flag, value(), true);
      if (kind != "weak" && kind != "none") throw engine::ArgumentError("--validators takes 'weak' or 'none', not '" + kind + "'.");
      line.faults[path].validators = kind == "weak" ? PathFaults::Validators::WeakETagOnly : PathFaults::Validators::None;
    } else if (flag == "--times") {
      const auto [path, n] = PathAndValue(flag, value(), true);
      line.faults[path].times = ParseNumber<int>(flag, n);
    } else if (flag == "--token-fault") {
      line.token_fault = ParseTokenFault(value());
    } else {
      throw engine::ArgumentError("The storage server does not know the argument '" + flag + "'.");
    }
  }
  if (line.options.root.empty()) throw engine::ArgumentError("--root is needed.");
  if (!line.options.user.empty() && line.options.password.empty()) {
    const char* password = environment ? environment("STORAGE_SERVER_PASSWORD") : nullptr;
    if (password) line.options.password = password;
  }
  if (line.options.user.empty() != line.options.password.empty())
    throw engine::ArgumentError("--user needs a password (STORAGE_SERVER_PASSWORD, or --password), and a password needs --user.");
  if (line.options.certificate_file.empty() != line.options.key_file.empty()) throw engine::ArgumentError("--cert and --key go together.");
  return line;
}

std::string JournalLine(const StorageServer::JournalEntry& entry) {
  std::string line = entry.method + " " + entry.path;
  if (!entry.range.empty()) line += " range=" + entry.range;
  for (const auto& value : entry.authorization) line += " auth=" + value.substr(0, value.find(' '));
  line += " -> " + std::to_string(entry.status) + ", " + std::to_string(entry.body_sent) + " bytes";
  if (entry.cut) line += " (cut)";
  return line;
}

std::vector<std::string> JournalPrinter::EndedSinceLastCall(const std::vector<StorageServer::JournalEntry>& journal) {
  std::vector<std::string> lines;
  if (printed_.size() < journal.size()) printed_.resize(journal.size(), false);
  for (std::size_t i = 0; i < journal.size(); ++i) {
    if (printed_[i] || !journal[i].ended) continue;
    printed_[i] = true;
    lines.push_back(JournalLine(journal[i]));
  }
  return lines;
}

}  // namespace vemlo::tools
