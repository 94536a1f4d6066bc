#pragma once
// The engine log. Everything goes through one sink so tests can capture the texts and compare them
// letter for letter; the default sink writes to stderr.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

[[nodiscard]] std::string_view LogLevelName(LogLevel level);

class ILogSink {
 public:
  virtual ~ILogSink() = default;
  virtual void Write(LogLevel level, std::string_view text) = 0;
};

class StderrLogSink final : public ILogSink {
 public:
  void Write(LogLevel level, std::string_view text) override;
};

// Keeps every entry; safe to write from several threads.
class CapturingLogSink final : public ILogSink {
 public:
  struct Entry {
    LogLevel level;
    std::string text;
    bool operator==(const Entry&) const = default;
  };

  void Write(LogLevel level, std::string_view text) override;

  [[nodiscard]] std::vector<Entry> Entries() const;
  [[nodiscard]] std::vector<std::string> Texts(LogLevel level) const;
  [[nodiscard]] bool Contains(LogLevel level, std::string_view text) const;
  [[nodiscard]] std::size_t Count(LogLevel level) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

class Log {
 public:
  static void Info(std::string_view text) { Write(LogLevel::Info, text); }
  static void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
  static void Error(std::string_view text) { Write(LogLevel::Error, text); }
  static void Write(LogLevel level, std::string_view text);

  // Swaps the sink; null restores the stderr sink.
  static void SetSink(std::shared_ptr<ILogSink> sink);
  // Installs a fresh capturing sink and returns it (test fixtures).
  static std::shared_ptr<CapturingLogSink> Capture();
  static void Reset() { SetSink(nullptr); }
};

}  // namespace engine
