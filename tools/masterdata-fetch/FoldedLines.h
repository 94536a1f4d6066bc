#pragma once
// Lines for a person at a terminal, each said once: a line whose key came before is counted
// instead of written, and Flush writes, for each line that came again since the last flush, the
// line once more with the count ("… again 140 times"). A retry loop that fails thirty times a
// second thus says why once, and how often, in a few lines. Add may be called from any thread.
//
// At most kMaxKeys different keys are remembered; lines of further keys are only counted, and
// Flush says how many there were.

#include <cstddef>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace vemlo::tools {

class FoldedLines {
 public:
  static constexpr std::size_t kMaxKeys = 256;

  // Each line goes to `out` after `prefix`.
  FoldedLines(std::ostream& out, std::string prefix) : out_(out), prefix_(std::move(prefix)) {}

  // Writes `line` when `key` is new; otherwise counts it.
  void Add(const std::string& key, const std::string& line);
  // Writes `line` whatever came before (in turn with the lines of other threads).
  void Say(const std::string& line);
  // Writes the count of each line that came again since the last flush, in the order the lines
  // first came.
  void Flush();

 private:
  struct Line {
    std::string text;
    std::size_t again = 0;  // since the last flush
  };
  std::mutex mutex_;
  std::ostream& out_;
  std::string prefix_;
  std::map<std::string, std::size_t> index_;
  std::vector<Line> lines_;
  std::size_t unremembered_ = 0;  // lines of keys past kMaxKeys, since the last flush
};

}  // namespace vemlo::tools
