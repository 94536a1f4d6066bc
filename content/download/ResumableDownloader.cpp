#include "content/download/ResumableDownloader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "content/crypto/BinaryUtil.h"
#include "content/crypto/SecurityHashCrc32.h"
#include "content/download/FileDownloadHandler.h"
#include "content/download/TrustedCertificates.h"
#include "content/download/WriteQueue.h"
#include "engine/Errors.h"
#include "engine/LogQuote.h"
#include "engine/crypto/Base64.h"
#include "engine/crypto/SecureWipe.h"
#include "engine/io/HostFolders.h"
#include "engine/io/IoErrors.h"
#include "engine/threading/Executor.h"
#include "engine/threading/PoolTask.h"
#include "engine/threading/ThreadPool.h"
#include "engine/time/RealClock.h"
#include "engine/web/UrlParts.h"
#include "engine/web/WebRequest.h"
#include "foundation/scheduling/PriorityTaskGroup.h"

namespace vemlo {
namespace {

using Code = E_DOWNLOAD_ERROR_CODE;

// Process-wide: the limit and the count are touched by routines on the main thread only; the
// partial-file folder may be read by constructors anywhere.
int g_Limit = 2;
int g_Current = 0;
ResumableDownloader::FailureObserver g_FailureObserver;

std::mutex& TmpPathMutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<std::string>& TmpPathSetting() {
  static std::optional<std::string> path;
  return path;
}

// One slot of the limit, held from the start of a download to its end; a download dropped
// unfinished gives its slot back here.
class Slot {
 public:
  Slot() { ++g_Current; }
  ~Slot() { Release(); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  void Release() {
    if (held_) --g_Current;
    held_ = false;
  }

 private:
  bool held_ = true;
};

// Lets the writer go when the attempt is left before it ended (the routine was dropped).
class AbandonOnExit {
 public:
  explicit AbandonOnExit(std::shared_ptr<WriteQueue> queue) : queue_(std::move(queue)) {}
  ~AbandonOnExit() {
    queue_->m_ContinueDownload.store(false, std::memory_order_release);
    queue_->m_Abandoned.store(true, std::memory_order_release);
  }
  AbandonOnExit(const AbandonOnExit&) = delete;
  AbandonOnExit& operator=(const AbandonOnExit&) = delete;

 private:
  std::shared_ptr<WriteQueue> queue_;
};


// The writer and the move wait or block on purpose: they run on the shared pool's threads
// whatever executor the task system uses, never inline on the main thread.
template <class F>
std::shared_ptr<engine::PoolTask<bool>> OnPool(F work) {
  auto task = std::make_shared<engine::PoolTask<bool>>(std::move(work));
  engine::PoolExecutor executor(engine::ThreadPool::Shared());
  task->Start(executor);
  return task;
}

struct WriterJob {
  std::shared_ptr<WriteQueue> queue;
  std::shared_ptr<engine::HeldFile> file;
  const engine::FileSystem* files = nullptr;
  std::string validator_path;
  std::uint64_t partial_length = 0;
  std::uint32_t crc = 0;
  std::size_t piece = ResumableDownloader::kDefaultBufferSize;
};

// Keeps `validator` beside the partial file (written beside and renamed, so it is whole or the old
// one), or removes the one there when the response gave none.
void KeepValidator(const engine::FileSystem& files, const std::string& path, const std::string& validator) {
  if (validator.empty()) return files.RemoveFile(path);
  const std::string beside = path + ".new";
  {
    const auto out = files.OpenStream(beside, engine::FileMode::NewOrEmptied, engine::OpenFor::Writing);
    out->Write(engine::AsBytes(validator));
  }
  files.Replace(beside, path);
}

// The validator kept beside a partial file: empty when there is none; none when it cannot be read
// or is not one we wrote, and then the partial file's version is unknown.
std::optional<std::string> ReadValidator(const engine::FileSystem& files, const std::string& path) {
  try {
    const auto in = files.OpenContent(path);
    engine::Bytes bytes(FileDownloadHandler::kMaxValidator + 1);
    bytes.resize(in->Read(bytes));
    std::string text = engine::ToText(bytes);
    if (text.empty() || text.size() > FileDownloadHandler::kMaxValidator || !FileDownloadHandler::IsSendable(text)) return std::nullopt;
    return text;
  } catch (const engine::FileNotFoundError&) {
    return std::string();
  } catch (const engine::IoError&) {
    return std::nullopt;
  }
}

// Sets the file up as the response's plan says, once: false when the attempt cannot go on.
bool ApplyPlan(const WriterJob& job, std::uint64_t& written) {
  auto& queue = *job.queue;
  auto& file = *job.file;
  switch (queue.m_Plan.load(std::memory_order_acquire)) {
    case WritePlan::Replace:
      // An empty file is left as it is: truncating it would make the file system flush it on close.
      if (file.Length() != 0) file.SetLength(0);
      file.SetPosition(0);
      written = 0;
      // After the old bytes are gone: a validator never names bytes of another version.
      KeepValidator(*job.files, job.validator_path, queue.m_Validator);
      return true;
    case WritePlan::Append:
      if (static_cast<std::uint64_t>(file.Length()) != job.partial_length) {
        // Someone else wrote to it since the request was built: what it holds is unknown.
        queue.m_Error.store(true, std::memory_order_release);
        queue.m_ClearFile.store(true, std::memory_order_release);
        return false;
      }
      file.Seek(0, engine::SeekFrom::Length);
      written = job.partial_length;  // the kept validator names this answer too (see FileDownloadHandler)
      return true;
    case WritePlan::Complete:
      written = job.partial_length;
      return true;
    case WritePlan::Undecided:
    case WritePlan::Discard:
    case WritePlan::Refuse: return true;
  }
  return true;
}

// The CRC-32/MPEG-2 of the whole file, read in pieces of `piece` bytes.
std::uint32_t CrcOf(engine::Stream& file, std::size_t piece) {
  engine::Bytes buffer(piece);
  std::uint32_t crc = 0xFFFFFFFFu;
  file.SetPosition(0);
  for (;;) {
    const std::size_t got = file.Read(buffer);
    crc = SecurityHashCrc32::Update(crc, engine::ByteSpan(buffer.data(), got));
    if (got < buffer.size()) return crc;
  }
}

// How much the writer writes before it asks the disk to start putting it down.
constexpr std::uint64_t kFlushAhead = std::uint64_t{8} << 20;

// The writer of one attempt (pool thread): drains the queue into the partial file, stops the
// transfer when it runs past the expected length, then checks length and CRC.
bool RunWriter(const WriterJob& job) {
  auto& queue = *job.queue;
  auto& file = *job.file;
  try {
    std::uint64_t written = 0;
    std::uint64_t unflushed = 0;
    bool planned = false;
    bool finished_seen = false;
    for (;;) {
      if (queue.m_Abandoned.load(std::memory_order_acquire)) return false;
      engine::Bytes chunk;
      if (queue.m_Buffer.TryPop(chunk)) {
        if (!planned) {
          planned = true;
          if (!ApplyPlan(job, written)) {
            queue.m_ContinueDownload.store(false, std::memory_order_release);
            break;
          }
        }
        file.Write(chunk);
        written += chunk.size();
        queue.m_QueuedBytes.fetch_sub(chunk.size(), std::memory_order_acq_rel);
        // The disk writes while the network delivers, so the flush before the move waits little.
        if ((unflushed += chunk.size()) >= kFlushAhead) {
          unflushed = 0;
          try {
            file.StartFlushToDisk();
          } catch (const std::exception&) {
            // Only a hint: the flush before the move does the work.
          }
        }
        continue;
      }
      if (finished_seen) break;
      const std::uint64_t expected = queue.ExpectedLength();
      if (expected != 0 && written > expected) {
        queue.m_ContinueDownload.store(false, std::memory_order_release);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      finished_seen = queue.m_DownloadFinised.load(std::memory_order_acquire);
    }
    if (!planned && !ApplyPlan(job, written)) return true;  // e.g. an empty 200 body
    const auto plan = queue.m_Plan.load(std::memory_order_acquire);
    if (plan == WritePlan::Undecided || plan == WritePlan::Discard || plan == WritePlan::Refuse) return true;  // nothing of ours to check

    file.Flush();
    const std::uint64_t expected = queue.ExpectedLength();
    if (expected != 0 && static_cast<std::uint64_t>(file.Length()) != expected) queue.m_Error.store(true, std::memory_order_release);
    if (!queue.m_Error.load(std::memory_order_acquire) && job.crc != 0 && queue.m_BodyComplete.load(std::memory_order_acquire) &&
        CrcOf(file, job.piece) != job.crc) {
      queue.m_Error.store(true, std::memory_order_release);
      queue.m_ClearFile.store(true, std::memory_order_release);
    }
    return true;
  } catch (...) {
    // The transfer stops at its next piece; the routine counts this as a file error.
    queue.m_ContinueDownload.store(false, std::memory_order_release);
    throw;
  }
}

// The transfer's share of 80, over the whole file: what the partial file held before (when the
// answer continues it) and what came since, against the whole file's length; never lower than
// `progress` (a cut attempt's share stays, a file that starts over does not take it back).
std::int32_t ProgressOf(const WriteQueue& queue, std::uint64_t partialLength, std::uint64_t received, std::int32_t progress) {
  const auto plan = queue.m_Plan.load(std::memory_order_acquire);
  const std::uint64_t total = queue.ExpectedLength();
  if ((plan != WritePlan::Replace && plan != WritePlan::Append) || total == 0) return progress;
  const double done = static_cast<double>((plan == WritePlan::Append ? partialLength : 0) + received) / static_cast<double>(total);
  return std::max(progress, static_cast<std::int32_t>(std::min(1.0, done) * 80.0));
}

// The partial file held for this download, or why there is none.
struct Hold {
  std::shared_ptr<engine::HeldFile> file;
  bool busy = false;  // another download holds it
};

Hold TryHold(const engine::FileSystem& files, const std::string& path) {
  try {
    files.MakePrivateFolder(std::filesystem::path(path).parent_path().string());
    auto file = files.OpenHeld(path);
    if (!file) return {nullptr, true};
    return {std::shared_ptr<engine::HeldFile>(std::move(file)), false};
  } catch (const std::exception&) {
    return {};  // a file error of the attempt that needs it
  }
}

// What the request's Authorization header says; none when nothing is set; the empty text when
// a token is set that cannot be a header value.
std::optional<std::string> AuthorizationOf(const std::shared_ptr<GoogleAuthResult>& token, const std::shared_ptr<BasicAuthSetting>& basic) {
  if (token) {
    if (!FileDownloadHandler::IsSendable(token->AccessToken)) return std::string();
    return "Bearer " + token->AccessToken;
  }
  if (basic) {
    std::string pair = basic->UserName + ":" + basic->Password;
    std::string value = "Basic " + engine::Base64Encode(engine::AsBytes(pair));
    engine::SecureWipe(pair);
    return value;
  }
  return std::nullopt;
}

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// A destination the downloader may write: a file path without control characters or parent
// steps, that is not a folder.
bool IsSafeSavePath(const std::string& path) {
  if (path.empty() || path.back() == '/' || HasControlCharacter(path)) return false;
  std::string_view rest = path;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    if (rest.substr(0, slash) == "..") return false;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  struct stat info {};
  return !(::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

bool ContainsNone(const std::optional<std::string>& header) {
  if (!header) return false;
  std::string lower(*header);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("none") != std::string::npos;
}

// The transport's words as a status carries them: quoted, escaped, at most this many characters.
constexpr std::size_t kMaxReason = 160;

std::string SecondsText(std::int32_t seconds) { return std::to_string(seconds) + " s"; }

}  // namespace

int ResumableDownloader::GlobalPararelDownloadLimit() noexcept { return g_Limit; }
int ResumableDownloader::GlobalCurrentDownloadNum() noexcept { return g_Current; }

std::string ResumableDownloader::TmpPath() {
  std::lock_guard lock(TmpPathMutex());
  return TmpPathSetting().value_or(engine::HostFolders::TemporaryCacheFolder());
}

void ResumableDownloader::SetTmpPath(std::string folder) {
  std::lock_guard lock(TmpPathMutex());
  TmpPathSetting() = std::move(folder);
}

void ResumableDownloader::SetFailureObserver(FailureObserver observer) { g_FailureObserver = std::move(observer); }

void ResumableDownloader::ResetForTests() {
  g_Limit = 2;
  g_Current = 0;
  g_FailureObserver = nullptr;
  std::lock_guard lock(TmpPathMutex());
  TmpPathSetting().reset();
}

ResumableDownloader::ResumableDownloader(std::string url, std::string savePath) : m_SavePath(std::move(savePath)), m_Url(std::move(url)) {
  SetCacheDirectory(TmpPath());
  InitPriorityTask([this] { return Execute(); });
}

void ResumableDownloader::SetCacheDirectory(const std::string& folder) {
  m_CacheFilePath = engine::SafeJoin(folder, BinaryUtil::ToHex(BinaryUtil::ToSha256(m_Url + m_SavePath)));
}

void ResumableDownloader::SetBufferSize(std::int32_t size) {
  if (size <= 0) throw engine::ArgumentOutOfRangeError("A download's buffer size must be positive (got " + std::to_string(size) + ").");
  m_BufferSize = size;
}

std::optional<ResumableDownloader::Refusal> ResumableDownloader::RefusalOfInputs() const {
  const auto url = engine::UrlParts::Parse(m_Url);
  if ((url.scheme != "http" && url.scheme != "https") || url.host.empty() || HasControlCharacter(m_Url) ||
      m_Url.find(' ') != std::string::npos)
    return Refusal{Code::INVALID_URL, "not an http or https URL"};
  if ((m_BasicAuthnication || m_GoogleAuthResult) && !engine::MayCarryCredentials(m_Url))
    return Refusal{Code::INVALID_URL, "credentials go only to https, or to http on this machine"};
  if (!IsSafeSavePath(m_SavePath)) return Refusal{Code::FILE_ERROR, "the destination is not a file path the downloader may write"};
  return std::nullopt;
}

engine::RoutineOf<ResumableDownloader::Result> ResumableDownloader::Execute() {
  const engine::FileSystem& files = *m_Files;
  const std::string validatorPath = ValidatorFilePath();
  const auto refusal = RefusalOfInputs();
  std::shared_ptr<engine::HeldFile> held;

  // 1. A slot of the process-wide limit, and the partial file held: while another download of the
  // same URL and destination holds it, this one waits here, without a slot and without a place of
  // its group, for as long as its time-out allows (a holder that is stopped never lets go).
  std::optional<engine::Stopwatch> heldSince;
  bool heldTooLong = false;
  for (;;) {
    if (g_Current >= g_Limit) {
      co_yield Result();
      continue;
    }
    if (refusal) break;
    auto hold = TryHold(files, m_CacheFilePath);
    if (hold.busy) {
      if (!heldSince) heldSince.emplace();
      if (heldSince->ElapsedMilliseconds() / 1000 > m_TimeoutS) {
        heldTooLong = true;
        break;
      }
      PriorityTaskGroup::StepOnlyWaits();
      co_yield Result();
      continue;
    }
    held = std::move(hold.file);  // none after a file error: the first attempt reports it
    break;
  }
  if (heldTooLong) {
    // Nothing was asked of the network: the limit, which follows how downloads fare, stays.
    auto status = std::make_shared<DownloadStatus>(m_Url, m_SavePath, false, Code::DESTINATION_HELD);
    status->Reason = "another download held the partial file for more than " + SecondsText(m_TimeoutS);
    m_Progress = 100;
    if (g_FailureObserver) g_FailureObserver(*status);
    co_yield status;
    co_return;
  }

  // 2. Begin.
  auto status = std::make_shared<DownloadStatus>(m_Url, m_SavePath, false, Code::NONE);
  Slot slot;
  const auto buffer = std::make_shared<engine::Bytes>(static_cast<std::size_t>(m_BufferSize));
  int tryCount = 0;
  bool succeeded = false;
  // Whether a partial file is there to continue (one this download made counts once an attempt
  // has left it).
  bool partialExists = held && !held->WasCreated();

  if (refusal) {
    status->Code = refusal->code;
    status->Reason = refusal->reason;
  } else {
    for (;;) {
      // 3. An attempt.
      const auto queue = std::make_shared<WriteQueue>();
      const AbandonOnExit abandon(queue);
      bool rangeRequested = false;
      std::uint64_t written = 0;
      std::string validator;
      bool error = false;
      bool clearFile = false;
      bool networkError = false;
      if (!held) {
        held = TryHold(files, m_CacheFilePath).file;
        if (held) partialExists = !held->WasCreated();
      }
      auto authorization = AuthorizationOf(m_GoogleAuthResult, m_BasicAuthnication);
      if (authorization && authorization->empty()) {
        status->Code = Code::INVALID_URL;
        status->Reason = "the token cannot be sent as a header value";
        break;
      }
      if (!held) {
        status->Code = Code::FILE_ERROR;
        status->Reason = "the partial file cannot be opened";  // (or someone else took it)
        error = true;
      } else {
        try {
          const std::int64_t length = held->Length();
          if (partialExists || length > 0) {
            written = length > 0 ? static_cast<std::uint64_t>(length) : 0;
            rangeRequested = true;
          }
        } catch (const std::exception&) {
          // The length cannot be read: the attempt goes on without a range.
        }
        if (rangeRequested) {
          auto kept = ReadValidator(files, validatorPath);
          if (kept && FileDownloadHandler::MayResumeUnder(*kept)) {
            validator = std::move(*kept);
          } else {
            // Which version the partial file holds is unknown, or only a weak tag names it (which
            // promises no bytes): no answer could be appended to it, so the file comes whole.
            rangeRequested = false;
            written = 0;
          }
        }
        const auto writer = OnPool([job = WriterJob{queue, held, &files, validatorPath, written, m_FileCRC,
                                                    static_cast<std::size_t>(m_BufferSize)}] { return RunWriter(job); });

        const auto request = engine::WebRequest::Get(m_Url);
        // No cap on the whole transfer: the routine's silence time-out below ends a stalled one,
        // and the engine's low-speed limit is only a backstop for a routine not stepped meanwhile.
        request->SetTimeout(0);
        request->SetLowSpeedLimit(1, std::max(engine::WebRequest::kDefaultLowSpeedSeconds, m_TimeoutS + 1));
        if (auto pem = TrustedCertificates::Get(); !pem.empty()) request->SetTrustedCertificates(std::move(pem));
        // One Authorization header: two (the names differ only in case) are one header twice, which
        // servers refuse.
        if (authorization) {
          request->AddHeader(m_GoogleAuthResult ? "Authorization" : "AUTHORIZATION", *authorization);
          engine::SecureWipe(*authorization);
        }
        if (rangeRequested) {
          request->AddHeader("Range", "bytes=" + std::to_string(written) + "-");
          if (!validator.empty()) request->AddHeader("If-Range", validator);  // never a weak tag (MayResumeUnder)
        }
        const auto handler = std::make_shared<FileDownloadHandler>(buffer, queue, written, rangeRequested, validator);
        request->SetBodyReceiver(handler);
        request->Send();
        engine::Stopwatch silence;
        std::uint64_t received = 0;
        bool timedOut = false;

        // 4. The transfer.
        while (!request->Poll()) {
          m_Progress = ProgressOf(*queue, written, request->ReceivedBytes(), m_Progress);
          // Silence is the network's only: bytes that came, or a writer that holds them back, restart it.
          if (request->ReceivedBytes() != received || !handler->ReadyForMore()) {
            received = request->ReceivedBytes();
            silence.Restart();
          } else if (silence.ElapsedMilliseconds() / 1000 > m_TimeoutS) {
            timedOut = true;
            request->Abort();
            break;
          }
          co_yield Result();
        }
        m_Progress = ProgressOf(*queue, written, request->ReceivedBytes(), m_Progress);

        // 5. After the request.
        queue->m_DownloadFinised.store(true, std::memory_order_release);
        if (rangeRequested && ContainsNone(request->ResponseHeader("Accept-Ranges"))) {
          error = clearFile = true;
          status->Reason = "the server takes no ranges (Accept-Ranges: none)";
        }

        // 6. The writer's end.
        while (!writer->HasEnded()) co_yield Result();
        const bool writerFailed = !writer->HasSucceeded();
        if (writerFailed) error = clearFile = true;

        // 7. Classification; a later step overwrites an earlier one's code.
        const auto outcome = request->Outcome();
        timedOut = timedOut || outcome == engine::WebRequestOutcome::TimedOut;
        networkError = timedOut || outcome == engine::WebRequestOutcome::TransportError;
        const auto fileFault = [&] {
          status->Code = Code::FILE_ERROR;
          status->Reason = writerFailed                                 ? "the partial file cannot be written"
                           : queue->m_Plan.load() == WritePlan::Refuse ? "the answer was a range of another place or version of the file"
                                                                       : "the file received did not have its length or CRC";
        };
        if (!queue->m_ContinueDownload.load()) {
          fileFault();
          error = clearFile = true;
        }
        if (queue->m_Error.load()) {
          fileFault();
          error = true;
        }
        if (queue->m_ClearFile.load()) {
          fileFault();
          clearFile = true;
        }
        if (networkError) {
          status->Code = timedOut ? Code::CONNECTION_TIMEOUT : Code::NETWORK_ERROR;
          status->Reason = timedOut                         ? "nothing came for more than " + SecondsText(m_TimeoutS)
                           : request->ErrorText().empty() ? std::string("the transfer broke off")
                                                          : engine::QuoteForLog(request->ErrorText(), kMaxReason);
          error = true;
        }
        const long code = request->StatusCode();
        const bool whole = code == 416 && queue->m_Plan.load() == WritePlan::Complete;
        if (code != 0 && code != 200 && code != 206 && !whole) {
          error = clearFile = true;
          status->Code = code == 404 ? Code::HTTP_NOT_FOUND : Code::HTTP_REJECT;
          status->Reason = "HTTP " + std::to_string(code);
        } else if (code == 0 && !networkError) {
          // No response, yet no report of why: never a success, and nothing to clear.
          status->Code = Code::NETWORK_ERROR;
          status->Reason = "no response";
          error = networkError = true;
        }
      }

      // 8. A cleared partial file is emptied in place, so this download keeps holding it.
      if (clearFile && held) {
        try {
          held->SetLength(0);
        } catch (const std::exception&) {
          try {
            held->RemoveFromPath();
          } catch (const std::exception&) {
          }
          held.reset();  // the next attempt opens it afresh
        }
        try {
          files.RemoveFile(validatorPath);
        } catch (const std::exception&) {
        }
      }
      if (held) partialExists = partialExists || !clearFile;
      if (clearFile) partialExists = false;

      // 9.
      if (!error) {
        m_Progress = 95;
        succeeded = true;
        break;
      }
      if (!(networkError || tryCount < ERROR_RETRY_COUNT)) break;
      co_yield Result();
      ++tryCount;
      if (tryCount >= NETWORK_ERROR_RETRY_COUNT) break;
    }
  }

  // 10. The finished file takes the destination's place in one step, flushed before and after.
  // Set by the move once the partial file's name is gone (the move may outlive a dropped routine).
  const auto moved = std::make_shared<std::atomic<bool>>(false);
  if (succeeded) {
    status->OK = true;
    const auto move = OnPool([&files, file = held, to = m_SavePath, validatorPath, moved] {
      const std::string folder = std::filesystem::path(to).parent_path().string();
      file->FlushToDisk();
      files.MakeFolders(folder);
      file->MoveOver(to);
      moved->store(true);
      files.FlushFolder(folder);
      try {
        files.RemoveFile(validatorPath);
      } catch (const std::exception&) {
        // A validator without its partial file is replaced or dropped by the next download.
      }
      return true;
    });
    while (!move->HasEnded()) co_yield Result();
    if (!move->HasSucceeded()) {
      status->OK = false;
      status->Code = Code::FILE_ERROR;
      status->Reason = "the finished file could not be put in place";
    }
  }

  // 11. The end. A partial file that holds nothing (one this download made and never filled, or
  // one it cleared) is not left behind; one with bytes stays for the next download to continue.
  if (held && !moved->load()) {
    try {
      if (held->Length() == 0) {
        held->RemoveFromPath();
        files.RemoveFile(validatorPath);
      }
    } catch (const std::exception&) {
    }
  }
  held.reset();  // lets another download of the same file go on
  m_Progress = 100;
  slot.Release();
  if (status->OK) {
    if (g_Limit <= 2) ++g_Limit;
  } else if (g_Limit >= 2) {
    --g_Limit;
  }
  if (!status->OK && g_FailureObserver) g_FailureObserver(*status);
  co_yield status;
}

}  // namespace vemlo
