/*
 * Prints a keyed line once and counts its repeats until a flush, with one mutex guarding the
 * counts and the writes.
 */
#include "tools/masterdata-fetch/FoldedLines.h"

namespace vemlo::tools {

void FoldedLines::Add(const std::string& key, const std::string& line) {
  std::lock_guard lock(mutex_);
  if (const auto it = index_.find(key); it != index_.end()) {
    ++lines_[it->second].again;
    return;
  }
  // Tested after the lookup, so keys already remembered still count when the table is full.
  if (lines_.size() >= kMaxKeys) {
    ++unremembered_;
    return;
  }
  // Takes the size before the push: the first key gets 0.
  index_.emplace(key, lines_.size());
  lines_.push_back({line, 0});
  out_ << prefix_ << line << "\n" << std::flush;
}

void FoldedLines::Say(const std::string& line) {
  std::lock_guard lock(mutex_);
  out_ << prefix_ << line << "\n" << std::flush;
}

void FoldedLines::Flush() {
  std::lock_guard lock(mutex_);
  for (auto& line : lines_) {
    if (line.again == 0) continue;
    out_ << prefix_ << line.text << " … again " << line.again << (line.again == 1 ? " time" : " times") << "\n";
    // The key stays known, so later repeats are only counted.
    line.again = 0;
  }
  if (unremembered_ > 0) out_ << prefix_ << unremembered_ << " more line" << (unremembered_ == 1 ? "" : "s") << " of other kinds not shown\n";
  unremembered_ = 0;
  out_ << std::flush;
}

}  // namespace vemlo::tools
