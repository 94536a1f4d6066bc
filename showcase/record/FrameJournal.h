#pragma once
// The lines a headless run tells, each stamped with the frame it happened in ("[frame    31] ..."):
// kept in order for tests and written to a stream as they come when one is given.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace game::showcase {

class FrameJournal {
 public:
  // Lines also go to `out` when it is given; the stream must outlive the journal.
  explicit FrameJournal(std::ostream* out) noexcept : out_(out) {}

  // A line of frame `frame`.
  void Note(std::int64_t frame, const std::string& text);
  [[nodiscard]] const std::vector<std::string>& Lines() const noexcept { return lines_; }

 private:
  std::ostream* out_;
  std::vector<std::string> lines_;
};

}  // namespace game::showcase
