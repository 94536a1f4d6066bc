#pragma once
// The one HTTP download of content delivery: a priority task whose work is a routine stepped once
// per frame on the main thread. It streams the body into a partial file in a private temporary
// folder through a writer on a pool thread, asks the server to continue a partial file it finds,
// checks the length and (optionally) the CRC-32 of the result, retries failed attempts, puts the
// finished file in place of the destination in one step, and reports the outcome as a
// DownloadStatus. A process-wide limit, adapted after each download, bounds how many run at once.
//
// Make it with std::make_shared, configure it, add it to a task group, and read the status in a
// follow-on stage: a failed download is a task that succeeds with a status whose OK is false.
//
// One writer per partial file: the download holds its partial file (engine::HeldFile) from before
// its first attempt to its end. A second download of the same URL and destination, in this
// process or another, finds the file held and waits for it, yielding each frame before it takes
// a slot of the limit and holding no parallel place of its group meanwhile
// (PriorityTaskGroup::StepOnlyWaits); once the first has ended, it downloads on its own (the
// first's file is in place by then, or was left for a resume). The wait is bounded by the
// download's time-out on the real clock, since a holder may never let go (a process stopped in a
// debugger, a file system that blocks): past it the download ends with OK false and
// DESTINATION_HELD, having asked nothing of the server. The finished file is moved only while the
// partial file's name still names the file this download held and wrote.
//
// Each attempt:
//   - a partial file that exists is continued with "Range: bytes=N-" (N its length, 0 included),
//     with "If-Range" carrying the validator kept beside it (the strong ETag, else the
//     Last-Modified of the response it came from), so a file that changed comes back whole; a
//     partial file whose version only a weak ETag names (kept to compare, never sent: it promises
//     no bytes) is not continued but fetched whole, and so is one whose validator is unreadable;
//   - the final response decides what the body is (see FileDownloadHandler): a 206 from N that
//     names the same version as the partial file (the same strong ETag or Last-Modified, or no
//     validator on either side) is appended and the file must reach the range's total; a 200
//     replaces the file and must reach its announced length; any other 206 (another range, another
//     version, or no validator where the partial file has one) clears the file and the next
//     attempt fetches it whole; a 416 whose total is N says the partial file is whole (it is
//     checked and moved); an error page is never written;
//   - a ranged answer whose Accept-Ranges contains "none" clears the file (a 206 needs no
//     Accept-Ranges at all: nginx sends none);
//   - one Authorization header goes out: the bearer token when a token record is set (its value
//     when the attempt starts), else the basic credentials; a token that cannot be a header value
//     (a line break in it) ends the download at once with INVALID_URL;
//   - the time-out bounds silence, not length: the attempt is aborted with CONNECTION_TIMEOUT once
//     more whole seconds than the time-out have passed on the real clock without a byte of the
//     body (from the request on, or since the last byte; time the writer holds the transfer back
//     does not count), so a slow but steady transfer may take as long as it needs;
//   - no answer at all (a refused connection, a broken one) is a NETWORK_ERROR that keeps the
//     partial file for the next attempt; a time-out counts as a network error for the retries;
//   - failures allow 3 attempts, network failures up to 10, counted together.
// Progress is the whole file's: (partial length + received) / total, at most 80 during the
// transfer and never lower than before, 95 once an attempt succeeded, 100 at the end.
//
// The destination changes only when a complete, checked file replaces it: the file is flushed to
// disk, renamed over the destination (which keeps its permissions; a new one gets 0644 less the
// umask, while the partial file stays owner-only), and the destination's folder is flushed. A
// failed download leaves the destination as it was; only a failure to flush the folder comes after
// the rename, and it is reported all the same. Credentials and tokens go only to https or to http
// on a loopback host: any other URL ends the download at once with INVALID_URL, as does a URL that
// is not http(s). Nothing here writes a log.
//
// A body sent without a length and without chunks ends where the connection closes, so one cut
// short looks whole: only a CRC (SetFileCRC) tells such a download from a truncated one. Likewise
// a server that gives no validator at all (no ETag, no Last-Modified) gives nothing to compare a
// resumed range with: a file changed between two attempts is spliced from both versions, and only
// a CRC tells that download apart.
//
// A failed download's status says why in Reason ("HTTP 503", the transport's words, ...), and a
// failure observer set with SetFailureObserver hears of every download that ends not OK: a
// program can tell its user why, since nothing here writes a log.
//
// Every file call (the partial file, the validator beside it, folders, the move) goes through the
// engine::FileSystem given to SetFileSystem (the local one by default), which must outlive the
// download. A download dropped unfinished (its group unregistered, its owner gone) gives its slot
// of the limit back, stops its writer and lets go of its partial file.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "content/download/BasicAuthSetting.h"
#include "content/download/DownloadStatus.h"
#include "content/download/GoogleAuthResult.h"
#include "engine/RoutineOf.h"
#include "engine/io/FileSystem.h"
#include "foundation/scheduling/PriorityTask.h"

namespace vemlo {

class ResumableDownloader final : public PriorityTask<std::shared_ptr<DownloadStatus>> {
 public:
  using Result = std::shared_ptr<DownloadStatus>;

  static constexpr int GlobalPararelDownloadLimitMax = 3;
  static constexpr int GlobalPararelDownloadLimitMin = 1;
  static constexpr int NETWORK_ERROR_RETRY_COUNT = 10;
  static constexpr int ERROR_RETRY_COUNT = 2;
  static constexpr int TIMEOUT = 60;
  static constexpr std::int32_t kDefaultBufferSize = 262144;

  // Downloads allowed to run at once (starts at 2, adapts between 1 and 3), and running now.
  [[nodiscard]] static int GlobalPararelDownloadLimit() noexcept;
  [[nodiscard]] static int GlobalCurrentDownloadNum() noexcept;
  // The folder of partial files; starts as the host's temporary cache folder. It is made, or
  // checked, as a private folder before a partial file is opened in it.
  [[nodiscard]] static std::string TmpPath();
  static void SetTmpPath(std::string folder);
  // Called on the main thread with the status of every download that ends with OK false, just
  // before the download's task gets it; an empty function: none (the default).
  using FailureObserver = std::function<void(const DownloadStatus&)>;
  static void SetFailureObserver(FailureObserver observer);
  // The limit back to 2, no download counted, TmpPath back to the host's folder, no failure
  // observer (test fixtures).
  static void ResetForTests();

  ResumableDownloader(std::string url, std::string savePath);

  // The partial file's folder for this download: the same 64-digit name below `folder`.
  void SetCacheDirectory(const std::string& folder);
  void SetBufferSize(std::int32_t size);
  void SetTimeout(std::int32_t seconds) noexcept { m_TimeoutS = seconds; }
  // The expected CRC-32/MPEG-2 of the whole file; 0: no CRC check.
  void SetFileCRC(std::uint32_t crc) noexcept { m_FileCRC = crc; }
  // Credentials for basic authentication; null: none.
  void SetBasicAuthnication(std::shared_ptr<BasicAuthSetting> setting) { m_BasicAuthnication = std::move(setting); }
  // The token record shared with the owner, read when each attempt starts; null: none.
  void SetGoogleAuthnication(std::shared_ptr<GoogleAuthResult> record) { m_GoogleAuthResult = std::move(record); }
  // Stored and read by nothing: certificates are always verified (see TrustedCertificates).
  void IgnoreCirditicate(bool ignore) noexcept { m_IgnoreCirditicate = ignore; }
  // The file system every file call of the download goes through; it must outlive the download.
  void SetFileSystem(const engine::FileSystem& files) noexcept { m_Files = &files; }

  [[nodiscard]] int GetProgress() const noexcept { return m_Progress; }
  [[nodiscard]] const std::string& SavePath() const noexcept { return m_SavePath; }
  [[nodiscard]] const std::string& CacheFilePath() const noexcept { return m_CacheFilePath; }
  // Beside the partial file: the validator of the version it holds.
  [[nodiscard]] std::string ValidatorFilePath() const { return m_CacheFilePath + ".validator"; }

  // The work; its last value is the task's result.
  [[nodiscard]] engine::RoutineOf<Result> Execute();

 private:
  // Why the download may not start: the code that ends it at once, and the reason.
  struct Refusal {
    E_DOWNLOAD_ERROR_CODE code;
    const char* reason;
  };
  [[nodiscard]] std::optional<Refusal> RefusalOfInputs() const;

  std::string m_SavePath;
  std::string m_Url;
  std::string m_CacheFilePath;
  std::int32_t m_BufferSize = kDefaultBufferSize;
  std::int32_t m_Progress = 0;
  std::uint32_t m_FileCRC = 0;
  std::int32_t m_TimeoutS = TIMEOUT;
  bool m_IgnoreCirditicate = false;
  std::shared_ptr<BasicAuthSetting> m_BasicAuthnication;
  std::shared_ptr<GoogleAuthResult> m_GoogleAuthResult;
  const engine::FileSystem* m_Files = &engine::FileSystem::Local();
};

}  // namespace vemlo
