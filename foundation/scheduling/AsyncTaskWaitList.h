#pragma once
// Several pending tasks seen as one.

#include <cstddef>
#include <memory>
#include <vector>

#include "foundation/scheduling/IAsyncTask.h"

namespace vemlo {

class AsyncTaskWaitList final : public IAsyncTask {
 public:
  AsyncTaskWaitList() = default;
  explicit AsyncTaskWaitList(std::size_t capacity) { m_List.reserve(capacity); }

  void Add(std::shared_ptr<IAsyncTask> task);

  // Every entry done (every entry is asked); true when empty.
  [[nodiscard]] bool IsDone() const override;
  // Every entry succeeded; true when empty.
  [[nodiscard]] bool IsSucess() const override;
  // Some entry failed (the entries after the first failed one are not asked); false when empty.
  [[nodiscard]] bool IsFailed() const override;
  // The mean of the entries' progress; 0 when empty.
  [[nodiscard]] float Progress() const override;

  // Removes every entry that is done.
  void Shrink();

  [[nodiscard]] std::size_t Count() const noexcept { return m_List.size(); }

 private:
  std::vector<std::shared_ptr<IAsyncTask>> m_List;
};

// Blocks the calling thread (the main thread) until a task is done, running the dispatcher's drain
// and a pump pass, then sleeping 1 ms, each time round. A task already done returns at once.
// Needs the registered dispatcher and pump. Waiting from inside a pump pass (from a handler) would
// never end, since passes do not nest, and waiting inside another pump's pass over a group the
// registered pump also serves would enter that group again: both raise InvalidOperationError.
class AsyncTaskWaitUtil {
 public:
  static void Wait(const std::shared_ptr<IAsyncTask>& task);
};

}  // namespace vemlo
