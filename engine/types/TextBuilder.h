#pragma once
// Text that is built up in place. The run-time type facility knows it as its own kind, so a member
// of this type is shown as its text.

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

class TextBuilder {
 public:
  TextBuilder() = default;
  explicit TextBuilder(std::string text) : text_(std::move(text)) {}

  TextBuilder& Append(std::string_view text) {
    text_.append(text);
    return *this;
  }
  void Clear() noexcept { text_.clear(); }
  [[nodiscard]] const std::string& Text() const noexcept { return text_; }
  [[nodiscard]] std::size_t Length() const noexcept { return text_.size(); }

  friend bool operator==(const TextBuilder&, const TextBuilder&) = default;

 private:
  std::string text_;
};

}  // namespace engine
