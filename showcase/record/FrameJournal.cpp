/*
 * Stamps a line with its frame, sends it to the stream when there is one, and only then moves it
 * into the list.
 */
#include "showcase/record/FrameJournal.h"

#include <cstdio>

namespace game::showcase {

void FrameJournal::Note(std::int64_t frame, const std::string& text) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "[frame %5lld] ", static_cast<long long>(frame));
  std::string line = prefix + text;
  if (out_) *out_ << line << '\n';
  lines_.push_back(std::move(line));
}

}  // namespace game::showcase
