#include "engine/ContentJson.h"

#include <array>

#include "engine/Errors.h"
#include "engine/LogQuote.h"

namespace engine::internal {

std::size_t FindJsonBound(std::string_view text, JsonBound bound) noexcept {
  // The parser stopped at the first bound passed in document order, and the text before it is
  // valid JSON: brackets and commas outside strings are all that is needed to find the spot.
  // Values are counted as the parser counts them: every bracket that opens a container, every
  // string (keys too) and every other scalar's first character.
  std::array<std::size_t, ContentLimits::kMaxNestingDepth> commas{};
  std::size_t open = 0;
  std::size_t values = 0;
  bool in_string = false;
  bool in_scalar = false;
  bool escaped = false;
  const auto one_value_too_many = [&] { return bound == JsonBound::DocumentValues && ++values > ContentLimits::kMaxDocumentValues; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    const bool scalar_character = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                                  c == '+' || c == '.';
    if (scalar_character && !in_scalar && one_value_too_many()) return i;
    in_scalar = scalar_character;
    switch (c) {
      case '"':
        if (one_value_too_many()) return i;
        in_string = true;
        break;
      case '{':
      case '[':
        if (open >= ContentLimits::kMaxNestingDepth) return bound == JsonBound::Depth ? i : text.size();
        if (one_value_too_many()) return i;
        commas[open++] = 0;
        break;
      case '}':
      case ']':
        if (open > 0) --open;
        break;
      case ',':
        // Item n + 1 starts after the n-th comma of its container.
        if (open > 0 && ++commas[open - 1] >= ContentLimits::kMaxListItems && bound == JsonBound::Items) return i;
        break;
      default: break;
    }
  }
  return text.size();
}

void ThrowJsonBound(std::string_view text, std::string_view what, JsonBound bound) {
  const auto at = " (at byte " + std::to_string(FindJsonBound(text, bound)) + ").";
  if (bound == JsonBound::Depth)
    throw FormatError(std::string(what) + " nests deeper than " + std::to_string(ContentLimits::kMaxNestingDepth) + " levels" + at);
  if (bound == JsonBound::DocumentValues)
    throw FormatError(std::string(what) + " holds more than " + std::to_string(ContentLimits::kMaxDocumentValues) +
                      " values and keys in all" + at);
  throw FormatError(std::string(what) + " holds more than " + std::to_string(ContentLimits::kMaxListItems) +
                    " items in one array or object" + at);
}

void ThrowJsonTooLong(std::string_view what, std::uint64_t size, std::size_t max) {
  throw FormatError(std::string(what) + " is " + std::to_string(size) + " bytes long, more than the " + std::to_string(max) +
                    " a content text may be.");
}

void ThrowJsonSyntax(std::string_view what, const char* detail) {
  throw FormatError(std::string(what) + " is not valid JSON: " + JsonParserMessage(detail));
}

}  // namespace engine::internal

namespace engine {

std::string JsonParserMessage(std::string_view message) {
  // The parser quotes the text after "last read: '" or "parsing '", up to the apostrophe that ends
  // its message or comes before what it expected; what lies around is its own fixed wording.
  std::size_t open = std::string_view::npos;
  for (const std::string_view marker : {"last read: '", "parsing '"}) {
    if (const auto at = message.find(marker); at != std::string_view::npos) {
      open = at + marker.size();
      break;
    }
  }
  if (open == std::string_view::npos) return std::string(message);
  auto close = message.rfind("'; expected ");
  if (close == std::string_view::npos || close < open) close = message.ends_with('\'') ? message.size() - 1 : std::string_view::npos;
  if (close == std::string_view::npos || close < open) return std::string(message.substr(0, open - 1)) + QuoteForLog(message.substr(open));
  return std::string(message.substr(0, open - 1)) + QuoteForLog(message.substr(open, close - open)) + std::string(message.substr(close + 1));
}

}  // namespace engine
