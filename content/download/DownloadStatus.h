#pragma once
// The outcome of one download, and the codes that say why one failed. A failed download is not a
// failed task: the downloader's task succeeds with a status whose OK is false.

#include <cstdint>
#include <string>
#include <utility>

namespace vemlo {

enum class E_DOWNLOAD_ERROR_CODE : std::int32_t {
  NONE = 0,
  HTTP_REJECT = 1,         // the response code is neither 200 nor 206 nor 404 (or no response came)
  HTTP_NOT_FOUND = 2,      // 404
  CONNECTION_TIMEOUT = 3,  // the attempt ran past the time-out (later steps may overwrite it)
  NETWORK_ERROR = 4,       // the transfer broke off, or was aborted at the time-out
  FILE_ERROR = 5,          // the partial file could not be written, was wrong, or could not be moved
  INVALID_URL = 6,         // the URL is not http(s), or credentials would leave the machine in the clear
  UNKNOWN = 7,             // used by the owners for failures of their own
};

class DownloaderErrorCodeUtil {
 public:
  [[nodiscard]] static bool IsHttpError(E_DOWNLOAD_ERROR_CODE code) noexcept {
    return code == E_DOWNLOAD_ERROR_CODE::HTTP_REJECT || code == E_DOWNLOAD_ERROR_CODE::HTTP_NOT_FOUND;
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
};

}  // namespace vemlo
