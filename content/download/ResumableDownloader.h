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
// Each attempt:
//   - a partial file that exists is continued with "Range: bytes=N-" (N its length, 0 included);
//   - the final response decides what the body is (see FileDownloadHandler): a 206 from N is
//     appended and the file must reach the range's total, a 200 replaces the file and must reach
//     its announced length, another 206 clears the file, an error page is never written;
//   - a ranged answer whose Accept-Ranges contains "none" clears the file (a 206 needs no
//     Accept-Ranges at all: nginx sends none);
//   - one Authorization header goes out: the bearer token when a token record is set (its value
//     when the attempt starts), else the basic credentials;
//   - the attempt is aborted once more whole seconds than the time-out have passed on the real
//     clock, and that counts as a network error, never as a success;
//   - failures allow 3 attempts, network failures up to 10, counted together.
// The destination changes only when a complete, checked file replaces it; a failed download leaves
// it as it was. Credentials and tokens go only to https or to http on a loopback host: any other
// URL ends the download at once with INVALID_URL, as does a URL that is not http(s). Nothing here
// writes a log.
//
// A download dropped unfinished (its group unregistered, its owner gone) gives its slot of the
// limit back and stops its writer.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "content/download/BasicAuthSetting.h"
#include "content/download/DownloadStatus.h"
#include "content/download/GoogleAuthResult.h"
#include "engine/RoutineOf.h"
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
  // The limit back to 2, no download counted, TmpPath back to the host's folder (test fixtures).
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

  [[nodiscard]] int GetProgress() const noexcept { return m_Progress; }
  [[nodiscard]] const std::string& SavePath() const noexcept { return m_SavePath; }
  [[nodiscard]] const std::string& CacheFilePath() const noexcept { return m_CacheFilePath; }

  // The work; its last value is the task's result.
  [[nodiscard]] engine::RoutineOf<Result> Execute();

 private:
  // Whether the download may start; the code that ends it at once when it may not.
  [[nodiscard]] std::optional<E_DOWNLOAD_ERROR_CODE> RefusalOfInputs() const;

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
};

}  // namespace vemlo
