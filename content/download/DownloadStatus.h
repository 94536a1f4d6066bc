#pragma once
// The outcome of one download, and the codes that say why one failed. A failed download is not a
// failed task: the downloader's task succeeds with a status whose OK is false.

#include <cstdint>
#include <string>
#include <utility>

namespace vemlo {

enum class E_DOWNLOAD_ERROR_CODE : std::int32_t {
  NONE = 0,
  HTTP_REJECT = 1,         // the response code is neither 200 nor 206 nor 404 (nor the 416 of a whole partial file)
  HTTP_NOT_FOUND = 2,      // 404
  CONNECTION_TIMEOUT = 3,  // the attempt got nothing for longer than the time-out
  NETWORK_ERROR = 4,       // no response (a refused connection), or the transfer broke off
  FILE_ERROR = 5,          // the partial file could not be held, written or moved, or was wrong
  INVALID_URL = 6,         // the URL is not http(s), credentials would leave the machine in the
                           // clear, or the token cannot be sent as a header
  UNKNOWN = 7,             // used by the owners for failures of their own
  DESTINATION_HELD = 8,    // another download (in this process or another) held the destination's
                           // partial file for longer than the time-out; nothing was requested
};

class DownloaderErrorCodeUtil {
 public:
  [[nodiscard]] static bool IsHttpError(E_DOWNLOAD_ERROR_CODE code) noexcept {
    return code == E_DOWNLOAD_ERROR_CODE::HTTP_REJECT || code == E_DOWNLOAD_ERROR_CODE::HTTP_NOT_FOUND;
  }
  // The code's name as written above ("NETWORK_ERROR"); "UNKNOWN" for a value that has none.
  [[nodiscard]] static const char* Name(E_DOWNLOAD_ERROR_CODE code) noexcept {
    switch (code) {
      case E_DOWNLOAD_ERROR_CODE::NONE: return "NONE";
      case E_DOWNLOAD_ERROR_CODE::HTTP_REJECT: return "HTTP_REJECT";
      case E_DOWNLOAD_ERROR_CODE::HTTP_NOT_FOUND: return "HTTP_NOT_FOUND";
      case E_DOWNLOAD_ERROR_CODE::CONNECTION_TIMEOUT: return "CONNECTION_TIMEOUT";
      case E_DOWNLOAD_ERROR_CODE::NETWORK_ERROR: return "NETWORK_ERROR";
      case E_DOWNLOAD_ERROR_CODE::FILE_ERROR: return "FILE_ERROR";
      case E_DOWNLOAD_ERROR_CODE::INVALID_URL: return "INVALID_URL";
      case E_DOWNLOAD_ERROR_CODE::UNKNOWN: return "UNKNOWN";
      case E_DOWNLOAD_ERROR_CODE::DESTINATION_HELD: return "DESTINATION_HELD";
    }
    return "UNKNOWN";
  }
};

class DownloadStatus {
 public:
  DownloadStatus(std::string url, std::string path) : SavePath(std::move(path)), URL(std::move(url)) {}
  DownloadStatus(std::string url, std::string path, bool ok, E_DOWNLOAD_ERROR_CODE code)
      : OK(ok), Code(code), SavePath(std::move(path)), URL(std::move(url)) {}

  bool IsFromNetwork = false;  // always false
  bool OK = false;
  E_DOWNLOAD_ERROR_CODE Code = E_DOWNLOAD_ERROR_CODE::NONE;
  std::string SavePath;
  std::string URL;
  // Why the last failed attempt failed, in a few words for a log ("HTTP 503", the transport's own
  // words for a refused connection, quoted): short, with control characters escaped. It may stay
  // set after a later attempt succeeded, as Code does; OK is what tells.
  std::string Reason;
};

}  // namespace vemlo
