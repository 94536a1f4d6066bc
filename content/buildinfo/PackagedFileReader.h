#pragma once
// The priority task that reads a file of the packaged read-only folder. Its result is the file's
// bytes, or null for a file that is not there. A folder on the file system is read by a function on
// a pool thread; a folder reached through a URL (its path contains "://") by a web GET stepped on
// the main thread, which gives up after 2000 ms of real time. Make it with std::make_shared and add
// it to a task group like any priority task.

#include <memory>
#include <string>

#include "engine/RoutineOf.h"
#include "engine/io/Bytes.h"
#include "engine/io/FileSystem.h"
#include "foundation/scheduling/PriorityTask.h"

namespace vemlo {

class PackagedFileReader final : public PriorityTask<std::shared_ptr<const engine::Bytes>> {
 public:
  // The bytes of a file, or null.
  using Result = std::shared_ptr<const engine::Bytes>;

  // A web read that has not finished by then ends without a result.
  static constexpr int WEB_READ_TIMEOUT_MS = 2000;

  // The packaged folder (HostFolders::PackagedFolder) joined with the relative path. A path that
  // would leave the folder (absolute, "..", control characters) raises ArgumentError.
  explicit PackagedFileReader(const std::string& relativePath);

  [[nodiscard]] const std::string& Path() const noexcept { return m_Path; }
  // Whether the folder is reached through a URL (the path contains "://").
  [[nodiscard]] bool IsWebRead() const noexcept;

  // The plain read: the whole file, or null when it does not exist. Any other error (a folder on
  // the way that cannot be read, a path too long, something other than a regular file in its place,
  // a read error) raises, so the task fails.
  [[nodiscard]] Result Execute() const;
  [[nodiscard]] static Result ReadFile(const std::string& path, const engine::FileSystem& files = engine::FileSystem::Local());

  // The web read, one step per frame: the first step sends the GET and starts the stopwatch; each
  // step then yields nothing while the request runs, until it is done (the result is yielded, and
  // the routine ends at the next step) or 2000 ms have passed (the request is aborted and the
  // routine ends with a null result).
  [[nodiscard]] engine::RoutineOf<Result> ExecuteWithUrl() const;

  // What a finished web read yields: the body for a success status (2xx, or no HTTP status at all
  // from a local scheme), null for an error status or a transport error, so an error page is never
  // taken for the file's content.
  [[nodiscard]] static Result WebReadResult(bool transportError, long status, engine::Bytes body);

 private:
  static engine::RoutineOf<Result> ReadThroughUrl(std::string url);

  std::string m_Path;
};

}  // namespace vemlo
