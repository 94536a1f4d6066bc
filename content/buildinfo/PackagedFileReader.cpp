/*
 * Reads one packaged file as a priority task, choosing the way once, in the constructor, from the
 * form of the path. A file-system path is read in one call of ReadFile; a URL is polled step by
 * step in ReadThroughUrl, and WebReadResult judges the finished answer. Null stands for a missing
 * file or a failed web read, while other file-system errors are thrown.
 */
#include "content/buildinfo/PackagedFileReader.h"

#include <chrono>

#include "engine/io/FileSystem.h"
#include "engine/io/HostFolders.h"
#include "engine/io/IoErrors.h"
#include "engine/web/WebRequest.h"

namespace vemlo {

PackagedFileReader::PackagedFileReader(const std::string& relativePath)
    : m_Path(engine::SafeJoin(engine::HostFolders::PackagedFolder(), relativePath)) {
  if (IsWebRead()) {
    InitPriorityTask([this] { return ExecuteWithUrl(); });
  } else {
    // The pooled function may outlive the task: it holds its own copy of the path.
    InitPriorityTask([path = m_Path] { return ReadFile(path); });
  }
}

bool PackagedFileReader::IsWebRead() const noexcept { return engine::IsUrl(m_Path); }

PackagedFileReader::Result PackagedFileReader::Execute() const { return ReadFile(m_Path); }

PackagedFileReader::Result PackagedFileReader::ReadFile(const std::string& path, const engine::FileSystem& files) {
  std::unique_ptr<engine::Stream> stream;
  try {
    stream = files.OpenContent(path);
  } catch (const engine::FileNotFoundError&) {
    return nullptr;  // only a file that is not there is missing; every other error fails the read
  }
  return std::make_shared<const engine::Bytes>(stream->ReadToEnd());
}

engine::RoutineOf<PackagedFileReader::Result> PackagedFileReader::ExecuteWithUrl() const { return ReadThroughUrl(m_Path); }

// The URL is taken by value because a coroutine keeps its parameters in its frame; a reference
// could dangle between two steps.
engine::RoutineOf<PackagedFileReader::Result> PackagedFileReader::ReadThroughUrl(std::string url) {
  const auto request = engine::WebRequest::Get(std::move(url));
  request->Send();
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    // The request is polled before the clock is looked at, so an answer that is ready on a late
    // step is still used instead of being timed out.
    if (request->Poll()) {
      co_yield WebReadResult(request->Outcome() != engine::WebRequestOutcome::Completed, request->StatusCode(), request->TakeBody());
      co_return;
    }
    if (std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(WEB_READ_TIMEOUT_MS)) {
      request->Abort();
      co_return;
    }
    co_yield Result();
  }
}

PackagedFileReader::Result PackagedFileReader::WebReadResult(bool transportError, long status, engine::Bytes body) {
  if (transportError) return nullptr;
  // So 200 and 204 give the body, even an empty one, while 304 and 404 give null.
  if (status == 0 || (status >= 200 && status < 300)) return std::make_shared<const engine::Bytes>(std::move(body));
  return nullptr;
}

}  // namespace vemlo
