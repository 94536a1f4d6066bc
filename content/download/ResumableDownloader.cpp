#include "content/download/ResumableDownloader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "engine/crypto/Base64.h"
#include "engine/crypto/SecureWipe.h"
#include "engine/io/HostFolders.h"
#include "engine/threading/Executor.h"
#include "engine/threading/PoolTask.h"
#include "engine/threading/ThreadPool.h"
#include "engine/time/RealClock.h"
#include "engine/web/UrlParts.h"
#include "engine/web/WebRequest.h"

namespace vemlo {
namespace {

using Code = E_DOWNLOAD_ERROR_CODE;

// Process-wide: the limit and the count are touched by routines on the main thread only; the
// partial-file folder may be read by constructors anywhere.
int g_Limit = 2;
int g_Current = 0;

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
  std::string folder;
  std::string path;
  std::uint64_t partial_length = 0;
  std::uint32_t crc = 0;
  std::size_t piece = ResumableDownloader::kDefaultBufferSize;
};

// Sets the file up as the response's plan says, once: false when the attempt cannot go on.
bool ApplyPlan(WriteQueue& queue, engine::PrivateFile& file, std::uint64_t partial_length, std::uint64_t& written) {
  switch (queue.m_Plan.load(std::memory_order_acquire)) {
    case WritePlan::Replace:
      // An empty file is left as it is: truncating it would make the file system flush it on close.
      if (file.Length() != 0) file.Resize(0);
      written = 0;
      return true;
    case WritePlan::Append:
      if (static_cast<std::uint64_t>(file.Length()) != partial_length) {
        // Someone else wrote to it since the request was built: what it holds is unknown.
        queue.m_Error.store(true, std::memory_order_release);
        queue.m_ClearFile.store(true, std::memory_order_release);
        return false;
      }
      file.SeekToEnd();
      written = partial_length;
      return true;
    case WritePlan::Undecided:
    case WritePlan::Discard:
    case WritePlan::Refuse: return true;
  }
  return true;
}

// The writer of one attempt (pool thread): drains the queue into the partial file, stops the
// transfer when it runs past the expected length, then checks length and CRC.
bool RunWriter(const WriterJob& job) {
  auto& queue = *job.queue;
  try {
    engine::EnsurePrivateFolder(job.folder);
    auto file = engine::PrivateFile::Open(job.path);
    std::uint64_t written = 0;
    bool planned = false;
    bool finished_seen = false;
    for (;;) {
      if (queue.m_Abandoned.load(std::memory_order_acquire)) return false;
      engine::Bytes chunk;
      if (queue.m_Buffer.TryPop(chunk)) {
        if (!planned) {
          planned = true;
          if (!ApplyPlan(queue, file, job.partial_length, written)) {
            queue.m_ContinueDownload.store(false, std::memory_order_release);
            break;
          }
        }
        file.Write(chunk);
        written += chunk.size();
        queue.m_QueuedBytes.fetch_sub(chunk.size(), std::memory_order_acq_rel);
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
    if (!planned && !ApplyPlan(queue, file, job.partial_length, written)) return true;  // e.g. an empty 200 body
    if (queue.m_Plan.load(std::memory_order_acquire) == WritePlan::Undecided) return true;  // no response: nothing to check

    const std::uint64_t expected = queue.ExpectedLength();
    if (expected != 0 && static_cast<std::uint64_t>(file.Length()) != expected) queue.m_Error.store(true, std::memory_order_release);
    if (!queue.m_Error.load(std::memory_order_acquire) && job.crc != 0 && queue.m_BodyComplete.load(std::memory_order_acquire)) {
      engine::Bytes piece(job.piece);
      std::uint32_t crc = 0xFFFFFFFFu;
      std::int64_t offset = 0;
      for (;;) {
        const std::size_t got = file.ReadAt(offset, piece);
        crc = SecurityHashCrc32::Update(crc, engine::ByteSpan(piece.data(), got));
        offset += static_cast<std::int64_t>(got);
        if (got < piece.size()) break;
      }
      if (crc != job.crc) {
        queue.m_Error.store(true, std::memory_order_release);
        queue.m_ClearFile.store(true, std::memory_order_release);
      }
    }
    file.Close();
    return true;
  } catch (...) {
    // The transfer stops at its next piece; the routine counts this as a file error.
    queue.m_ContinueDownload.store(false, std::memory_order_release);
    throw;
  }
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

void ResumableDownloader::ResetForTests() {
  g_Limit = 2;
  g_Current = 0;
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

std::optional<E_DOWNLOAD_ERROR_CODE> ResumableDownloader::RefusalOfInputs() const {
  const auto url = engine::UrlParts::Parse(m_Url);
  if ((url.scheme != "http" && url.scheme != "https") || url.host.empty() || HasControlCharacter(m_Url) ||
      m_Url.find(' ') != std::string::npos)
    return Code::INVALID_URL;
  if ((m_BasicAuthnication || m_GoogleAuthResult) && !engine::MayCarryCredentials(m_Url)) return Code::INVALID_URL;
  if (!IsSafeSavePath(m_SavePath)) return Code::FILE_ERROR;
  return std::nullopt;
}

engine::RoutineOf<ResumableDownloader::Result> ResumableDownloader::Execute() {
  // 1. A slot of the process-wide limit.
  while (g_Current >= g_Limit) co_yield Result();

  // 2. Begin.
  auto status = std::make_shared<DownloadStatus>(m_Url, m_SavePath, false, Code::NONE);
  Slot slot;
  const auto buffer = std::make_shared<engine::Bytes>(static_cast<std::size_t>(m_BufferSize));
  const std::string folder = std::filesystem::path(m_CacheFilePath).parent_path().string();
  int tryCount = 0;
  bool succeeded = false;

  if (const auto refusal = RefusalOfInputs()) {
    status->Code = *refusal;
  } else {
    for (;;) {
      // 3. An attempt.
      const auto queue = std::make_shared<WriteQueue>();
      const AbandonOnExit abandon(queue);
      bool rangeRequested = false;
      std::uint64_t written = 0;
      struct stat info {};
      if (::lstat(m_CacheFilePath.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        written = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
        rangeRequested = true;
      }
      const auto writer = OnPool([job = WriterJob{queue, folder, m_CacheFilePath, written, m_FileCRC, static_cast<std::size_t>(m_BufferSize)}] {
        return RunWriter(job);
      });

      const auto request = engine::WebRequest::Get(m_Url);
      request->SetTimeout(m_TimeoutS);
      if (auto pem = TrustedCertificates::Get(); !pem.empty()) request->SetTrustedCertificates(std::move(pem));
      // One Authorization header: two (the names differ only in case) are one header twice, which
      // servers refuse.
      if (m_GoogleAuthResult) {
        std::string value = "Bearer " + m_GoogleAuthResult->AccessToken;
        request->AddHeader("Authorization", value);
        engine::SecureWipe(value);
      } else if (m_BasicAuthnication) {
        std::string pair = m_BasicAuthnication->UserName + ":" + m_BasicAuthnication->Password;
        std::string value = "Basic " + engine::Base64Encode(engine::AsBytes(pair));
        request->AddHeader("AUTHORIZATION", value);
        engine::SecureWipe(pair);
        engine::SecureWipe(value);
      }
      if (rangeRequested) request->AddHeader("Range", "bytes=" + std::to_string(written) + "-");
      request->SetBodyReceiver(std::make_shared<FileDownloadHandler>(buffer, queue, rangeRequested ? written : 0));
      request->Send();
      const engine::Stopwatch watch;

      // 4. The transfer.
      while (!request->Poll()) {
        if (request->Progress() > 0.0f) m_Progress = static_cast<std::int32_t>(request->Progress() * 80.0f);
        if (watch.ElapsedMilliseconds() / 1000 > m_TimeoutS) {
          status->Code = Code::CONNECTION_TIMEOUT;
          request->Abort();
          break;
        }
        co_yield Result();
      }

      // 5. After the request.
      queue->m_DownloadFinised.store(true, std::memory_order_release);
      bool error = false;
      bool clearFile = false;
      if (rangeRequested && ContainsNone(request->ResponseHeader("Accept-Ranges"))) error = clearFile = true;

      // 6. The writer's end.
      while (!writer->HasEnded()) co_yield Result();
      if (!writer->HasSucceeded()) {
        error = clearFile = true;
      } else if (!error) {
        m_Progress = 95;
      }

      // 7. Classification; a later step overwrites an earlier one's code.
      const bool networkError = request->Outcome() == engine::WebRequestOutcome::TransportError ||
                                request->Outcome() == engine::WebRequestOutcome::Aborted;  // our time-out
      if (!queue->m_ContinueDownload.load()) {
        status->Code = Code::FILE_ERROR;
        error = clearFile = true;
      }
      if (queue->m_Error.load()) {
        status->Code = Code::FILE_ERROR;
        error = true;
      }
      if (queue->m_ClearFile.load()) {
        status->Code = Code::FILE_ERROR;
        clearFile = true;
      }
      if (networkError) {
        status->Code = Code::NETWORK_ERROR;
        error = true;
      }
      if (const long code = request->StatusCode(); code != 200 && code != 206) {
        error = clearFile = true;
        status->Code = code == 404 ? Code::HTTP_NOT_FOUND : Code::HTTP_REJECT;
      }

      // 8.
      if (clearFile) ::unlink(m_CacheFilePath.c_str());

      // 9.
      if (!error) {
        succeeded = true;
        break;
      }
      if (!(networkError || tryCount < ERROR_RETRY_COUNT)) break;
      co_yield Result();
      ++tryCount;
      if (tryCount >= NETWORK_ERROR_RETRY_COUNT) break;
    }
  }

  // 10. The finished file takes the destination's place in one step.
  if (succeeded) {
    status->OK = true;
    const auto move = OnPool([from = m_CacheFilePath, to = m_SavePath] {
      engine::ReplaceFileAtomically(from, to);
      return true;
    });
    while (!move->HasEnded()) co_yield Result();
    if (!move->HasSucceeded()) {
      status->OK = false;
      status->Code = Code::FILE_ERROR;
    }
  }

  // 11. The end.
  m_Progress = 100;
  slot.Release();
  if (status->OK) {
    if (g_Limit <= 2) ++g_Limit;
  } else if (g_Limit >= 2) {
    --g_Limit;
  }
  co_yield status;
}

}  // namespace vemlo
