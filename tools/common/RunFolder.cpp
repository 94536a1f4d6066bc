#include "tools/common/RunFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "content/download/ResumableDownloader.h"
#include "engine/LogQuote.h"
#include "engine/io/HostFolders.h"
#include "engine/io/IoErrors.h"

namespace vemlo::tools {

RunFolder::RunFolder(std::string_view label, const std::string& parent) {
  std::filesystem::path base = parent;
  std::error_code error;
  if (base.empty()) {
    base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
  }
  std::filesystem::create_directories(base, error);
  if (error) throw engine::IoError("The temporary folder " + engine::QuotePathForLog(base.string()) + " cannot be made: " + error.message());
  // mkdtemp makes the name and the folder in one step, owner-only, and never reuses one that is there.
  std::string pattern = (base / (std::string(label) + "-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr)
    throw engine::IoError("A folder for this run cannot be made in " + engine::QuotePathForLog(base.string()) + ": " + std::strerror(errno));
  path_ = name.data();
}

RunFolder::~RunFolder() {
  std::error_code ignored;  // a folder that cannot be removed is left; the run's result stands
  std::filesystem::remove_all(path_, ignored);
}

std::string RunFolder::File(const std::string& name) const { return engine::SafeJoin(path_, name); }

ScopedPartialFolder::ScopedPartialFolder(const std::string& folder) : previous_(ResumableDownloader::TmpPath()) {
  ResumableDownloader::SetTmpPath(folder);
}

ScopedPartialFolder::~ScopedPartialFolder() { ResumableDownloader::SetTmpPath(previous_); }

}  // namespace vemlo::tools
