#include "content/buildinfo/PackagedFileReader.h"

#include <filesystem>

#include "engine/io/FileStream.h"
#include "engine/io/HostFolders.h"
#include "engine/io/IoErrors.h"

namespace vemlo {

PackagedFileReader::PackagedFileReader(const std::string& relativePath)
    : m_Path(engine::SafeJoin(engine::HostFolders::PackagedFolder(), relativePath)) {}

bool PackagedFileReader::IsWebRead() const noexcept { return engine::IsUrl(m_Path); }

std::optional<engine::Bytes> PackagedFileReader::Execute() const { return ReadFile(m_Path); }

std::optional<engine::Bytes> PackagedFileReader::ReadFile(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return std::nullopt;
  try {
    return engine::FileStream::OpenRead(path)->ReadToEnd();
  } catch (const engine::FileNotFoundError&) {
    return std::nullopt;  // removed between the check and the open
  }
}

std::optional<engine::Bytes> PackagedFileReader::WebReadResult(bool transportError, long status, engine::Bytes body) {
  if (transportError) return std::nullopt;
  if (status == 0 || (status >= 200 && status < 300)) return body;
  return std::nullopt;
}

}  // namespace vemlo
