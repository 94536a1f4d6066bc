/*
 * Routes each log text to the one installed sink, which prints it to stderr or stores it for later
 * queries. Writers take the sink pointer under a lock but call the sink after releasing it, so one
 * sink can be entered by several threads at once; the capturing sink therefore has its own mutex.
 */
#include "engine/Log.h"

#include <algorithm>
#include <cstdio>

namespace engine {

namespace {

std::shared_ptr<ILogSink> DefaultSink() {
  static const auto sink = std::make_shared<StderrLogSink>();
  return sink;
}

// Writers on pool threads may log while a test swaps the sink: the sink pointer is guarded, and a
// writer keeps its own reference while it writes.
struct SinkSlot {
  std::mutex mutex;
  std::shared_ptr<ILogSink> sink = DefaultSink();
};

// Built on first use, so logging also works from the static initialisers of other source files.
SinkSlot& CurrentSink() {
  static SinkSlot slot;
  return slot;
}

}  // namespace

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "?";
}

void StderrLogSink::Write(LogLevel level, std::string_view text) {
  // Appended piece by piece: g++ 12's optimiser misreads the temporaries of operator+ (-Wrestrict).
  std::string line;
  // The longest decoration, "[warning] " plus the newline, is 11 characters, so 16 spare ones
  // avoid a second allocation.
  line.reserve(text.size() + 16);
  line.append("[").append(LogLevelName(level)).append("] ").append(text).append("\n");
  // One call writes the whole line, newline included, so threads do not mix pieces of their lines.
  // The explicit length also lets embedded null characters through.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void CapturingLogSink::Write(LogLevel level, std::string_view text) {
  std::lock_guard lock(mutex_);
  entries_.push_back({level, std::string(text)});
}

std::vector<CapturingLogSink::Entry> CapturingLogSink::Entries() const {
  // The copy is made under the lock, so later writes do not change what the caller holds.
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<std::string> CapturingLogSink::Texts(LogLevel level) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> texts;
  for (const auto& e : entries_)
    if (e.level == level) texts.push_back(e.text);
  return texts;
}

bool CapturingLogSink::Contains(LogLevel level, std::string_view text) const {
  std::lock_guard lock(mutex_);
  // Matches the whole text, not a part of it.
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.level == level && e.text == text; });
}

std::size_t CapturingLogSink::Count(LogLevel level) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.level == level; }));
}

void CapturingLogSink::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

void Log::Write(LogLevel level, std::string_view text) {
  std::shared_ptr<ILogSink> sink;
  {
    std::lock_guard lock(CurrentSink().mutex);
    sink = CurrentSink().sink;
  }
  // Outside the lock, because the mutex is not recursive: a sink that logs or swaps the sink would
  // otherwise deadlock.
  sink->Write(level, text);
}

void Log::SetSink(std::shared_ptr<ILogSink> sink) {
  std::lock_guard lock(CurrentSink().mutex);
  CurrentSink().sink = sink ? std::move(sink) : DefaultSink();
}

std::shared_ptr<CapturingLogSink> Log::Capture() {
  // The new sink stays installed until another SetSink, Capture or Reset replaces it.
  auto sink = std::make_shared<CapturingLogSink>();
  SetSink(sink);
  return sink;
}

}  // namespace engine
